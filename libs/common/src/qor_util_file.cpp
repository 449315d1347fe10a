// File writing and copying, buffer logging, OpenSSL error text and the text
// assertion of the general utilities.
#include "qor_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>

#include "qor_debug.h"
#include "qor_fs.h"

namespace {

// A stream on this user's own file ("w" empties it once checked, "a" appends);
// see qor_open_own_file. Other modes are refused.
FILE *open_own_stream(const char *path, const char *mode) {
    // Only the first letter of mode counts, so "wb" acts as "w" and "a+" as "a", while "r" is
    // refused.
    if (mode[0] != 'w' && mode[0] != 'a')
        return nullptr;
    const bool append = mode[0] == 'a';
    int fd = qor_open_own_file(path, append ? O_APPEND : 0, !append);
    FILE *f = fd >= 0 ? fdopen(fd, append ? "a" : "w") : nullptr;
    // Once fdopen succeeds, the stream owns the descriptor and fclose closes it; until then it
    // must be closed here.
    if (!f && fd >= 0)
        close(fd);
    return f;
}

}  // namespace

// Writes the bytes in one go and returns 0 only if the close succeeds as well. With length 0 the
// file is still opened, so mode "w" leaves it empty.
int qor_util_buf_to_file(const char *path, const void *bytes, size_t length, const char *mode) {
    if (path == nullptr || mode == nullptr || (bytes == nullptr && length > 0))
        return -1;
    FILE *f = open_own_stream(path, mode);
    if (f == nullptr) {
        QOR_ERROR("Failed to create file '%s'\n", path);
        return -1;
    }
    size_t written = length > 0 ? fwrite(bytes, 1, length, f) : 0;
    int result = 0;
    if (written != length) {
        QOR_ERROR("fwrite(%u bytes) failed: %u bytes written\n", static_cast<unsigned>(length),
                  static_cast<unsigned>(written));
        result = -1;
    }
    // Buffered bytes may still fail to reach the file when it is closed.
    if (fclose(f) != 0 && result == 0) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to write file '%s'\n", path);
        result = -1;
    }
    return result;
}

// Copies in pieces of up to 8192 bytes. On an error the part already written stays in the
// destination, so the caller must not use that file after -1.
int qor_util_copy_file(const char *source, const char *destination) {
    if (source == nullptr || destination == nullptr)
        return -1;
    // The source is opened first, so a missing source leaves an existing destination untouched.
    FILE *in = qor_fopen(source, "rb");
    if (in == nullptr) {
        QOR_ERROR("Failed to open file '%s'\n", source);
        return -1;
    }
    FILE *out = open_own_stream(destination, "w");
    if (out == nullptr) {
        QOR_ERROR("Failed to create file '%s'\n", destination);
        fclose(in);
        return -1;
    }
    char piece[8192];
    int result = 0;
    size_t n;
    while ((n = fread(piece, 1, sizeof(piece), in)) > 0) {
        size_t written = fwrite(piece, 1, n, out);
        if (written != n) {
            QOR_ERROR("fwrite(%u bytes) failed: %u bytes written\n", static_cast<unsigned>(n),
                      static_cast<unsigned>(written));
            result = -1;
            break;
        }
    }
    // A read error must not pass for the end of the file.
    if (result == 0 && ferror(in)) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to read file '%s'\n", source);
        result = -1;
    }
    fclose(in);
    // The stream is closed even after an earlier error; the result test only keeps a second
    // message from being logged.
    if (fclose(out) != 0 && result == 0) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to write file '%s'\n", destination);
        result = -1;
    }
    return result;
}

void qor_log_binary(const char *label, const void *bytes, size_t length) {
    // Checked first, so nothing is converted or allocated when the line would not be logged.
    if (g_qor_log_level < QOR_LOG_INFO)
        return;
    char *hex = nullptr;
    // hex stays null when the conversion fails; the line then shows the length alone, and free
    // accepts the null.
    qor_util_bin_to_hex(bytes, length, &hex);
    QOR_INFO("%s:length=%d, %s\n", label != nullptr ? label : "", static_cast<int>(length),
             hex != nullptr ? hex : "");
    free(hex);
}

// Returns a malloc'd text that the caller must free, or null when memory runs out. With no errors
// queued the text is empty.
char *qor_util_ssl_error_text() {
    BIO *mem = BIO_new(BIO_s_mem());
    if (mem == nullptr)
        return nullptr;
    // Printing also empties this thread's OpenSSL error queue, so a second call does not report
    // the same errors again.
    ERR_print_errors(mem);
    char *data = nullptr;
    // data points into the BIO's own memory and has no NUL, so it is copied and terminated before
    // BIO_free.
    long n = BIO_get_mem_data(mem, &data);
    char *text = nullptr;
    if (n >= 0) {
        text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (text != nullptr) {
            if (n > 0)
                memcpy(text, data, static_cast<size_t>(n));
            text[n] = '\0';
        }
    }
    BIO_free(mem);
    return text;
}

// Never returns. The quiet flag drops the message but not the abort.
void __qor_assert_impl_text(const char *expression) {
    if (!g_qor_log_quiet.load())
        qor_debug_print_raw("Assertion Failure: %s\n", expression != nullptr ? expression : "");
    abort();
}
