/*
 * Holds one XML document as an object tree, from parsing a text to printing it back. SetDoc
 * replaces the tree, lookups go to the children and attributes of its root, and GetDoc prints it
 * into memory that FreeDoc returns to the same allocator. The allocator outlives each document and
 * is destroyed with the object if it was created here. Nodes and the root wrapper handed out
 * belong to the current tree and must not be used after Clear or SetDoc.
 */
#include "ObjDB.h"

#include <cstring>
#include <new>

#include "qor_debug.h"

namespace {
constexpr uint32_t kDocBuckets = 1024;
}

ObjDB::ObjDB() : ObjDB(nullptr, nullptr) {}

ObjDB::ObjDB(qor_allocator *allocator, const char *rootTag)
    : m_allocator(allocator), m_db(nullptr), m_root(nullptr), m_rootObj(nullptr), m_ownAllocator(false) {
    m_err[0] = '\0';
    if (!m_allocator) {
        m_allocator = qor_alloc_construct();
        // An allocator passed in stays the caller's; the destructor destroys just one made here.
        m_ownAllocator = m_allocator != nullptr;
    }
    if (rootTag && m_allocator) {
        m_db = qor_objdb_construct(m_allocator, true, rootTag, 0, kDocBuckets);
        m_root = qor_objdb_get_root(m_db);
    }
}

ObjDB::~ObjDB() {
    // The tree was built from the allocator, so it has to go first.
    Clear();
    if (m_ownAllocator)
        qor_alloc_destruct(m_allocator);
}

void ObjDB::Clear() {
    delete m_rootObj;
    m_rootObj = nullptr;
    qor_objdb_destruct(m_db, true);
    m_db = nullptr;
    m_root = nullptr;
    m_err[0] = '\0';
}

// The wrapper is created on first use and kept; the caller must not delete it, as Clear does. Null
// means no document or no memory.
Obj *ObjDB::GetRootObj() {
    if (!m_rootObj && m_root)
        m_rootObj = new (std::nothrow) Obj(m_root);
    return m_rootObj;
}

bool ObjDB::IsCompatibleXml(const char *text) {
    if (!text) {
        QOR_ERROR("Invalid parameter to check IsCompatibleXml\n");
        return false;
    }
    // The match is case-sensitive and looks for the closing tag anywhere in the text.
    if (strstr(text, "</html>")) {
        QOR_DEBUG("Found </html> tag.\n");
        return false;
    }
    return true;
}

// The previous document is dropped before the new text is checked, so a refused or unparsable text
// leaves no document at all.
bool ObjDB::SetDoc(const char *text) {
    Clear();
    if (!IsCompatibleXml(text)) {
        // The document itself may hold secrets: only its length is logged.
        QOR_ERROR("Not compatible xml. Do not SetDoc. buf is %zu bytes\n", text ? strlen(text) : 0);
        return false;
    }
    if (!m_allocator)
        return false;
    m_err[0] = '\0';
    m_db = qor_obj_xml_from_buf(m_allocator, text, kDocBuckets, nullptr, 0, m_err);
    m_root = qor_objdb_get_root(m_db);
    if (!m_root) {
        qor_objdb_destruct(m_db, true);
        m_db = nullptr;
    }
    return m_db != nullptr;
}

char *ObjDB::GetDoc(char **text, uint32_t *size) {
    char *out = nullptr;
    size_t n = 0;
    // A print longer than UINT32_MAX bytes is treated as a failure, since *size could not hold its
    // length.
    if (!m_root || qor_obj_xml_sprint(m_allocator, m_root, &out, &n) != 0 || n > UINT32_MAX) {
        if (out)
            qor_free(m_allocator, out, n);
        out = nullptr;
        n = 0;
    }
    if (text)
        *text = out;
    if (size)
        *size = static_cast<uint32_t>(n);
    return out;
}

// The size must be the one GetDoc reported for this text, because the allocator is given it on
// release.
void ObjDB::FreeDoc(char *text, uint32_t size) {
    qor_free(m_allocator, text, size);
}

const char *ObjDB::GetValue(const char *tag) const {
    // Names were decoded once by the reader; they are handed out as stored.
    return qor_obj_get_child_value(m_root, tag, nullptr);
}

qor_obj *ObjDB::GetObj(const char *tag) const {
    return qor_obj_get_child(m_root, tag);
}

const char *ObjDB::GetAttribute(const char *key) const {
    return qor_obj_get_attribute(m_root, key);
}
