// Host name against a server certificate's subject alternative names and,
// failing those, its common name.
#include "QorCertCheck.h"

#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include "QorStringUtils.h"
#include "qor_debug.h"

namespace {

// Equal to the size of the local copies in CheckDomainNameMatch, so a name that fits here is not
// cut again there.
constexpr size_t kNameSize = 256;

// Text form of one alternative name into out. Returns 1 when the entry is a
// DNS or IP name to compare, 0 to skip it, -1 to stop the loop.
int AltNameText(const GENERAL_NAME *name, char *out, size_t size) {
    out[0] = '\0';
    if (name->type == GEN_DNS) {
        const ASN1_STRING *dns = name->d.dNSName;
        int length = ASN1_STRING_length(dns);
        const char *data = reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns));
        // ASN.1 strings carry a length and may hold a NUL. Read as a C string, "a.com", NUL,
        // ".b.com" would look like "a.com", so such an entry is refused rather than compared in
        // part.
        if (data == nullptr || length < 0 || memchr(data, '\0', static_cast<size_t>(length)) != nullptr) {
            QOR_INFO("there is null in sub alt name\n");
            return -1;
        }
        // The ASN.1 data need not end in a NUL, so the copy goes by length, holds at most size - 1
        // bytes and is terminated by hand.
        size_t copy = static_cast<size_t>(length) < size - 1 ? static_cast<size_t>(length) : size - 1;
        memcpy(out, data, copy);
        out[copy] = '\0';
        return 1;
    }
    if (name->type == GEN_IPADD) {
        const ASN1_OCTET_STRING *ip = name->d.iPAddress;
        const unsigned char *b = ASN1_STRING_get0_data(ip);
        int length = ASN1_STRING_length(ip);
        if (length == 4) {
            snprintf(out, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            return 1;
        }
        if (length == 16) {
            // Must give the same text as FormatIpv6Groups, because the host it is compared with
            // was written in that form.
            snprintf(out, size, "%X:%X:%X:%X:%X:%X:%X:%X", (b[0] << 8) | b[1], (b[2] << 8) | b[3],
                     (b[4] << 8) | b[5], (b[6] << 8) | b[7], (b[8] << 8) | b[9], (b[10] << 8) | b[11],
                     (b[12] << 8) | b[13], (b[14] << 8) | b[15]);
            return 1;
        }
        QOR_INFO("invalid sub alt name in cert!\n");
        return -1;
    }
    // Other kinds of entry, such as e-mail addresses and URIs, say nothing about the host and are
    // left out of the caller's count.
    return 0;
}

// Common name of the subject as UTF-8 into out; false (logged) when missing
// or when it holds a NUL byte.
bool SubjectCommonName(X509 *cert, char *out, size_t size) {
    X509_NAME *subject = X509_get_subject_name(cert);
    // Starting from -1 searches from the beginning, so the first common name is used if the
    // subject has several.
    int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0) {
        QOR_ERROR("Cannot get CN index\n");
        return false;
    }
    X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, index);
    if (entry == nullptr) {
        QOR_ERROR("Cannot get CN entry\n");
        return false;
    }
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(entry);
    unsigned char *utf8 = nullptr;
    // Converts whatever string type the certificate uses into a new UTF-8 buffer. That buffer
    // belongs to this function and is freed after both the NUL search and the copy.
    int length = data != nullptr ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
    if (length < 0) {
        QOR_ERROR("Cannot get CN asn1 data\n");
        return false;
    }
    bool clean = memchr(utf8, '\0', static_cast<size_t>(length)) == nullptr;
    if (clean)
        strlcpy(out, reinterpret_cast<const char *>(utf8), size);
    OPENSSL_free(utf8);
    if (!clean) {
        QOR_ERROR("there is an nul in CN\n");
        return false;
    }
    return true;
}

}  // namespace

// Tries the alternative names first and turns to the common name if none matches. In fips mode the
// common name counts only when there was no DNS or IP entry to compare.
bool CheckServerCertName(X509 *cert, const char *host, bool fips) {
    if (cert == nullptr || host == nullptr) {
        QOR_ERROR("Invalid parameter for CheckServerCertName\n");
        return false;
    }
    char standard[kNameSize];
    // The result is not needed: true or false, standard holds the text to compare, either the
    // eight groups or the bare name.
    StandardizeIpv6Format(host, standard, sizeof(standard));
    QOR_DUMP("standardized name is %s\n", standard);

    int validExtensionCount = 0;
    // Returns a decoded structure that this function owns, or null without a usable extension.
    // Null gives a count of 0, and GENERAL_NAMES_free accepts it.
    GENERAL_NAMES *names =
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    int count = names != nullptr ? sk_GENERAL_NAME_num(names) : 0;
    QOR_DUMP("count = %d\n", count);
    bool matched = false;
    for (int i = 0; i < count && !matched; ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        QOR_DUMP("alt current_name_type=%d\n", name->type);
        char alt[kNameSize];
        int kind = AltNameText(name, alt, sizeof(alt));
        if (kind < 0)
            break;
        if (kind == 0)
            continue;
        if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 16)
            QOR_DUMP("ipv6 hostname=%s, sub alt name=%s\n", standard, alt);
        // Counts just the entries that are really compared, since this number decides below
        // whether fips mode rules out the common name.
        ++validExtensionCount;
        if (CheckDomainNameMatch(standard, alt)) {
            QOR_DEBUG("Hostname %s matches sub alt name %s\n", standard, alt);
            matched = true;
        } else {
            QOR_DEBUG("Hostname %s doesn't matche sub alt name %s\n", standard, alt);
        }
    }
    // Freed before the result is looked at, so the returns that follow need no cleanup. The alt
    // texts were copies and nothing later refers to the list.
    GENERAL_NAMES_free(names);
    if (matched)
        return true;

    QOR_DEBUG("CheckServerCertName: bFips %s, validExtensionCount %d\n", fips ? "true" : "false",
              validExtensionCount);
    // Two DNS names that both fail give a count of 2, and fips mode stops here. With e-mail
    // entries alone the count is 0, and the common name is still tried.
    if (fips && validExtensionCount > 0) {
        QOR_DEBUG("Hostname %s doesn't match sub alt name, not to fallback to CN \n", standard);
        return false;
    }
    QOR_DEBUG("Hostname %s doesn't match sub alt name or no sub alt name, fallback to CN \n", standard);
    char cn[kNameSize];
    if (!SubjectCommonName(cert, cn, sizeof(cn)))
        return false;
    char standardCn[kNameSize];
    // The common name may itself be an IPv6 literal, so it gets the same form as the host. A
    // pattern such as "*.example.com" has no colon or bracket and comes through unchanged.
    StandardizeIpv6Format(cn, standardCn, sizeof(standardCn));
    QOR_DUMP("standardized common name is %s\n", standardCn);
    bool result = CheckDomainNameMatch(standard, standardCn);
    QOR_DEBUG("Hostname %s %s %s \n", standard, result ? "match" : "NOT match", standardCn);
    return result;
}
