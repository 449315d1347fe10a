// Pieces shared by the logging sources; not part of the library's interface.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "qor_thread.h"

// Log mutex, when installed; a no-op in direct mode before DebugThreadProc.
// Locks the installed log mutex, if any, and returns it for the matching unlock:
// a mutex installed between the two calls must not be unlocked unheld.
qor_mutex_t *qor_log_lock();
void qor_log_unlock(qor_mutex_t *held);
// True while lines go straight to standard error.
bool qor_log_direct();
// Appends to the active buffer (cut to its room, dropped when full) or writes
// to standard error in direct mode. The caller holds the log mutex.
void qor_log_put(const char *data, size_t len);
// Time prefix, level prefix (or the masked variant's prefix) and message.
void qor_log_put_message(int level, int line, const char *func, const char *file, int append_errno,
                         int saved_errno, const char *fmt, va_list ap, bool masked)
    __attribute__((format(printf, 7, 0)));
// Writes to standard error without waiting on a reader that does not read
// (see qor_stderr_write.cpp): the bytes written, the rest could not be.
size_t qor_stderr_write(const char *data, size_t len);
