// Server-certificate error table and the lookups that turn an error code into
// the message the user sees.
#include "QorStringUtils.h"

#include "qor_debug.h"

// Each mask is a single, different bit, so one code can select several rows. The row order is the
// order in which GetServerCertErrorMessage joins their texts.
const QorServerCertError g_qorServerCertErrors[] = {
    {1, 1, "The portal certificate revocation status cannot be determined."},
    {16, 16, "The certificate CN name mismatch. The certificate is not issued to portal."},
    {2, 2, "The portal certificate is invalid."},
    {32, 32, "The portal certificate is not within its validity period."},
    {8, 8, "The portal certificate is not signed by a trusted certificate authority."},
    {64, 64, "The portal certificate is not intended for this purpose."},
    {4, 4, "The portal certificate is revoked."},
    {static_cast<int32_t>(0x80000000u), 0x80000000u, "An error occured in the secure channel."},
    {2048, 2048,
     "The certificate is not fips compliant. Please access the system logs for more information."},
    {8192, 8192,
     "The OCSP or CRL server cannot be reached, so the validity of the certificate cannot be verified."},
    {256, 256, "Corvane has encountered an internal error. Please contact your IT administrator."},
};
const int g_qorServerCertErrorCount =
    static_cast<int>(sizeof(g_qorServerCertErrors) / sizeof(g_qorServerCertErrors[0]));

namespace {

bool IsFipsCcCode(uint32_t code) {
    // Only the upper 16 bits decide; the lower 16 carry the detail that MapFipsCcCode looks at.
    return (code & 0xFFFF0000u) == QOR_FIPS_CC_ERROR_PREFIX;
}

uint32_t MapFipsCcCode(uint32_t code, uint32_t revocationBits) {
    if (!IsFipsCcCode(code))
        return code;
    // The whole family is folded onto two table rows. With revocationBits 0x2000, low bits 0x2001
    // give 8192 and low bits 0x0001 give 2048.
    return (code & revocationBits) != 0 ? 8192u : 2048u;
}

}  // namespace

CString GetServerCertErrorMessage(uint32_t code, bool skipTable) {
    code = MapFipsCcCode(code, 0x2000u);
    CString text;
    if (!skipTable) {
        for (int i = 0; i < g_qorServerCertErrorCount; ++i) {
            // A bit test, so texts add up: code 3 yields the rows with masks 1 and 2, separated by
            // a blank line.
            if ((g_qorServerCertErrors[i].mask & code) == 0)
                continue;
            if (!text.IsEmpty())
                text += "\n\n";
            text += g_qorServerCertErrors[i].text;
        }
    }
    // Reached for code 0, for bits without a row and whenever skipTable is set. The number is
    // printed signed, so 0x80000000 shows as -2147483648.
    if (text.IsEmpty())
        text.Format("Unknown server certificate error. Error %d.", static_cast<int32_t>(code));
    return text;
}

CString GetServerCertErrorMessageByCode(uint32_t code, bool skipTable) {
    // Here bit 0x200 also counts as revocation, so a prefixed code with only that bit gives 8192,
    // while the other lookups turn it into 2048.
    code = MapFipsCcCode(code, 0x2000u | 0x200u);
    CString text;
    if (!skipTable) {
        for (int i = 0; i < g_qorServerCertErrorCount; ++i) {
            // The whole code must equal one mask. Code 3 therefore finds no row here and gets the
            // unknown text.
            if (g_qorServerCertErrors[i].mask == code) {
                text = g_qorServerCertErrors[i].text;
                break;
            }
        }
    }
    if (text.IsEmpty())
        text.Format("Unknown server certificate error. Error %u.", code);
    return text;
}

// Needs an exact match as well. No row has id 0, so 0 clearly means that nothing was found.
int32_t GetServerCertErrorId(uint32_t code) {
    code = MapFipsCcCode(code, 0x2000u);
    for (int i = 0; i < g_qorServerCertErrorCount; ++i)
        if (g_qorServerCertErrors[i].mask == code)
            return g_qorServerCertErrors[i].id;
    return 0;
}

uint32_t GetServerCertErrorMask(QorCertErrorAccessor accessor) {
    uint32_t *location = accessor != nullptr ? accessor() : nullptr;
    if (location == nullptr)
        return 0;
    // The mapped code is written back to the caller's location, so later reads of it see 2048. No
    // revocation bit is considered here.
    if (IsFipsCcCode(*location))
        *location = 2048u;
    // Matches on id and returns the mask. The cast lets the negative id of the secure channel row
    // equal 0x80000000.
    for (int i = 0; i < g_qorServerCertErrorCount; ++i)
        if (static_cast<uint32_t>(g_qorServerCertErrors[i].id) == *location)
            return g_qorServerCertErrors[i].mask;
    return 0;
}
