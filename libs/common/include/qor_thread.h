// Recursive locks, the root section and thread helpers over POSIX threads.
//
// qor_mutex_t is the only lock type of the programs and is always recursive;
// lock and unlock failures are logged and the caller goes on. The root section
// serialises the few steps run with raised privileges (the log rotation); it
// takes no lock until qor_sys_init_workdir has created its mutex.
// Lock order where two meet: the rotation mutex before the root section.
//
// Thread handles live in slots owned by the caller; 0 and -1 mean "no thread".
// A thread waited for with qor_thread_join_ex clears its own slot (through
// qor_thread_clear_slot) just before it returns. Slots are read by other
// threads without a lock, so they are read and written atomically.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

struct qor_mutex_t {
    pthread_mutex_t mutex;
    pthread_mutexattr_t attr;
};

typedef pthread_t qor_thread_t;
typedef void *(*qor_thread_proc_t)(void *);

// Mutex trace switch: with it set and a level of 6 or more, lock and unlock
// log the mutex and a short backtrace.
extern std::atomic<int> g_qor_mutex_trace;
// Set once the rotation mutex and the root-section mutex exist.
extern std::atomic<int> g_qor_initialised;
extern qor_mutex_t g_qor_root_mutex;

void qor_mutex_init(qor_mutex_t *m);
void qor_mutex_destroy(qor_mutex_t *m);
void qor_mutex_lock(qor_mutex_t *m);
void qor_mutex_unlock(qor_mutex_t *m);

// Root section: no lock while the library is not initialised.
void qor_root_lock();
void qor_root_unlock();

// Backtraces into the log at Dump: 8 and 5 frames, outermost call last.
int print_bt();
int qor_print_bt();

// Thread helpers. qor_thread_create returns the POSIX error number (0 success);
// on failure the slot holds 0.
[[nodiscard]] int qor_thread_create(qor_thread_t *slot, qor_thread_proc_t proc, void *arg);
[[noreturn]] void qor_thread_exit(void *result);
int qor_thread_join(qor_thread_t handle, void *unused, void **result);
bool qor_thread_is_valid(qor_thread_t handle);
// Joins (ms 0 or 4294967295, or a result pointer given) or waits up to ms,
// rounded up to 100 ms, for the thread to clear its slot; -1 with a warning
// when it did not. An empty or invalid slot returns 0 at once.
int qor_thread_join_ex(qor_thread_t *slot, uint32_t ms, void **result);
int qor_thread_join_all(uint32_t count, qor_thread_t *slots, void *unused, uint32_t ms);
void qor_thread_detach(qor_thread_t *slot);
// Sends a cancellation request, then qor_thread_join_ex with 1000 ms: 0 when
// the thread cleared its slot (from a cleanup handler), else -1 with the
// warning, the slot still holding the handle, which the caller must join
// before it frees what the thread uses. An empty or invalid slot returns 0.
int qor_thread_cancel(qor_thread_t *slot);
qor_thread_t qor_thread_self();

// Atomic slot access for the owner and the thread itself.
qor_thread_t qor_thread_load_slot(const qor_thread_t *slot);
void qor_thread_clear_slot(qor_thread_t *slot);
