/*
 * Owns one heap-allocated status record: init creates it on the first call and keeps it on later
 * ones, and the destructor frees it.
 */
#include "QorBaseStatsMgr.h"

#include <new>

#include "qor_debug.h"

CQorBaseStatsMgr::CQorBaseStatsMgr() : m_stats(nullptr) {}

CQorBaseStatsMgr::~CQorBaseStatsMgr() {
    delete m_stats;
}

bool CQorBaseStatsMgr::init() {
    if (m_stats)
        return true;
    m_stats = new (std::nothrow) CQorBaseStats();
    if (!m_stats) {
        QOR_ERROR("CQorBaseStatsMgr::init - cannot allocate m_stats.\n");
        return false;
    }
    QOR_DEBUG("CQorBaseStatsMgr::init - m_stats initialized.\n");
    return true;
}
