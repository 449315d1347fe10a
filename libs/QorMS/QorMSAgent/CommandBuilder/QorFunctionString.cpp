/*
 * Assembles request documents as text, keeping them well-formed after each insertion. InitRequest
 * or SetRootElement must come first, because they set both the document and the root name that
 * later insertions search for. AddElement and AppendRawXml each prepare a piece ending in the
 * closing root tag in the first scratch text, and InsertScratch swaps that piece for the
 * document's own last closing tag. The Build methods are fixed sequences of AddElement calls and
 * ignore its result, so a failure shows only in the log. The free functions join and escape text
 * and treat null as empty.
 */
#include "QorFunctionString.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorCommand.h"
#include "QorUserInformation.h"
#include "qor_debug.h"

namespace {

size_t TextLen(const char *s) {
    return s != nullptr ? strlen(s) : 0;
}

}  // namespace

CQorARString qor_request_join(const char *a, const char *b, const char *c, const char *d, const char *e) {
    const char *parts[] = {a, b, c, d, e};
    size_t total = 0;
    for (const char *p : parts)
        total += TextLen(p);
    CQorARString out;
    // Keeps the total within the int that GetBuffer takes. The caller gets an empty text on this
    // path, the same as for empty input.
    if (total >= 0x7FFFFFF0u) {
        QOR_ERROR("qor_request_join - text too long (%zu bytes)\n", total);
        return out;
    }
    char *buffer = out.GetBuffer(static_cast<int>(total));
    if (buffer == nullptr)
        return out;
    size_t pos = 0;
    for (const char *p : parts) {
        size_t n = TextLen(p);
        // A null part has length 0 and is skipped here, so memcpy never sees a null pointer.
        if (n > 0)
            memcpy(buffer + pos, p, n);
        pos += n;
    }
    out.ReleaseBuffer(static_cast<int>(total));
    return out;
}

CQorARString qor_request_escape(const char *text) {
    CQorARString out;
    size_t len = TextLen(text);
    if (len == 0)
        return out;
    // The longest XML entities, those for the two quote characters, have six characters, so six
    // times the length is the worst case. Dividing the limit by 6 first keeps the product below
    // within an int.
    if (len >= 0x7FFFFFF0u / 6) {
        QOR_ERROR("qor_request_escape - text too long (%zu bytes)\n", len);
        return out;
    }
    int room = static_cast<int>(len * 6);
    char *buffer = out.GetBuffer(room);
    if (buffer == nullptr)
        return out;
    // The size passed includes the terminator. For "a&b" the room is 18 characters and the result
    // takes 7.
    qor_xml_escape_all(text, buffer, static_cast<size_t>(room) + 1);
    // The escaped length is not known here, so -1 has it taken from the terminator;
    // qor_request_join knows its exact length and passes it.
    out.ReleaseBuffer(-1);
    return out;
}

// The result is already escaped, so it suits AppendRawXml; AddElement would escape it a second
// time.
CQorARString qor_request_secret(const char *secret) {
    CQorARString prefixed = qor_request_join("#", secret);
    return qor_request_escape(prefixed);
}

CQorFunctionString::CQorFunctionString() = default;

CQorFunctionString::~CQorFunctionString() {
    Clear();
}

// The root name is kept but the document is gone, so InitRequest or SetRootElement has to run
// again before the next element.
void CQorFunctionString::Clear() {
    m_csDocument.Wipe();
    m_csScratch1.Wipe();
    m_csScratch2.Wipe();
}

void CQorFunctionString::InitRequest(int capacity) {
    m_csRoot = "request";
    m_csDocument.Wipe();
    if (capacity > 0)
        m_csDocument.GetBuffer(capacity);
    m_csDocument.Append("<request></request>");
}

// A null name becomes an empty root name, and InsertScratch then refuses every insertion.
void CQorFunctionString::SetRootElement(const char *name) {
    m_csRoot = name != nullptr ? name : "";
    m_csDocument = qor_request_join("<", m_csRoot, "></", m_csRoot, ">");
}

// Expects the first scratch text to end with the closing root tag. For a fresh "request" document
// the last closing tag starts at offset 9, so the head is the 9-character opening tag and the
// scratch text supplies the rest.
bool CQorFunctionString::InsertScratch() {
    CQorARString closing = qor_request_join("</", m_csRoot, ">");
    const char *doc = m_csDocument.GetString();
    const char *last = nullptr;
    if (doc != nullptr && !m_csRoot.IsEmpty()) {
        // The search goes on to the last match because a raw fragment may itself contain the
        // closing root tag; text from AddElement cannot, since its angle brackets are escaped.
        for (const char *p = strstr(doc, closing); p != nullptr; p = strstr(p + 1, closing))
            last = p;
    }
    if (last == nullptr) {
        QOR_ERROR("CQorFunctionString - document has no closing root tag, element not added\n");
        m_csScratch1.Wipe();
        return false;
    }
    // Everything in front of the last closing root tag, then the piece, which
    // ends with that tag; the document ends with its closing tag, so nothing
    // follows it.
    CQorARString head(doc, static_cast<int>(last - doc));
    m_csDocument = qor_request_join(head, m_csScratch1);
    m_csScratch1.Wipe();
    return true;
}

bool CQorFunctionString::AddElement(const char *name, const char *value) {
    if (name == nullptr || *name == '\0') {
        QOR_ERROR("CQorFunctionString::AddElement - empty element name\n");
        return false;
    }
    // Only the value is escaped; the name goes in as it is and must be a valid tag name. A null
    // value gives an empty element.
    CQorARString escaped = qor_request_escape(value);
    CQorARString open = qor_request_join("<", name, ">", escaped);
    // qor_request_join takes at most five parts, so the piece is put together in three calls.
    m_csScratch1 = qor_request_join(open, "</", name, "></", m_csRoot);
    m_csScratch1 = qor_request_join(m_csScratch1, ">");
    return InsertScratch();
}

bool CQorFunctionString::AddElementUInt(const char *name, uint32_t number) {
    // The largest value, 4294967295, needs 10 digits and a terminator, which fits in 16.
    char digits[16];
    snprintf(digits, sizeof(digits), "%u", number);
    return AddElement(name, digits);
}

bool CQorFunctionString::AppendRawXml(const char *fragment) {
    // A null or empty fragment leaves just the closing tag, so the splice yields the same document
    // again.
    m_csScratch1 = qor_request_join(fragment, "</", m_csRoot, ">");
    return InsertScratch();
}

void CQorFunctionString::AddAttribute(const char *element, const char *attribute, const char *value) {
    m_csScratch1 = qor_request_join("<", element, " ", attribute, "=");
    m_csScratch1 = qor_request_join(m_csScratch1, value);
}

void CQorFunctionString::BuildStatusRequest() {
    AddElement("type", "status");
}

void CQorFunctionString::BuildConnectRequest() {
    AddElement("type", "connect");
}

void CQorFunctionString::BuildDisconnectRequest() {
    AddElement("type", "disconnect");
}

void CQorFunctionString::BuildHelloRequest() {
    AddElement("type", "hello");
}

void CQorFunctionString::BuildInvalidGatewayRequest(const char *user, const char *password,
                                                    const char *gateway, bool manual) {
    CQorARString prefixed = qor_request_join("#", password);
    AddElement("type", "invalid-gateway-credential");
    AddElement("user", user);
    AddElement("passwd", prefixed);
    AddElement("gateway", gateway);
    AddElement("manual", manual ? "yes" : "no");
}

void CQorFunctionString::BuildSwitchOffRequest(const char *user, const char *pid) {
    AddElement("type", "switch-off");
    AddElement("user", user);
    AddElement("pid", pid);
}

void CQorFunctionString::BuildDisableRequest(const char *reason) {
    AddElement("type", "disable");
    AddElementUInt("pid", static_cast<uint32_t>(getpid()));

    // Stays empty if the time cannot be converted, and the time element is then sent empty.
    // asctime_r needs at least 26 bytes and ends its text with a newline, which is cut off below.
    char when[64] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr && asctime_r(&local, when) != nullptr) {
        size_t n = strlen(when);
        if (n > 0 && when[n - 1] == '\n')
            when[n - 1] = '\0';
    }
    AddElement("time", when);
    AddElement("reason", reason);

    // Owner, manager, configuration and user information may each be null. Without an owner there
    // is no pwd element and the user is "Unknown"; a missing configuration alone leaves out pwd
    // but still lets the user name be read.
    CQorBaseConfigMgr *mgr = m_pOwner != nullptr ? m_pOwner->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr != nullptr ? mgr->m_pConfig : nullptr;
    if (config != nullptr && !config->m_csPasscode.IsEmpty())
        AddElement("pwd", config->m_csPasscode);
    if (mgr != nullptr && mgr->m_pUserInfo != nullptr) {
        CQorARString user(mgr->m_pUserInfo->GetUserName());
        AddElement("user", user);
    } else {
        AddElement("user", "Unknown");
    }
}
