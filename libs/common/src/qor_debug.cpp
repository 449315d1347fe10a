// Log lines, the two log buffers and the log-flush thread.
#include "qor_debug.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/time.h>
#include <unistd.h>

#include "qor_debug_internal.h"
#include "qor_thread.h"

// glibc's report-and-abort behind assert(), declared here as NDEBUG hides it.
extern "C" [[noreturn]] void __assert_fail(const char *expr, const char *file, unsigned int line,
                                           const char *func) noexcept;

std::atomic<int32_t> g_qor_log_level{4};
std::atomic<int> g_qor_log_quiet{0};
std::atomic<uint64_t> g_qor_log_module_mask{0};

namespace {

const char *const kLevelNames[] = {"", "", "Error", "Warn ", "Info ", "Debug", "Dump "};

char s_buffers[2][QOR_LOG_BUFFER_SIZE];
// The active buffer and the fill count change under the log mutex; the
// pointers are atomic so that the mode can be seen without it.
std::atomic<char *> s_active{nullptr};
char *s_spare = nullptr;
std::atomic<uint32_t> s_fill{0};
qor_mutex_t s_log_mutex;
bool s_log_mutex_made = false;
std::atomic<qor_mutex_t *> s_log_lock{nullptr};
// Serialises flushes, so a buffer being written out is never swapped back in.
pthread_mutex_t s_flush_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Set while this thread reports a failure of the log mutex itself.
thread_local bool t_reporting_lock_failure = false;

void report_lock_failure(const char *fmt, int rc) {
    t_reporting_lock_failure = true;
    if (g_qor_log_level >= QOR_LOG_ERROR)
        qor_debug_print(__FILE__, __LINE__, __func__, QOR_LOG_ERROR, 0, fmt, rc);
    t_reporting_lock_failure = false;
}

const char *level_name(int level) {
    if (level < 0 || level >= static_cast<int>(sizeof kLevelNames / sizeof kLevelNames[0]))
        return "";
    return kLevelNames[level];
}

// Appends text to line (len bytes used of cap), cut to the room left.
void append(char *line, size_t cap, size_t *len, const char *text, size_t n) {
    const size_t room = cap - 1 - *len;
    if (n > room)
        n = room;
    memcpy(line + *len, text, n);
    *len += n;
}

// Appends the time prefix "P%4d-T%-5d <timestamp> ".
void put_time_prefix(char *line, size_t cap, size_t *len) {
    // One reading for the seconds and the milliseconds: time() may still show
    // the previous second for a few milliseconds after the wall clock turned.
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm tmv {};
    localtime_r(&now, &tmv);
    char stamp[64];  // 23 characters in practice
    snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d:%03d", tmv.tm_mon + 1, tmv.tm_mday,
             tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    char prefix[80];
    int n = snprintf(
        prefix, sizeof prefix, "P%4d-T%-5d %s ", static_cast<int>(getpid()),
        static_cast<int32_t>(reinterpret_cast<intptr_t>(reinterpret_cast<void *>(pthread_self()))), stamp);
    if (n > 0)
        append(line, cap, len, prefix,
               static_cast<size_t>(n) < sizeof prefix ? static_cast<size_t>(n) : sizeof prefix - 1);
}

// Appends the message, with ":(errno: %u) %s" before its line end when asked.
void put_message(char *line, size_t cap, size_t *at, const char *msg, int append_errno, int saved_errno) {
    size_t len = strlen(msg);
    if (!append_errno) {
        append(line, cap, at, msg, len);
        return;
    }
    bool had_newline = len > 0 && msg[len - 1] == '\n';
    if (had_newline)
        --len;
    append(line, cap, at, msg, len);
    char tail[320];
    char err[256];
    const char *text = strerror_r(saved_errno, err, sizeof err);
    int n = snprintf(tail, sizeof tail, ":(errno: %u) %s%s", static_cast<unsigned>(saved_errno), text,
                     had_newline ? "\n" : "");
    if (n > 0)
        append(line, cap, at, tail,
               static_cast<size_t>(n) < sizeof tail ? static_cast<size_t>(n) : sizeof tail - 1);
}

// Log lines dropped and not yet reported, and all dropped.
std::atomic<uint64_t> s_dropped{0};
std::atomic<uint64_t> s_dropped_total{0};

void count_dropped(const char *data, size_t len) {
    uint64_t lines = 0;
    for (const char *p = data, *end = data + len;
         (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr; ++p)
        ++lines;
    if (lines > 0) {
        s_dropped += lines;
        s_dropped_total += lines;
    }
}

// Appends the head "<Level>(<line>): " (or the masked variant's).
void put_head(char *line, size_t cap, size_t *len, int level, int at, const char *func, const char *file,
              bool masked) {
    char head[512];
    int n = 0;
    if (!masked)
        n = snprintf(head, sizeof head, "%s(%4d): ", level_name(level), at);
    else if (level != QOR_LOG_INFO)
        n = snprintf(head, sizeof head, "%s: %s(%s:%d): ", level_name(level), func, file, at);
    if (n > 0)
        append(line, cap, len, head,
               static_cast<size_t>(n) < sizeof head ? static_cast<size_t>(n) : sizeof head - 1);
}

// One whole line of msg as the level's line at source line at: its length.
size_t format_line(char *line, size_t cap, int level, int at, const char *msg) {
    size_t len = 0;
    put_time_prefix(line, cap, &len);
    put_head(line, cap, &len, level, at, nullptr, nullptr, false);
    put_message(line, cap, &len, msg, 0, 0);
    return len;
}

// Writes data to standard error, counting the lines of what could not be
// written; a count not yet reported goes first, as a line of its own.
void write_log(const char *data, size_t len) {
    const uint64_t unreported = s_dropped.exchange(0);
    if (unreported > 0) {
        char msg[128], note[256];
        snprintf(msg, sizeof msg, "%llu log lines were dropped: standard error took no more.\n",
                 static_cast<unsigned long long>(unreported));
        const size_t n = format_line(note, sizeof note, QOR_LOG_ERROR, __LINE__, msg);
        if (qor_stderr_write(note, n) < n)
            s_dropped += unreported;
    }
    const size_t done = qor_stderr_write(data, len);
    if (done < len)
        count_dropped(data + done, len - done);
}

void flush_impl(bool final) {
    pthread_mutex_lock(&s_flush_lock);
    qor_mutex_t *held = qor_log_lock();
    char *full = s_active.load();
    uint32_t n = s_fill.load();
    if (full && n > 0) {
        s_active.store(s_spare);
        s_spare = full;
        s_fill.store(0);
    }
    if (final) {
        s_active.store(nullptr);
        s_spare = nullptr;
        s_fill.store(0);
    }
    qor_log_unlock(held);
    if (!full || n == 0) {
        qor_sys_rotate_log(1);
    } else {
        qor_sys_rotate_log(n);
        write_log(full, n);
    }
    pthread_mutex_unlock(&s_flush_lock);
}

}  // namespace

qor_mutex_t *qor_log_lock() {
    qor_mutex_t *m = s_log_lock.load();
    if (!m || t_reporting_lock_failure)
        return nullptr;
    int rc = pthread_mutex_lock(&m->mutex);
    if (rc != 0)
        report_lock_failure("pthread_mutex_lock() failed %d\n", rc);
    return m;
}

void qor_log_unlock(qor_mutex_t *m) {
    if (!m || t_reporting_lock_failure)
        return;
    int rc = pthread_mutex_unlock(&m->mutex);
    if (rc != 0)
        report_lock_failure("pthread_mutex_unlock() failed %d\n", rc);
}

bool qor_log_direct() {
    return s_active.load() == nullptr;
}

void qor_log_put(const char *data, size_t len) {
    char *active = s_active.load();
    if (!active) {
        write_log(data, len);
        return;
    }
    uint32_t fill = s_fill.load();
    size_t room = fill < QOR_LOG_BUFFER_SIZE ? QOR_LOG_BUFFER_SIZE - fill : 0;
    size_t n = len < room ? len : room;
    if (n < len)
        count_dropped(data + n, len - n);
    memcpy(active + fill, data, n);
    s_fill.store(fill + static_cast<uint32_t>(n));
}

void qor_log_put_message(int level, int line, const char *func, const char *file, int append_errno,
                         int saved_errno, const char *fmt, va_list ap, bool masked) {
    char msg[QOR_LOG_MESSAGE_SIZE];
    vsnprintf(msg, sizeof msg, fmt, ap);
    // One piece per line, so that a direct write is one write(2).
    char text[QOR_LOG_MESSAGE_SIZE + 1024];
    size_t len = 0;
    qor_mutex_t *held = qor_log_lock();
    put_time_prefix(text, sizeof text, &len);
    put_head(text, sizeof text, &len, level, line, func, file, masked);
    put_message(text, sizeof text, &len, msg, append_errno, saved_errno);
    qor_log_put(text, len);
    qor_log_unlock(held);
}

void qor_debug_vprint(const char *, int line, const char *func, int level, int append_errno, const char *fmt,
                      va_list ap) {
    int saved = errno;
    if (g_qor_log_quiet.load()) {
        errno = saved;
        return;
    }
    qor_log_put_message(level, line, func, nullptr, append_errno, saved, fmt, ap, false);
    errno = saved;
}

void qor_debug_print(const char *file, int line, const char *func, int level, int append_errno,
                     const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qor_debug_vprint(file, line, func, level, append_errno, fmt, ap);
    va_end(ap);
}

void qor_debug_print_ex(const char *file, int line, const char *func, int level, int append_errno,
                        const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qor_debug_vprint(file, line, func, level, append_errno, fmt, ap);
    va_end(ap);
}

namespace {

// The message of a call, as it is into the log, or with the line prefix
// straight to standard error when now (line: the caller's).
__attribute__((format(printf, 3, 0))) void put_raw(bool now, int line, const char *fmt, va_list ap) {
    if (g_qor_log_quiet.load())
        return;
    char msg[QOR_LOG_MESSAGE_SIZE];
    vsnprintf(msg, sizeof msg, fmt, ap);
    if (now) {
        char text[QOR_LOG_MESSAGE_SIZE + 1024];
        write_log(text, format_line(text, sizeof text, QOR_LOG_ERROR, line, msg));
        return;
    }
    qor_mutex_t *held = qor_log_lock();
    qor_log_put(msg, strlen(msg));
    qor_log_unlock(held);
}

}  // namespace

void qor_debug_print_raw(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    put_raw(false, 0, fmt, ap);
    va_end(ap);
}

void qor_debug_print_masked(const char *file, int line, const char *func, int level, uint64_t mask,
                            int append_errno, const char *fmt, ...) {
    int saved = errno;
    if (g_qor_log_quiet.load() || (mask & g_qor_log_module_mask.load()) == 0)
        return;
    const char *base = file ? strrchr(file, '/') : nullptr;
    base = base ? base + 1 : (file ? file : "");
    va_list ap;
    va_start(ap, fmt);
    qor_log_put_message(level, line, func ? func : "", base, append_errno, saved, fmt, ap, true);
    va_end(ap);
    errno = saved;
}

void qor_debug_flush() {
    flush_impl(false);
}

void qor_debug_flush_final() {
    flush_impl(true);
}

void qor_debug_print_now(int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    put_raw(true, line, fmt, ap);
    va_end(ap);
}

uint64_t qor_debug_dropped_lines() {
    return s_dropped_total.load();
}

bool qor_debug_fill_at_least(uint32_t n) {
    return s_fill.load() >= n;
}

void qor_debug_level_reset() {
    g_qor_log_level = 3;
}

void qor_debug_detach_buffers() {
    qor_mutex_t *held = qor_log_lock();
    s_active.store(nullptr);
    s_spare = nullptr;
    s_fill.store(0);
    qor_log_unlock(held);
}

// Runs on the log-flush thread; holds the log mutex only inside each flush's swap.
void *DebugThreadProc(void *arg) {
    auto *targ = static_cast<qor_debug_thread_arg *>(arg);
    if (!targ || !targ->run)
        return nullptr;
    bool have_lock = s_log_mutex_made;
    if (!have_lock) {
        pthread_mutexattr_t *attr = &s_log_mutex.attr;
        if (pthread_mutexattr_init(attr) != 0) {
            QOR_ERROR("pthread_mutexattr_init() failed\n");
        } else if (pthread_mutexattr_settype(attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
            QOR_ERROR("pthread_mutexattr_settype() failed\n");
        } else if (pthread_mutex_init(&s_log_mutex.mutex, attr) != 0) {
            QOR_ERROR("pthread_mutex_init() failed\n");
            pthread_mutexattr_destroy(attr);
        } else {
            have_lock = s_log_mutex_made = true;
        }
    }
    // Without a lock, buffers shared by all threads would race: stay direct.
    if (have_lock) {
        s_log_lock.store(&s_log_mutex);
        qor_mutex_t *held = qor_log_lock();
        s_spare = s_buffers[1];
        s_fill.store(0);
        s_active.store(s_buffers[0]);
        qor_log_unlock(held);
    }
    QOR_INFO("debug thread starts\n");
    while (targ->run->load()) {
        qor_debug_flush();
        usleep(1000000);
    }
    QOR_INFO("debug thread ends\n");
    qor_debug_flush_final();
    if (targ->slot)
        qor_thread_clear_slot(targ->slot);
    return nullptr;
}

void __qor_assert_impl(const char *expr, const char *file, int line, const char *func, int core) {
    const char *f = file ? file : "";
    while (*f == '.' || *f == '/')
        ++f;
    char msg[QOR_LOG_MESSAGE_SIZE];
    int n = snprintf(msg, sizeof msg, "Assertion (%s) failed in %s at %s:%d\n", expr ? expr : "",
                     func ? func : "", f, line);
    // Taken although the report is rare: an unlocked append would race the fill count.
    qor_mutex_t *held = qor_log_lock();
    if (n > 0)
        qor_log_put(msg, strnlen(msg, sizeof msg));
    if (core)
        qor_log_put("Core dumping...\n", 16);
    qor_log_unlock(held);
    if (core) {
        qor_debug_flush_final();
        __assert_fail(expr ? expr : "", f, static_cast<unsigned>(line), func ? func : "");
    }
}
