/*
 * Decides what kind of host a string is and whether a host matches a name from a certificate,
 * which may hold a wildcard. The comparison is textual, so both sides must have the same form
 * first: CheckServerCertName passes the host through StandardizeIpv6Format, which spells an IPv6
 * literal as eight plain groups and cuts a port from a plain name. CheckDomainNameMatch then works
 * on its own copies and asks the classifiers whether the host is an address before it lets a
 * wildcard apply.
 */
#include "QorCertCheck.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <openssl/x509v3.h>

#include "QorStringUtils.h"
#include "qor_debug.h"

namespace {

constexpr size_t kHostSize = 256;

// Removes one final dot, so that "example.com." and "example.com" compare equal. The length test
// keeps an empty string from being indexed before its start.
void DropTrailingDot(char *text) {
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '.')
        text[length - 1] = '\0';
}

// Eight upper-case groups without leading zeros and without "::" shortening.
void FormatIpv6Groups(const unsigned char *bytes, char *out, size_t size) {
    // Joins two bytes to a group, high byte first: 0x0D and 0xB8 print as DB8. AltNameText prints
    // addresses the same way, and the two must stay alike because they are compared as text.
    snprintf(out, size, "%X:%X:%X:%X:%X:%X:%X:%X", (bytes[0] << 8) | bytes[1], (bytes[2] << 8) | bytes[3],
             (bytes[4] << 8) | bytes[5], (bytes[6] << 8) | bytes[7], (bytes[8] << 8) | bytes[9],
             (bytes[10] << 8) | bytes[11], (bytes[12] << 8) | bytes[13], (bytes[14] << 8) | bytes[15]);
}

}  // namespace

bool qor_is_ipv4(const char *text) {
    if (text == nullptr)
        return false;
    struct in_addr address;
    bool result = inet_pton(AF_INET, text, &address) == 1;
    QOR_DUMP("%s is %sipv4\n", text, result ? "" : "not ");
    return result;
}

bool qor_is_ipv6_address(const char *text) {
    if (text == nullptr) {
        QOR_ERROR("Invalid parameter for qor_is_ipv6_address()\n");
        return false;
    }
    // This text contains a '[' and would pass the bracket test below, so it is turned away first.
    if (strstr(text, "[inet_ntoa er") != nullptr) {
        QOR_DEBUG("%s is not IPv6 address\n", text);
        return false;
    }
    const char *colon = strchr(text, ':');
    // A test of form, not of validity: two colons or a '[' are enough. "host:443" has one colon
    // and is not taken for IPv6.
    bool result = (colon != nullptr && strchr(colon + 1, ':') != nullptr) || strchr(text, '[') != nullptr;
    QOR_DUMP("%s is %sipv6\n", text, result ? "" : "not ");
    return result;
}

bool qor_is_fqdn(const char *text) {
    if (text == nullptr) {
        QOR_ERROR("Invalid parameter for qor_is_fqdn\n");
        return false;
    }
    // Decided by exclusion, so a single label such as "localhost" counts as a name too.
    if (qor_is_ipv4(text) || qor_is_ipv6_address(text))
        return false;
    QOR_DUMP("%s is fqdn\n", text);
    return true;
}

bool qor_is_ipv6_fqdn(const char *host) {
    if (host == nullptr) {
        QOR_ERROR("Invalid parameter for qor_is_ipv6_fqdn\n");
        return false;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // AI_ADDRCONFIG leaves out address families this machine has no address for, so the answer
    // depends on the local network setup as well as on DNS.
    hints.ai_flags = AI_CANONNAME | AI_ADDRCONFIG;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    struct addrinfo *result = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        QOR_ERROR("getaddrinfo for fqdn %s failed, %d.\n", host, rc);
        return false;
    }
    // The first entry decides; for a host with both kinds of address, the result follows the
    // resolver's ordering.
    bool ipv6 = result->ai_family == AF_INET6;
    freeaddrinfo(result);
    QOR_DUMP("%s is %sresolved to an ipv6\n", host, ipv6 ? "" : "not ");
    return ipv6;
}

void StripIpv6Brackets(const char *host, char *out, size_t size) {
    if (out == nullptr || size == 0)
        return;
    size_t used = 0;
    // The bound keeps one byte for the NUL, so a longer host is cut. A null host skips the loop
    // and gives an empty string.
    for (const char *p = host; p != nullptr && *p != '\0' && used + 1 < size; ++p) {
        if (*p != '[' && *p != ']')
            out[used++] = *p;
    }
    out[used] = '\0';
}

bool StandardizeIpv6Format(const char *host, char *out, size_t size) {
    if (host == nullptr || out == nullptr || size == 0)
        return false;
    memset(out, 0, size);
    QOR_DUMP("StandardizeIpv6Format host=%s\n", host);
    if (qor_is_ipv6_address(host)) {
        char bare[kHostSize];
        StripIpv6Brackets(host, bare, sizeof(bare));
        unsigned char bytes[16];
        // "[2001:db8::1]" loses its brackets, parses, and comes out as 2001:DB8:0:0:0:0:0:1.
        if (inet_pton(AF_INET6, bare, bytes) == 1) {
            FormatIpv6Groups(bytes, out, size);
            return true;
        }
        // Text that looks like IPv6 but does not parse is still handed back without brackets, so
        // out is usable although the result is false.
        strlcpy(out, bare, size);
        return false;
    }
    // Gives the distance to the first colon, or the whole length without one: "example.com:443"
    // keeps 11 characters.
    size_t length = strcspn(host, ":");
    if (length >= size)
        length = size - 1;
    memcpy(out, host, length);
    out[length] = '\0';
    return false;
}

bool CheckDomainNameMatch(const char *name, const char *pattern) {
    if (name == nullptr || pattern == nullptr)
        return false;
    char host[kHostSize];
    char cn[kHostSize];
    strlcpy(host, name, sizeof(host));
    strlcpy(cn, pattern, sizeof(cn));
    DropTrailingDot(host);
    DropTrailingDot(cn);
    QOR_DUMP("MFAuthHandleMsg: Check domain name %s versus CN name %s\n", host, cn);

    const char *star = strchr(cn, '*');
    // Without a wildcard the whole strings must be equal apart from case; IP addresses can match
    // only here.
    if (star == nullptr)
        return strcasecmp(host, cn) == 0;
    if (qor_is_ipv4(host) || qor_is_ipv6_address(host)) {
        QOR_DEBUG("host name is ipv4 or ipv6 but CN is pattern, not match\n");
        return false;
    }
    const char *patternDot = strchr(cn, '.');
    // Requires a second dot, so "*.com" is refused and "*.example.com" goes on.
    if (patternDot == nullptr || strchr(patternDot + 1, '.') == nullptr) {
        QOR_DEBUG("Pattern %s should have 2 dots\n", cn);
        return false;
    }
    if (star > patternDot) {
        QOR_DEBUG("wildcard is only supported in the leftmost field\n");
        return false;
    }
    const char *hostDot = strchr(host, '.');
    if (hostDot == nullptr)
        return false;
    size_t hostLabel = static_cast<size_t>(hostDot - host);
    size_t patternLabel = static_cast<size_t>(patternDot - cn);
    // Comparing from the first dot onward limits the star to one label: "a.b.example.com" fails
    // because ".b.example.com" differs from ".example.com". The length test makes the star cover
    // at least one character and keeps the prefix and suffix from overlapping in the host.
    if (hostLabel < patternLabel || strcasecmp(hostDot, patternDot) != 0)
        return false;
    size_t prefix = static_cast<size_t>(star - cn);
    // For "w*1.example.com" the label length is 3, the prefix 1 and the suffix 1.
    // "web1.example.com" matches, as it starts with "w" and has "1" just before its first dot.
    size_t suffix = patternLabel - prefix - 1;
    if (strncasecmp(host, cn, prefix) != 0 || strncasecmp(hostDot - suffix, star + 1, suffix) != 0)
        return false;
    QOR_DEBUG("Name %s matches pattern %s\n", host, cn);
    return true;
}
