/*
 * Issues request codes, checks the tickets given in answer and keeps an accepted ticket in the
 * settings with a time limit. NewRequest reuses a stored ticket that is still in force, or else
 * draws new numbers for GenerateRequest to turn into a code. ApplyTicket checks the answer against
 * m_nRequestNumber, so a request must come first; it then counts the use and saves the token that
 * RetrieveOldTicket reads at the next construction. Both directions of the exchange need the
 * override key that EnsureKey loads.
 */
#include "QorDisableUserBased.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>

#include "QorRegKey.h"
#include "qor_debug.h"

namespace {

constexpr const char *kSection = "Settings";
constexpr int kTokenFields = 4;

// One decimal field of the token, the whole field and nothing else.
bool parse_field(const char *begin, const char *end, int64_t *value) {
    // Room for the longest 64-bit decimal, 20 characters with its sign, and the terminator.
    char field[24];
    size_t len = static_cast<size_t>(end - begin);
    if (len == 0 || len >= sizeof(field))
        return false;
    memcpy(field, begin, len);
    field[len] = '\0';
    // strtoll reports overflow through errno but does not reset it on success, so an old error
    // would otherwise reject a good field.
    errno = 0;
    char *stop = nullptr;
    long long v = strtoll(field, &stop, 10);
    if (errno != 0 || stop == field || *stop != '\0')
        return false;
    *value = v;
    return true;
}

// Splits "%d,%d,%d,%d"; fields after the fourth are ignored. Returns how many
// leading fields were read before the first missing or malformed one.
int split_token(const char *text, int64_t fields[kTokenFields]) {
    int count = 0;
    const char *p = text;
    while (count < kTokenFields) {
        const char *comma = strchr(p, ',');
        const char *end = comma ? comma : p + strlen(p);
        // An empty field counts as malformed: "7,100,30,2" gives 4, while "7,100,,2" gives 2.
        if (!parse_field(p, end, &fields[count]))
            break;
        ++count;
        if (!comma)
            break;
        p = comma + 1;
    }
    return count;
}

}  // namespace

CQorDisableUserBased::CQorDisableUserBased()
    : m_bTicketInForce(false),
      m_nRequestNumber(0),
      m_nSecondNumber(0),
      m_nUses(0),
      m_nValidity(0),
      m_nApplied(0) {
    m_bTicketInForce = RetrieveOldTicket();
}

CQorDisableUserBased::~CQorDisableUserBased() {
    WipeText(m_csOverrideKey);
    WipeText(m_csTicket);
}

// Wipes the full capacity and not just the current length, so the tail of a longer earlier text
// goes too.
void CQorDisableUserBased::WipeText(CString &text) {
    int capacity = text.GetCapacity();
    char *buffer = capacity > 0 ? text.GetBuffer(0) : nullptr;
    if (buffer)
        OPENSSL_cleanse(buffer, static_cast<size_t>(capacity));
    text.Empty();
}

// Null leaves the key empty, which makes the next EnsureKey read the configured one.
void CQorDisableUserBased::SetOverrideKey(const char *key) {
    WipeText(m_csOverrideKey);
    if (key)
        m_csOverrideKey = key;
}

// A key already held, whether set by SetOverrideKey or loaded earlier, wins over the configured
// one. The local copy is wiped once the member has it.
bool CQorDisableUserBased::EnsureKey() {
    if (!m_csOverrideKey.IsEmpty())
        return true;
    char key[QOR_REG_VALUE_SIZE] = {0};
    {
        CQorRegKey reg(QOR_REG_COMPANY, QOR_REG_PRODUCT, kSection, true);
        reg.GetValueString(QOR_OVERRIDE_KEY_SETTING, key, sizeof(key));
    }
    if (key[0] != '\0')
        m_csOverrideKey = key;
    OPENSSL_cleanse(key, sizeof(key));
    if (m_csOverrideKey.IsEmpty()) {
        QOR_ERROR("CQorDisableUserBased - no override key is configured (\"%s\")\n",
                  QOR_OVERRIDE_KEY_SETTING);
        return false;
    }
    return true;
}

// Encodes the request number and m_nSecondNumber as hex, 4660 and 0 giving "1234-0000", and
// enciphers them with the key. The two resulting halves, in the same format, become the request
// code.
bool CQorDisableUserBased::GenerateRequest(int requestNumber) {
    char code[32];
    snprintf(code, sizeof(code), "%04X-%04X", static_cast<unsigned>(requestNumber),
             static_cast<unsigned>(m_nSecondNumber));
    uint16_t first = 0;
    uint16_t second = 0;
    if (!EnsureKey() || qor_vq_do_crypt(m_csOverrideKey, code, &first, &second, 0, 0) != 0) {
        QOR_ERROR("CQorDisableUserBased::GenerateRequest -- could not decrypt random number\n");
        return false;
    }
    snprintf(code, sizeof(code), "%04X-%04X", first, second);
    m_csRequestCode = code;
    QOR_DEBUG("request generated = %s\n", code);
    return true;
}

bool CQorDisableUserBased::RetrieveOldTicket() {
    unsigned char plain[QOR_OVERRIDE_TOKEN_SIZE];
    uint32_t size = sizeof(plain);
    bool found;
    {
        CQorRegKey reg(QOR_REG_COMPANY, QOR_REG_PRODUCT, kSection, false);
        found = reg.GetValueBinary(QOR_OVERRIDE_TOKEN_VALUE, plain, &size) != nullptr && size > 0;
    }
    if (!found) {
        QOR_DEBUG("CQorDisableUserBased::RetrieveOldTicket - did not find token key\n");
        return false;
    }
    // SaveTicket stores the text without its terminator, so the length must be passed here.
    CString text(reinterpret_cast<const char *>(plain), static_cast<int>(size));
    OPENSSL_cleanse(plain, sizeof(plain));

    m_nSecondNumber = 0;
    int64_t fields[kTokenFields] = {0};
    int count = split_token(text, fields);
    WipeText(text);
    if (count < 3) {
        QOR_DEBUG("CQorDisableUserBased::RetrieveOldTicket - malformed token\n");
        return false;
    }
    // The request number must fit 16 bits, because ValidateTicket compares it with a 16-bit half
    // of the ticket.
    if (fields[0] < 0 || fields[0] > 0xFFFF) {
        QOR_DEBUG("CQorDisableUserBased::RetrieveOldTicket - request number out of range\n");
        return false;
    }
    if (fields[2] < INT32_MIN || fields[2] > INT32_MAX) {
        QOR_DEBUG("CQorDisableUserBased::RetrieveOldTicket - malformed token\n");
        return false;
    }
    m_nRequestNumber = static_cast<int32_t>(fields[0]);
    m_nApplied = fields[1];
    m_nValidity = static_cast<int32_t>(fields[2]);

    // 64-bit throughout: the values come from a file the user can change.
    int64_t elapsed = 0;
    // Validity is in minutes and elapsed time in seconds: a validity of 30 allows 1800 seconds, so
    // the ticket still holds at 1800 and has expired at 1801.
    int64_t allowed = static_cast<int64_t>(m_nValidity) * 60;
    if (__builtin_sub_overflow(static_cast<int64_t>(time(nullptr)), m_nApplied, &elapsed) ||
        allowed < elapsed) {
        QOR_DEBUG("CQorDisableUserBased::RetrieveOldTicket - user override ticket time expired!\n");
        return false;
    }
    // The use count is needed only for a ticket still in time, so a token with three fields fails
    // here and not earlier.
    if (count < kTokenFields || fields[3] < INT32_MIN || fields[3] > INT32_MAX) {
        QOR_DEBUG("CQorDisableUserBased::RetrieveOldTicket - malformed token\n");
        return false;
    }
    m_nUses = static_cast<int32_t>(fields[3]);
    return GenerateRequest(m_nRequestNumber);
}

bool CQorDisableUserBased::NewRequest() {
    if (RetrieveOldTicket())
        return true;
    // A rejected token may already have filled some members, so the time, the use count and both
    // numbers are set afresh.
    m_nApplied = 0;
    m_nUses = 0;
    int request = GetRequestRandom();
    int second = GetRequestRandom();
    if (request < 0 || second < 0)
        return false;
    // The remainder lies between 0 and 65534, which fits four hex digits and the 16-bit comparison
    // in ValidateTicket; a draw of 65536 becomes 1.
    m_nRequestNumber = request % 0xFFFF;
    m_nSecondNumber = second % 0xFFFF;
    return GenerateRequest(m_nRequestNumber);
}

// Deciphers the ticket with a last argument taken from the request number, 100 giving 4. The first
// half must equal that number, which ties the ticket to this request; the second half becomes the
// validity in minutes.
bool CQorDisableUserBased::ValidateTicket() {
    if (m_csTicket.IsEmpty())
        return false;
    uint16_t first = 0;
    uint16_t second = 0;
    if (!EnsureKey() ||
        qor_vq_do_crypt(m_csOverrideKey, m_csTicket, &first, &second, 2, m_nRequestNumber % 32) != 0) {
        // The ticket itself is not logged, only its length.
        QOR_ERROR("CDisableUserBased::ValidateTicket -- could not decrypt user string %s\n",
                  m_csTicket.GetLength() > 0 ? "(not shown)" : "(empty)");
        return false;
    }
    if (first != m_nRequestNumber)
        return false;
    m_nValidity = second;
    return true;
}

bool CQorDisableUserBased::ApplyTicket(const char *ticket) {
    WipeText(m_csTicket);
    if (ticket)
        m_csTicket = ticket;
    if (!ValidateTicket()) {
        QOR_DEBUG("CQorDisableUserBased::ApplyTicket: Ticket invalid: %s\n", "(not shown)");
        return false;
    }
    CountTicketUse();
    return true;
}

// Each counted use also restarts the validity period, as m_nApplied moves to the current time. The
// count stops at INT32_MAX instead of overflowing.
bool CQorDisableUserBased::CountTicketUse() {
    if (m_nUses < INT32_MAX)
        ++m_nUses;
    m_nApplied = static_cast<int64_t>(time(nullptr));
    return SaveTicket();
}

bool CQorDisableUserBased::SaveTicket() {
    // The longest token takes 56 characters: three 32-bit numbers of 11, one 64-bit number of 20,
    // and three commas.
    char text[96];
    int n = snprintf(text, sizeof(text), "%d,%" PRId64 ",%d,%d", m_nRequestNumber, m_nApplied, m_nValidity,
                     m_nUses);
    int rc = -1;
    if (n > 0 && static_cast<size_t>(n) < sizeof(text)) {
        CQorRegKey reg(QOR_REG_COMPANY, QOR_REG_PRODUCT, kSection, false);
        rc = reg.SetValueBinary(QOR_OVERRIDE_TOKEN_VALUE, reinterpret_cast<const unsigned char *>(text), n);
    }
    OPENSSL_cleanse(text, sizeof(text));
    if (rc < 0) {
        QOR_DEBUG("DisableUserBased::SaveTicket() - cannot save the ticket\n");
        return false;
    }
    return true;
}
