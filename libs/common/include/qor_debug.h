// Process-wide leveled logging: lines collect in two 1 MiB buffers that the
// log-flush thread (DebugThreadProc) writes to standard error, reopened on the
// program's log file, once a second; before the thread runs and after its final
// flush, lines go straight to standard error. Each call site tests the level
// before formatting; qor_debug_print writes what it is given. The facility does
// not mask anything: callers mask secrets before they log.
//
// Standard error is written with write(2), never through its stdio stream, and
// no write waits without bound or raises SIGPIPE: what finds no room for a
// second (a pipe nobody drains) or fails (a pipe without reader) is dropped,
// as are lines that find the buffer full; the dropped lines are counted, and
// the count goes out as a line of its own before the next write that can be
// made.
//
// The log-file helpers (working directory, redirection of standard error, byte
// count and rotation at 10,485,760 bytes into "<name>.log.old", the second log
// file with its 1 MiB limit) live here too.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <pthread.h>

enum qor_log_level_t {
    QOR_LOG_ERROR = 2,
    QOR_LOG_WARN = 3,
    QOR_LOG_INFO = 4,
    QOR_LOG_DEBUG = 5,
    QOR_LOG_DUMP = 6,
};

// Current level, initially 4; read without a lock by every thread.
extern std::atomic<int32_t> g_qor_log_level;
// While set, nothing is written.
extern std::atomic<int> g_qor_log_quiet;
// Module mask of qor_debug_print_masked; 0, so that variant writes nothing.
extern std::atomic<uint64_t> g_qor_log_module_mask;

constexpr size_t QOR_LOG_BUFFER_SIZE = 1048576;
constexpr size_t QOR_LOG_MESSAGE_SIZE = 20480;
constexpr uint32_t QOR_LOG_ROTATE_LIMIT = 10485760;
constexpr uint32_t QOR_LOG_SECOND_LIMIT = 1048576;

void qor_debug_print(const char *file, int line, const char *func, int level, int append_errno,
                     const char *fmt, ...) __attribute__((format(printf, 6, 7)));
void qor_debug_vprint(const char *file, int line, const char *func, int level, int append_errno,
                      const char *fmt, va_list ap) __attribute__((format(printf, 6, 0)));
// Variadic twin of qor_debug_print, and a message with no prefix at all.
void qor_debug_print_ex(const char *file, int line, const char *func, int level, int append_errno,
                        const char *fmt, ...) __attribute__((format(printf, 6, 7)));
void qor_debug_print_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void qor_debug_print_masked(const char *file, int line, const char *func, int level, uint64_t mask,
                            int append_errno, const char *fmt, ...) __attribute__((format(printf, 7, 8)));

// Hex dump with no line prefix: "%08x: ", 16 bytes in hex, then the characters.
void qor_debug_dump_hex(const void *data, size_t length);
// Dumps into a caller's 1 MiB buffer with its own fill count; when the buffer
// has no room for 1024 more bytes the lines go to standard output instead.
void qor_debug_dump_chars_to(char *buffer, uint32_t *fill, const void *a, size_t alen, const void *b,
                             size_t blen);
void qor_debug_dump_hex_to(char *buffer, uint32_t *fill, const void *data, size_t length, int show_address);

// Argument of DebugThreadProc: both pointers must stay valid until the thread
// has ended; the thread stores 0 in *slot as it ends.
struct qor_debug_thread_arg {
    std::atomic<int> *run;  // nonzero keeps the thread running
    pthread_t *slot;
};
// Body of the log-flush thread; start with qor_thread_create.
void *DebugThreadProc(void *arg);

// Writes one error line straight to standard error, past the buffers (for what
// must be seen while the log-flush thread is stuck); line is the caller's.
void qor_debug_print_now(int line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Log lines dropped since the start.
uint64_t qor_debug_dropped_lines();
// From now on no write to standard error waits for room: what does not fit at
// once is dropped and counted (a stop, which ends within its bound).
void qor_stderr_wait_no_more();

void qor_debug_flush();
void qor_debug_flush_final();
bool qor_debug_fill_at_least(uint32_t n);
void qor_debug_level_reset();
void qor_debug_detach_buffers();

void __qor_assert_impl(const char *expr, const char *file, int line, const char *func, int core);

// Log-file helpers.
void qor_sys_init_workdir(const char *name, const char *dir, int redirect, int reserved);
// The same with the folder held by descriptor dir_fd (not closed here): its
// files are opened and renamed relative to it, dir names it in log lines.
void qor_sys_init_workdir_at(const char *name, const char *dir, int dir_fd, int redirect);
void qor_sys_init(const char *name, int redirect, int reserved);
void qor_sys_fini(const char *text);
const char *qor_sys_get_workdir();
[[nodiscard]] int qor_sys_redirect_error(const char *name, const char *mode, bool restart_count);
int qor_sys_rotate_log(int64_t bytes);
void qor_sys_redirect_error_size_reset();
bool qor_sys_log_file_too_big(const char *path);
// Byte count of the log file and the current log file name (for checks).
uint32_t qor_sys_log_byte_count();
const char *qor_sys_log_file_name();

// The second log file "<workdir>/<name's last component>", opened for
// appending like the log file (no link, no FIFO, one name), with its own byte
// count that starts at its size and a limit of QOR_LOG_SECOND_LIMIT bytes.
// Opening again closes the file open before; 0, or -1 with a log line.
[[nodiscard]] int qor_sys_second_log_open(const char *name);
// Appends, cut to the room left below the limit; the bytes written (0 once
// full), -1 when no file is open or the write failed.
long qor_sys_second_log_write(const char *data, size_t len);
// True while an open second log file has reached its limit.
bool qor_sys_second_log_full();
uint32_t qor_sys_second_log_byte_count();
void qor_sys_second_log_close();

// The call sites test the level, so nothing is formatted that is not written.
#define QOR_LOG(level, ...)                                                         \
    do {                                                                            \
        if (g_qor_log_level >= (level))                                             \
            qor_debug_print(__FILE__, __LINE__, __func__, (level), 0, __VA_ARGS__); \
    } while (0)
// As QOR_LOG, with the text of the current errno appended.
#define QOR_LOG_ERRNO(level, ...)                                                   \
    do {                                                                            \
        if (g_qor_log_level >= (level))                                             \
            qor_debug_print(__FILE__, __LINE__, __func__, (level), 1, __VA_ARGS__); \
    } while (0)

#define QOR_ERROR(...) QOR_LOG(QOR_LOG_ERROR, __VA_ARGS__)
#define QOR_WARN(...) QOR_LOG(QOR_LOG_WARN, __VA_ARGS__)
#define QOR_INFO(...) QOR_LOG(QOR_LOG_INFO, __VA_ARGS__)
#define QOR_DEBUG(...) QOR_LOG(QOR_LOG_DEBUG, __VA_ARGS__)
#define QOR_DUMP(...) QOR_LOG(QOR_LOG_DUMP, __VA_ARGS__)
