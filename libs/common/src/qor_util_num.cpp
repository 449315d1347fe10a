// Number, sorted-search and address/prefix helpers of the general utilities.
#include "qor_util.h"

#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "qor_debug.h"
#include "QorStringUtils.h"

uint32_t qor_util_pow2_floor(uint32_t n) {
    if (n == 0)
        return 0;
    uint32_t p = 1;
    // Comparing with n / 2 keeps the shift from overflowing: for UINT32_MAX, p stops at 2^31. For
    // n = 100, p grows to 64, which is above 50, and is returned.
    while (p <= n / 2)
        p <<= 1;
    return p;
}

namespace {

// Returns the index of value, or -1. From 4 elements on the array must be in ascending order. With
// duplicates the halving may hit one that is not the first.
template <typename T, typename N>
int SortedFind(const T *array, N count, T value) {
    if (array == nullptr || count <= 0)
        return -1;
    if (count < 4) {
        for (N i = 0; i < count; ++i)
            if (array[i] == value)
                return static_cast<int>(i);
        return -1;
    }
    // 64-bit bounds keep low + high from overflowing and let high drop to -1 when value is below
    // the first element. Finding 7 in {1, 3, 5, 7, 9} tries index 2, then 3.
    long long low = 0;
    long long high = static_cast<long long>(count) - 1;
    while (low <= high) {
        long long mid = (low + high) / 2;
        if (array[mid] == value)
            return static_cast<int>(mid);
        if (array[mid] < value)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

}  // namespace

int qor_util_bsearch_u16(const uint16_t *array, int16_t count, uint16_t value) {
    return SortedFind<uint16_t, int16_t>(array, count, value);
}

int qor_util_bsearch_u32(const uint32_t *array, int32_t count, uint32_t value) {
    return SortedFind<uint32_t, int32_t>(array, count, value);
}

int qor_util_mask_to_prefix_len(uint32_t netmask) {
    uint32_t host = ntohl(netmask);
    // __builtin_ctz is undefined for 0, so the empty mask is handled here.
    if (host == 0)
        return 0;
    return 32 - __builtin_ctz(host);
}

namespace {

// Splits "address/prefix" into a bounded copy of the address and the prefix
// clamped to [0, limit]; the prefix is the limit when there is no '/'.
void SplitPrefix(const char *text, char *address, size_t size, int limit, int *prefixLen) {
    const char *slash = strchr(text, '/');
    int prefix = limit;
    if (slash != nullptr) {
        size_t n = static_cast<size_t>(slash - text);
        if (n >= size)
            n = size - 1;
        memcpy(address, text, n);
        address[n] = '\0';
        char *end = nullptr;
        long v = strtol(slash + 1, &end, 10);
        // A value outside the range on either side becomes the limit, so with limit 32 both "/40"
        // and "/-1" give 32. A '/' with no number after it gives 0.
        prefix = (v < 0 || v > limit) ? limit : static_cast<int>(v);
    } else {
        strlcpy(address, text, size);
    }
    if (prefixLen != nullptr)
        *prefixLen = prefix;
}

}  // namespace

// The address is stored in network byte order, as inet_addr returns it; prefixLen may be null.
int qor_util_parse_ipv4_prefix(const char *text, uint32_t *address, int *prefixLen) {
    if (text == nullptr || address == nullptr)
        return -1;
    char copy[64];
    SplitPrefix(text, copy, sizeof(copy), 32, prefixLen);
    *address = inet_addr(copy);
    return 0;
}

int qor_util_parse_ipv6_prefix(const char *text, struct in6_addr *address, int *prefixLen) {
    if (text == nullptr || address == nullptr)
        return -1;
    char copy[64];
    // The prefix is stored before the address is checked, so *prefixLen has changed even when the
    // call fails; the address is zeroed then.
    SplitPrefix(text, copy, sizeof(copy), 128, prefixLen);
    if (inet_pton(AF_INET6, copy, address) != 1) {
        memset(address, 0, sizeof(*address));
        QOR_WARN("Invalid IPv6 address of %zu characters\n", strlen(copy));
        return -1;
    }
    return 0;
}
