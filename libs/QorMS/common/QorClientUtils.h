// Client helpers: bounded URL encoding, the portal user's auth-cookie file name,
// the HTTP user agent, small URL parsers, and whole files enciphered with
// CTranslate. The file functions share a reader/writer count that the caller
// owns (0 idle, n readers, -1 a writer); the mutex guards only the count.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

#include "CString.h"
#include "qor_thread.h"

#define QOR_AUTH_COOKIE_PREFIX "QorPUAC"
#define QOR_FILE_PATH_SIZE 260

// Waits of the reader/writer count in milliseconds (a writer tries three times).
extern int g_qor_file_writer_wait_ms;
extern int g_qor_file_reader_wait_ms;

[[nodiscard]] bool UrlEncoding(const char *text, char *out, size_t size);
CString GetPortalUserAuthCookieFileName(const char *portal, const char *user, const char *directory);
CString GetPortalUserAuthCookieFileName2(const char *portal, const char *user, const char *directory);
CString qor_get_vq_user_agent();
CString GetUrlAfterScheme(const char *url);
CString GetLocationUrl(const char *response);
// Host into host (cut to hostSize - 1); messages go to standard output.
void getPortHostFromUrl(const char *url, int *port, char *host, size_t hostSize);

// Kind 0 places a bare name in the per-user folder, any other kind machine-wide;
// a name holding "/" is the path. Mutex and counter may both be null.
[[nodiscard]] bool qor_write_to_file(const char *name, int kind, const char *content, uint32_t length,
                                     qor_mutex_t *mutex, int32_t *counter, bool *preExisting);
[[nodiscard]] bool qor_write_text_to_file(const char *name, int kind, const char *text, qor_mutex_t *mutex,
                                          int32_t *counter, bool *preExisting, uid_t uid, gid_t gid);
// *out is a new buffer (free()) holding the deciphered bytes and a NUL.
[[nodiscard]] bool qor_read_from_file(const char *name, int kind, qor_mutex_t *mutex, int32_t *counter,
                                      char **out, uint32_t *outLen);
[[nodiscard]] bool qor_read_text_from_file(const char *name, int kind, qor_mutex_t *mutex, int32_t *counter,
                                           char **out);
