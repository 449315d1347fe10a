// Small system queries: host, login and home directory, IPv4 text of a
// socket address, a bounded copy and an upper-case hex encoder.
#include "qor_linux.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include "qor_debug.h"

namespace {

// Answers small system queries and formats addresses and bytes as text in buffers the caller owns.
// Each function checks its buffer before writing and leaves a terminated string on success. A home
// directory that does not fit is refused by copy_fitting, whereas qor_strncpy cuts its input.
// Failures are -1, except that qor_sockaddr_to_ipv4_text returns an errno value.
int copy_fitting(const char *text, char *out, size_t size) {
    const size_t len = strlen(text);
    if (len >= size)
        return -1;
    memcpy(out, text, len + 1);
    return 0;
}

}  // namespace

int qor_get_host_name(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    if (gethostname(out, size) != 0)
        return -1;
    // POSIX does not promise a terminator when the host name is cut, so the last byte is forced.
    out[size - 1] = '\0';
    return 0;
}

int qor_get_login_name(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    return getlogin_r(out, size) == 0 ? 0 : -1;
}

int qor_get_home_dir(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd pw;
    struct passwd *found = nullptr;
    int rc;
    // ERANGE means the buffer was too small. From 16384 bytes, six doublings reach the 1 MiB cap,
    // where one last try is made.
    while ((rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    // An unknown uid gives rc 0 with found null, so both are tested.
    if (rc != 0 || found == nullptr || pw.pw_dir == nullptr)
        return -1;
    return copy_fitting(pw.pw_dir, out, size);
}

int qor_sockaddr_to_ipv4_text(const struct sockaddr *address, char *out, size_t size) {
    if (address == nullptr || out == nullptr || size == 0)
        return EINVAL;
    if (address->sa_family != AF_INET)
        return EAFNOSUPPORT;
    struct sockaddr_in in;
    memcpy(&in, address, sizeof(in));
    if (inet_ntop(AF_INET, &in.sin_addr, out, static_cast<socklen_t>(size)) == nullptr)
        return errno;
    return 0;
}

size_t qor_strncpy(char *dst, const char *src, size_t n) {
    if (dst == nullptr || n == 0)
        return n;
    // One byte is kept for the terminator: n = 4 with "abcdef" stores "abc". The return value is
    // n, not the copied length.
    const size_t len = src ? strnlen(src, n - 1) : 0;
    if (len > 0)
        memcpy(dst, src, len);
    dst[len] = '\0';
    return n;
}

int qor_hex_encode_upper(const void *bytes, size_t length, char *out, size_t outSize) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Testing outSize for zero first keeps outSize - 1 from wrapping. Three bytes need outSize 7,
    // as (7 - 1) / 2 is 3. The length cap keeps the returned 2 * length within an int.
    if (out == nullptr || outSize == 0 || (bytes == nullptr && length > 0) || length > (outSize - 1) / 2 ||
        length > 0x3fffffff)
        return -1;
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[p[i] >> 4];
        out[2 * i + 1] = kDigits[p[i] & 0x0f];
    }
    out[2 * length] = '\0';
    return static_cast<int>(2 * length);
}
