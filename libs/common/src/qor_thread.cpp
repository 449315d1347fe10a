/*
 * Wraps POSIX threads and mutexes, and keeps one root mutex that is taken only while
 * g_qor_initialised is non-zero. A thread is tracked through a slot holding its handle: creation
 * fills the slot, and a zero in it means there is nothing left to wait for. Timed waits poll that
 * slot instead of joining, so they rely on the thread clearing it with qor_thread_clear_slot. The
 * release store there pairs with the acquire load in qor_thread_load_slot, so a waiter that sees
 * zero also sees what the thread wrote before it.
 */
#include "qor_thread.h"

#include <cerrno>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

#include "qor_debug.h"

std::atomic<int> g_qor_mutex_trace{0};
std::atomic<int> g_qor_initialised{0};
qor_mutex_t g_qor_root_mutex;

namespace {

const qor_thread_t kNoThread = 0;
const qor_thread_t kBadThread = static_cast<qor_thread_t>(-1);

// The stack array holds 8 entries, so frames must not exceed 8.
int log_bt(int frames) {
    void *stack[8];
    int n = backtrace(stack, frames);
    char **names = backtrace_symbols(stack, n);
    if (!names)
        return 0;
    // backtrace() lists the innermost frame first, so the outermost call comes last.
    for (int i = 0; i < n; ++i)
        QOR_DUMP("%s\n", names[i]);
    // backtrace_symbols() returns one malloc'd block holding the pointers and the strings, so a
    // single free releases them.
    free(names);
    return 0;
}

// Runs before the lock or unlock call itself, so a "locked" line marks an attempt that may still
// block.
void trace(const char *what, qor_mutex_t *m) {
    if (g_qor_mutex_trace.load() && g_qor_log_level >= QOR_LOG_DUMP) {
        QOR_DUMP("mutex %p is being %s\n", static_cast<void *>(m), what);
        qor_print_bt();
    }
}

}  // namespace

void qor_mutex_init(qor_mutex_t *m) {
    if (pthread_mutexattr_init(&m->attr) != 0) {
        QOR_ERROR("pthread_mutexattr_init() failed\n");
        return;
    }
    // The recursive type lets a thread that holds the mutex lock it again; it must then unlock it
    // as many times.
    if (pthread_mutexattr_settype(&m->attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
        QOR_ERROR("pthread_mutexattr_settype() failed\n");
        return;
    }
    if (pthread_mutex_init(&m->mutex, &m->attr) != 0) {
        QOR_ERROR("pthread_mutex_init() failed\n");
        pthread_mutexattr_destroy(&m->attr);
    }
}

void qor_mutex_destroy(qor_mutex_t *m) {
    pthread_mutex_destroy(&m->mutex);
    pthread_mutexattr_destroy(&m->attr);
}

void qor_mutex_lock(qor_mutex_t *m) {
    trace("locked", m);
    int rc = pthread_mutex_lock(&m->mutex);
    if (rc != 0)
        QOR_ERROR("pthread_mutex_lock() failed %d\n", rc);
}

void qor_mutex_unlock(qor_mutex_t *m) {
    trace("unlocked", m);
    int rc = pthread_mutex_unlock(&m->mutex);
    if (rc != 0)
        QOR_ERROR("pthread_mutex_unlock() failed %d\n", rc);
}

// Before g_qor_initialised is set this takes no lock and only logs.
void qor_root_lock() {
    if (g_qor_initialised.load()) {
        QOR_DUMP("try root_lock\n");
        qor_mutex_lock(&g_qor_root_mutex);
    }
    QOR_DUMP("root_lock uid:%d, euid:%d\n", static_cast<int>(getuid()), static_cast<int>(geteuid()));
    if (g_qor_log_level >= 7)
        print_bt();
}

void qor_root_unlock() {
    // Read once, so the has_lock value in the log is the one that decides the unlock below.
    int initialised = g_qor_initialised.load();
    QOR_DUMP("root_unlock uid:%d, euid:%d has_lock:%d\n", static_cast<int>(getuid()),
             static_cast<int>(geteuid()), initialised);
    if (g_qor_log_level >= 7)
        print_bt();
    if (initialised)
        qor_mutex_unlock(&g_qor_root_mutex);
}

int print_bt() {
    return log_bt(8);
}
int qor_print_bt() {
    return log_bt(5);
}

int qor_thread_create(qor_thread_t *slot, qor_thread_proc_t proc, void *arg) {
    // Stands in when the caller passes no slot; the handle is then lost on return, so such a
    // thread cannot be joined through this API.
    qor_thread_t local = kNoThread;
    // pthread_create stores the id before the thread runs, so a thread that
    // clears its slot at once can never have its 0 overwritten by a late store.
    qor_thread_t *target = slot ? slot : &local;
    int rc = pthread_create(target, nullptr, proc, arg);
    // A failed pthread_create leaves the target undefined, so it is reset to the "no thread"
    // value.
    if (rc != 0)
        qor_thread_clear_slot(target);
    return rc;
}

void qor_thread_exit(void *result) {
    pthread_exit(result);
}

int qor_thread_join(qor_thread_t handle, void *, void **result) {
    return pthread_join(handle, result);
}

bool qor_thread_is_valid(qor_thread_t handle) {
    return handle != kNoThread && handle != kBadThread;
}

qor_thread_t qor_thread_load_slot(const qor_thread_t *slot) {
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

void qor_thread_clear_slot(qor_thread_t *slot) {
    __atomic_store_n(slot, kNoThread, __ATOMIC_RELEASE);
}

int qor_thread_join_ex(qor_thread_t *slot, uint32_t ms, void **result) {
    if (!slot)
        return 0;
    qor_thread_t handle = qor_thread_load_slot(slot);
    if (!qor_thread_is_valid(handle))
        return 0;
    // Zero, UINT32_MAX or a wanted result means a blocking join, because a thread's result can
    // only be had from pthread_join; ms is then ignored.
    if (ms == 0 || ms == UINT32_MAX || result)
        return pthread_join(handle, result);
    // The wait goes in steps of 100 ms, so ms is rounded up: 250 gives three sleeps, 300 ms,
    // unless the slot is cleared sooner.
    uint32_t waited = 0;
    while (qor_thread_is_valid(qor_thread_load_slot(slot)) && waited < ms) {
        usleep(100 * 1000);
        waited += 100;
    }
    handle = qor_thread_load_slot(slot);
    if (qor_thread_is_valid(handle)) {
        QOR_WARN("thread is still valid: %p\n", reinterpret_cast<void *>(handle));
        return -1;
    }
    return 0;
}

// Slots are waited for one after another, each with its own ms, so 4 stuck threads at 1000 ms take
// about 4 seconds.
int qor_thread_join_all(uint32_t count, qor_thread_t *slots, void *, uint32_t ms) {
    if (!slots)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        qor_thread_join_ex(&slots[i], ms, nullptr);
    return 0;
}

void qor_thread_detach(qor_thread_t *slot) {
    if (!slot || !qor_thread_is_valid(qor_thread_load_slot(slot)))
        return;
    pthread_detach(qor_thread_load_slot(slot));
    qor_thread_clear_slot(slot);
}

// A cancelled thread clears its slot only from a cleanup handler; otherwise the
// wait ends after 1000 ms with the warning and -1, and the slot keeps the
// handle, so the caller can still join the thread.
int qor_thread_cancel(qor_thread_t *slot) {
    if (!slot)
        return 0;
    qor_thread_t handle = qor_thread_load_slot(slot);
    if (!qor_thread_is_valid(handle))
        return 0;
    pthread_cancel(handle);
    return qor_thread_join_ex(slot, 1000, nullptr);
}

qor_thread_t qor_thread_self() {
    return pthread_self();
}
