// General utilities (qor_util_ and a few older names): texts and names, XML and
// URL escaping, hex and base64 conversion, sorted-array search, address/prefix
// parsing, file writing and copying, buffer logging, a growable printf buffer
// and UTF-16 to UTF-8 conversion. Plain functions, no state, no locks. Results
// are 0 / -1 or a pointer that is null on failure; new texts are released with
// qor_strfree unless a comment says free(). Output buffers are never written
// beyond the size given.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

struct qor_allocator;

// Texts and names.
int qor_util_set_string(qor_allocator *allocator, char **slot, const char *text, int limit);
[[nodiscard]] char *qor_strdup(const char *text);
void qor_strfree(char *text);
char *qor_str_tolower(char *text);
int qor_util_has_no_digit(const char *text);
int qor_util_is_all_digits(const char *text);
const char *qor_util_skip_space(const char *text);
char *qor_util_rtrim(char *text);
char *qor_util_trim(char *text);
// out needs 3 * strlen(text) + 1 bytes; outSize is checked.
int qor_util_escape_spaces(const char *text, char *out, size_t outSize);
const char *qor_util_stristr(const char *text, const char *pattern);
char *qor_xml_escape(const char *text, char *out, size_t outSize);
// Reverse of qor_xml_escape (also &apos; and numeric references); 0 / -1.
int qor_xml_unescape(const char *text, char *out, size_t outSize);
// *out is a new text (qor_strfree).
[[nodiscard]] int qor_util_url_encode(const char *text, char **out);
int qor_util_is_web_url(const char *text);
int qor_util_is_shell_safe(const void *bytes, size_t length);
int qor_util_is_query_safe(const void *bytes, size_t length);

struct qor_util_code_entry {
    int32_t code;
    const char *name;
};
int qor_util_lookup_code(const char *name, const qor_util_code_entry *table, int count, uint8_t *out);
const char *qor_util_os_type_name(int type);

// Numbers and searching.
uint32_t qor_util_pow2_floor(uint32_t n);
int qor_util_bsearch_u16(const uint16_t *array, int16_t count, uint16_t value);
int qor_util_bsearch_u32(const uint32_t *array, int32_t count, uint32_t value);
int qor_util_mask_to_prefix_len(uint32_t netmask);
int qor_util_parse_ipv4_prefix(const char *text, uint32_t *address, int *prefixLen);
int qor_util_parse_ipv6_prefix(const char *text, struct in6_addr *address, int *prefixLen);

// Hex and base64.
[[nodiscard]] char *qor_util_hex_encode(const void *bytes, size_t length);
// *out comes from malloc (release with free).
void qor_util_bin_to_hex(const void *bytes, size_t length, char **out);
// New bytes (qor_strfree); *count is their number.
[[nodiscard]] unsigned char *qor_util_hex_decode(const char *text, int radix, size_t *count);
int qor_util_bio_base64_decode(const char *text, int textLen, unsigned char *out, int outSize);
int qor_util_bio_base64_encode_ex(const void *bytes, int length, char *out, int outSize, int flags);
int qor_util_bio_base64_encode(const void *bytes, int length, char *out, int outSize);

// Files, logging and errors. The file written ("w" or "a"; a copy's
// destination) is only this user's own regular file, or a new one of mode 0600
// (qor_open_own_file).
int qor_util_buf_to_file(const char *path, const void *bytes, size_t length, const char *mode);
int qor_util_copy_file(const char *source, const char *destination);
void qor_log_binary(const char *label, const void *bytes, size_t length);
// From malloc (release with free).
[[nodiscard]] char *qor_util_ssl_error_text();
[[noreturn]] void __qor_assert_impl_text(const char *expression);

// Growable printf buffer. The creator gives it storage of at least one byte.
struct qor_string_buffer {
    qor_allocator *allocator;
    char *text;
    uint32_t capacity;
    uint32_t length;
};
int qor_string_buffer_appendf(qor_string_buffer *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int qor_string_buffer_vappendf(qor_string_buffer *buffer, const char *format, va_list ap)
    __attribute__((format(printf, 2, 0)));
int __qor_string_buffer_resize(qor_string_buffer *buffer, uint32_t needed);

// UTF-16 to UTF-8 (each unit on its own; surrogates are not paired).
int qor_util_utf16_to_utf8(const uint16_t *units, size_t count, char *out, size_t outSize);
void EncodeUTF16ToUTF8(const uint16_t *text, char *out, size_t outSize);
void EncodeUTF16ToUTF8Zeroed(char *out, const uint16_t *text, size_t outSize);
