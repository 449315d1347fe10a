// Base64 (RFC 4648 standard alphabet, "=" padding, one line) over caller-owned
// buffers: no state, no locks, no logging. The plain forms trust the caller for
// the output size given beside them; the _bounded forms check a capacity first
// and write nothing when it is too small.
#pragma once

#include <cstddef>

// Text length for n input bytes: 4 * ceil(n / 3), without the NUL; -1 for n < 0
// or a length beyond int.
int qor_base64_encoded_length(int n);

// Encodes n bytes and ends out with a NUL; returns the text length. The caller
// provides 4 * ceil(n / 3) + 1 bytes. A negative n gives -1 and an empty text.
int qor_base64_encode(char *out, const void *in, int n);
// Decodes len characters; returns the byte count (no NUL added), 0 for len 0, -1
// for len below 4 or not a multiple of 4, a character outside the alphabet, or
// "=" anywhere but the last one or two places. The caller provides 3 * len / 4 bytes.
// On -1, bytes decoded before the bad character may stay in out.
int qor_base64_decode(void *out, const char *text, int len);

// As above, failing with -1 before writing when out has fewer than capacity bytes
// than needed (encode: the text and its NUL; decode: the decoded bytes).
[[nodiscard]] int qor_base64_encode_bounded(char *out, size_t capacity, const void *in, int n);
[[nodiscard]] int qor_base64_decode_bounded(void *out, size_t capacity, const char *text, int len);
