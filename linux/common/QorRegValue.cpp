// Value reads and writes of CQorRegKey (the file side is in QorRegKey.cpp).
#include "QorRegKey.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "CTranslate.h"
#include "ObjDB.h"
#include "QorStringUtils.h"
#include "qor_debug.h"

namespace {

// Longest value text the XML reader takes back whole, after escaping.
const size_t kValueTextLimit = 262143;

size_t escaped_length(const char *text) {
    size_t n = 0;
    for (const char *p = text; *p; p++) {
        switch (*p) {
            case '<':
            case '>':
                n += 4;
                break;
            case '&':
                n += 5;
                break;
            case '"':
                n += 6;
                break;
            default:
                n += 1;
                break;
        }
    }
    return n;
}

}  // namespace

int CQorRegKey::GetValue(const char *name, char *out, size_t capacity) {
    if (!out || capacity == 0)
        return -1;
    out[0] = '\0';
    if (!name || !m_pSection)
        return -1;
    qor_reg_lock();
    const char *value = m_pSection->GetChildValue(name);
    int rc = -1;
    if (value) {
        strlcpy(out, value, capacity);
        rc = 0;
    }
    qor_reg_unlock();
    return rc;
}

char *CQorRegKey::GetValueString(const char *name, char *out, size_t capacity) {
    if (GetValue(name, out, capacity) != 0 && out && capacity > 0)
        out[0] = '\0';
    return out;
}

int CQorRegKey::GetValueInt(const char *name, int defaultValue) {
    char buf[QOR_REG_VALUE_SIZE];
    if (GetValue(name, buf, sizeof(buf)) != 0)
        return defaultValue;
    long v = strtol(buf, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool CQorRegKey::GetValueBool(const char *name) {
    char buf[QOR_REG_VALUE_SIZE];
    return GetValue(name, buf, sizeof(buf)) == 0 && strcmp(buf, "true") == 0;
}

int CQorRegKey::SetValue(const char *name, const char *text) {
    if (!m_pSection)
        return -1;
    if (!IsValidName(name)) {
        QOR_ERROR("Refused registry value name of %d characters in section %s\n",
                  name ? static_cast<int>(strlen(name)) : 0, m_csSection.GetString());
        return -1;
    }
    if (!text)
        text = "";
    if (escaped_length(text) > kValueTextLimit) {
        QOR_ERROR("Refused registry value %s: text of %zu characters is too long\n", name, strlen(text));
        return -1;
    }
    qor_reg_lock();
    m_pSection->SetChildValue(name, text);
    m_bDirty = true;
    m_setNames.erase(std::remove(m_setNames.begin(), m_setNames.end(), name), m_setNames.end());
    m_setNames.emplace_back(name);
    qor_reg_unlock();
    return 0;
}

int CQorRegKey::SetValueString(const char *name, const char *text) {
    return SetValue(name, text);
}

int CQorRegKey::SetValueInt(const char *name, int number) {
    char buf[QOR_REG_VALUE_SIZE];
    snprintf(buf, sizeof(buf), "%d", number);
    return SetValue(name, buf);
}

int CQorRegKey::SetValueBool(const char *name, bool flag) {
    return SetValue(name, flag ? "true" : "false");
}

int CQorRegKey::SetValueBinary(const char *name, const unsigned char *bytes, int n) {
    if (n <= 0 || !bytes) {
        QOR_ERROR("invalid size in SetValueBinary \n");
        return -1;
    }
    QOR_DEBUG("SetValueBinary size:%u\n", static_cast<unsigned>(n));
    size_t cipherLen = 16 * (static_cast<size_t>(n) / 16 + 1);
    size_t capacity = 4 * ((cipherLen + 2) / 3) + 1;
    char *text = static_cast<char *>(calloc(1, capacity));
    if (!text)
        return -1;
    CTranslate translate;
    int textLen = 0;
    int rc = -1;
    if (translate.enc_to_b64(bytes, n, text, static_cast<int>(capacity), &textLen))
        rc = SetValue(name, text);
    OPENSSL_cleanse(text, capacity);
    free(text);
    return rc;
}

unsigned char *CQorRegKey::GetValueBinary(const char *name, unsigned char *out, uint32_t *size) {
    if (!size)
        return nullptr;
    uint32_t capacity = *size;
    *size = 0;
    char text[QOR_REG_BINARY_TEXT_SIZE];
    GetValueString(name, text, sizeof(text));
    if (text[0] == '\0' || !out) {
        QOR_ERROR("invalid size in GetValuteBinary \n");
        return nullptr;
    }
    CTranslate translate;
    int outLen = 0;
    char *res = translate.dec_from_b64(text, static_cast<int>(strlen(text)), reinterpret_cast<char *>(out),
                                       static_cast<int>(capacity), &outLen);
    OPENSSL_cleanse(text, sizeof(text));
    if (!res || outLen < 0) {
        // Whatever a failed decipher left behind is not handed out.
        OPENSSL_cleanse(out, capacity);
        return nullptr;
    }
    *size = static_cast<uint32_t>(outLen);
    QOR_DEBUG("GetValueBinary size %u\n", *size);
    return out;
}
