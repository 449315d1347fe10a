// Client string, password and message utilities: BSD bounded copies used by
// every subsystem, small text helpers, the server-certificate error table with
// its message lookups, and password helpers that wipe secrets and encipher or
// decipher a stored password with CTranslate. No function keeps state or locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "CString.h"

// BSD semantics: strlcpy returns strlen(src); strlcat returns the length it
// tried to create. Null dst or src writes nothing and returns 0. A C library
// that has its own (glibc 2.38 on) keeps them, and ours are not built.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 38))
#define QOR_LIBC_HAS_STRLCPY 1
#else
extern "C" {
size_t strlcpy(char *dst, const char *src, size_t size);
size_t strlcat(char *dst, const char *src, size_t size);
}
#endif

// Text helpers.
const char *qor_text_or_na(const char *text);
const char *qor_yes_no_text(int value);
bool qor_is_xml_text(const char *text);
// New copy (free with qor_strfree) of the text behind pattern up to the next '<'.
[[nodiscard]] char *qor_get_xml_tag_value(const char *text, const char *pattern);
// Splits a comma-separated list; items[i] get new 256-byte buffers (release with free).
int qor_split_list(const char *text, int maxCount, int *count, char **items);
void qor_split_domain_user(const char *name, char *domain, char *user, size_t size);
CString qor_format_time(const struct tm *when);
CString qor_get_current_time_string();
CString qor_GetLastErrorString(int errorNumber);
CString qor_empty_string();

// Server-certificate error table.
constexpr int QOR_CERT_ERROR_TEXT_SIZE = 256;
struct QorServerCertError {
    int32_t id;
    uint32_t mask;
    char text[QOR_CERT_ERROR_TEXT_SIZE];
};
extern const QorServerCertError g_qorServerCertErrors[];
extern const int g_qorServerCertErrorCount;

// Codes whose high 16 bits are this value come from the FIPS-CC checks.
constexpr uint32_t QOR_FIPS_CC_ERROR_PREFIX = 0xEFEF0000u;

CString GetServerCertErrorMessage(uint32_t code, bool skipTable);
CString GetServerCertErrorMessageByCode(uint32_t code, bool skipTable);
int32_t GetServerCertErrorId(uint32_t code);
// The accessor returns the location of the code; a FIPS-CC code there is
// replaced by 2048 first.
typedef uint32_t *(*QorCertErrorAccessor)();
uint32_t GetServerCertErrorMask(QorCertErrorAccessor accessor);

// Passwords.
// Overwrites the buffer with a wipe the compiler cannot drop.
void qor_clean_password(void *buffer, size_t length);
[[nodiscard]] bool qor_get_password(const unsigned char *cipherText, int length, unsigned char *out,
                                    int outCapacity, int *outLen);
[[nodiscard]] int qor_set_password(const char *text, unsigned char *out, int *inOutLen);
