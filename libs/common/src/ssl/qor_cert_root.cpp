// QorRootCA: a root CA's name and PEM text.
#include "qor_cert.h"

#include <cstring>

#include "qor_debug.h"
#include "qor_util.h"

QorRootCA::QorRootCA() : m_name(nullptr), m_pem(nullptr), m_trimmedPem(nullptr) {}

QorRootCA::~QorRootCA() {
    Reset();
}

// m_trimmedPem is cleared but not freed, because SetPem derives it from m_pem and it is useless
// once that buffer is gone.
void QorRootCA::Reset() {
    qor_strfree(m_name);
    qor_strfree(m_pem);
    m_name = nullptr;
    m_pem = nullptr;
    m_trimmedPem = nullptr;
}

int QorRootCA::SetName(const char *name) {
    // The copy is made before the old name is freed, so a null argument or a failed allocation
    // returns -1 and keeps the previous name.
    char *copy = name != nullptr ? qor_strdup(name) : nullptr;
    if (copy == nullptr) {
        QOR_ERROR("Failed to dup name\n");
        return -1;
    }
    qor_strfree(m_name);
    m_name = copy;
    return 0;
}

int QorRootCA::SetPem(const char *pem) {
    char *copy = pem != nullptr ? qor_strdup(pem) : nullptr;
    if (copy == nullptr) {
        QOR_ERROR("Failed to dup PEM buffer\n");
        return -1;
    }
    qor_strfree(m_pem);
    m_pem = copy;
    // Must be recomputed whenever m_pem changes, or it would still refer to the freed text.
    m_trimmedPem = qor_util_trim(m_pem);
    return 0;
}

int QorRootCA::SerializeTrimPem(const char *path, const char *mode) {
    if (m_pem == nullptr || m_trimmedPem == nullptr || path == nullptr || mode == nullptr)
        return -1;
    // Only the trimmed text is written, without a terminating zero byte.
    size_t length = strlen(m_trimmedPem);
    if (qor_util_buf_to_file(path, m_trimmedPem, length, mode) != 0)
        return -1;
    QOR_DEBUG("Saved root CA(%u bytes) into file %s.\n", static_cast<unsigned>(length), path);
    return 0;
}
