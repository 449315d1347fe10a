/*
 * Loads one VPN event's settings from a configuration tree and decides whether its script file
 * matches the configured digest. The event name selects the child element, so m_csName must be set
 * before Parse; Parse clears the other fields, requires a command and fills the rest with defaults
 * where parameters are absent. IsValid then works from the stored file and checksum alone. It does
 * not look at m_bDefined, so a record whose Parse failed has an empty checksum and counts as
 * valid: callers need both results.
 */
#include "QorVpnEventScripts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "qor_debug.h"
#include "qor_digest.h"
#include "qor_obj.h"

namespace {

// Turns a null text into "". The pointer belongs to s and holds only until s is changed or
// destroyed.
const char *text_of(const CString &s) {
    const char *p = s.GetString();
    return p ? p : "";
}

}  // namespace

CQorPortalCfgVpnEvent::CQorPortalCfgVpnEvent()
    : m_csName("missing-vpn-event-name"), m_nContext(0), m_nTimeout(0), m_bDefined(false) {
    // Reset leaves m_csName alone, so the placeholder name set above survives.
    Reset();
}

CQorPortalCfgVpnEvent::CQorPortalCfgVpnEvent(const CQorPortalCfgVpnEvent &other)
    : m_nContext(0), m_nTimeout(0), m_bDefined(false) {
    *this = other;
}

CQorPortalCfgVpnEvent::~CQorPortalCfgVpnEvent() = default;

CQorPortalCfgVpnEvent &CQorPortalCfgVpnEvent::operator=(const CQorPortalCfgVpnEvent &other) {
    if (this == &other)
        return *this;
    m_csName = text_of(other.m_csName);
    m_csCommand = text_of(other.m_csCommand);
    m_nContext = other.m_nContext;
    m_nTimeout = other.m_nTimeout;
    m_csFile = text_of(other.m_csFile);
    m_csChecksum = text_of(other.m_csChecksum);
    m_csErrorMsg = text_of(other.m_csErrorMsg);
    m_csSuccessMsg = text_of(other.m_csSuccessMsg);
    m_bDefined = other.m_bDefined;
    return *this;
}

void CQorPortalCfgVpnEvent::Reset() {
    m_csCommand = "";
    m_csFile = "";
    m_csChecksum = "";
    m_csErrorMsg = "";
    m_csSuccessMsg = "";
    m_nContext = 0;
    m_nTimeout = 0;
    m_bDefined = false;
}

bool CQorPortalCfgVpnEvent::Parse(qor_obj *config) {
    Reset();
    // This pointer is used down to the last log line, which works because neither Reset nor the
    // assignments below touch m_csName.
    const char *name = text_of(m_csName);
    qor_obj *event = config ? qor_obj_get_child(config, name) : nullptr;
    if (!event) {
        QOR_DUMP("VPN event %s does not exist.\n", name);
        return false;
    }
    QOR_DEBUG("VPN event %s exists.\n", name);

    const char *command = qor_obj_get_child_value(event, "command", nullptr);
    // A missing command is the only parameter that fails the parse. The return comes before
    // m_bDefined is set, so the record stays as Reset left it.
    if (!command) {
        QOR_ERROR("%s: Failed to parse command\n", name);
        return false;
    }
    m_bDefined = true;
    m_csCommand = command;
    QOR_DEBUG("%s: command is %s\n", name, command);

    CString context;
    GetOptinalStringValue(event, "context", context, "user");
    // Only the exact text "admin" gives 1; "Admin" or an unknown word gives 0, the same as the
    // default "user".
    m_nContext = strcmp(text_of(context), "admin") == 0 ? 1 : 0;
    QOR_DEBUG("%s: context is %s\n", name, text_of(context));

    CString timeout;
    GetOptinalStringValue(event, "timeout", timeout, "0");
    // strtol stops at the first character that is not a digit, so "30s" gives 30 and "abc" gives
    // 0, with no error reported.
    m_nTimeout = static_cast<int32_t>(strtol(text_of(timeout), nullptr, 10));
    QOR_DEBUG("%s: timeout is %s\n", name, text_of(timeout));

    GetOptinalStringValue(event, "file", m_csFile, "");
    GetOptinalStringValue(event, "checksum", m_csChecksum, "");
    GetOptinalStringValue(event, "error-msg", m_csErrorMsg, "");
    GetOptinalStringValue(event, "success-msg", m_csSuccessMsg, "");
    return true;
}

void CQorPortalCfgVpnEvent::GetOptinalStringValue(qor_obj *eventNode, const char *param, CString &out,
                                                  const char *defaultText) {
    // A refused call leaves out unchanged. A parameter without a default needs "" here, not null.
    if (!eventNode || !param || !defaultText) {
        QOR_ERROR("Invalid parameter for GetOptinalStringValue\n");
        return;
    }
    const char *value = qor_obj_get_child_value(eventNode, param, nullptr);
    if (!value) {
        QOR_DEBUG("%s: optional %s parameter is not defined.\n", text_of(m_csName), param);
        value = defaultText;
    }
    out = value;
    QOR_DEBUG("%s: %s is %s\n", text_of(m_csName), param, value);
}

bool CQorPortalCfgVpnEvent::IsValid() const {
    const char *name = text_of(m_csName);
    // Without a checksum the file is not opened, so an event whose file is missing also passes.
    if (m_csChecksum.IsEmpty()) {
        QOR_DEBUG("Vpn event %s has empty checksum\n", name);
        QOR_DEBUG("Vpn event %s is valid\n", name);
        return true;
    }
    // Stays false through each failing branch below; only the digest comparison can set it.
    bool valid = false;
    const char *path = text_of(m_csFile);
    FILE *fp = nullptr;
    unsigned char *buf = nullptr;
    if (m_csFile.IsEmpty()) {
        QOR_ERROR("Vpn event %s has empty file but non-empty checksum\n", name);
    } else if (!(fp = fopen(path, "rb"))) {
        QOR_DEBUG("File does not exist. File: %s\n", path);
    } else {
        QOR_DEBUG("Opened file to read: %s\n", path);
        // -1 marks a failed seek. That case, a failed ftell and an empty file are all refused by
        // the test below, so calloc gets a positive size.
        long size = -1;
        if (fseek(fp, 0, SEEK_END) == 0)
            size = ftell(fp);
        if (size <= 0 || fseek(fp, 0, SEEK_SET) != 0) {
            QOR_ERROR("Incorrect file size. File: %s, size: %lu.\n", path,
                      static_cast<unsigned long>(size < 0 ? 0 : size));
        } else if (!(buf = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(size))))) {
            QOR_ERROR("Error reading file. File: %s, file size: %lu, read bytes: %u.\n", path,
                      static_cast<unsigned long>(size), 0u);
        } else {
            size_t got = fread(buf, 1, static_cast<size_t>(size), fp);
            unsigned char digest[32];
            // A short read, for instance of a file that shrank after it was measured, must not be
            // hashed as if complete.
            if (got != static_cast<size_t>(size)) {
                QOR_ERROR("Error reading file. File: %s, file size: %lu, read bytes: %u.\n", path,
                          static_cast<unsigned long>(size), static_cast<unsigned>(got));
            } else if (qor_sha256(digest, buf, got) != 0) {
                QOR_ERROR("Failed to calculate sha256 checksum for file %s \n", path);
            } else {
                char hex[65];
                // Each byte writes two digits and a NUL that the next byte overwrites, so 0x0a
                // gives "0a". The 32 bytes fill 64 characters, and the last NUL lands in hex[64].
                for (size_t i = 0; i < sizeof(digest); i++)
                    snprintf(hex + 2 * i, 3, "%02x", digest[i]);
                QOR_DEBUG("Vpn event %s, file %s, sha256 digest is %s, chesksum is %s\n", name, path, hex,
                          text_of(m_csChecksum));
                // The computed digits are lowercase, so ignoring case lets a checksum configured
                // in uppercase match.
                valid = strcasecmp(hex, text_of(m_csChecksum)) == 0;
            }
        }
        // Reached by every branch that opened the file; buf may still be null here, which free
        // accepts.
        free(buf);
        fclose(fp);
    }
    if (valid)
        QOR_DEBUG("Vpn event %s is valid\n", name);
    else
        QOR_DEBUG("Vpn event %s is invalid. Checksum checking failed.\n", name);
    return valid;
}
