/*
 * Implements events and counting semaphores, with waits for one, any or all of a set of objects. A
 * wait links a record to each object's waiter list, tries to take the object, and sleeps if it
 * can't. Setting an event or releasing a semaphore changes the state and raises the wake flag of
 * each linked record; being woken grants nothing, so the waiter must try again. Linked records
 * hold a reference, which keeps an object alive until the wait has unlinked. An object's mutex is
 * always taken before a sleeper's.
 */
#include "qor_event.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <vector>

#include <poll.h>

#include "qor_debug.h"

// One wait call's entry for one object. It sits on the object's waiter list and
// on the call's own list, and points at the mutex, condition and wake flag the
// call sleeps on (its own in wait-all, the call's shared ones in wait-any).
struct qor_waiter {
    // Links in the object's list, changed only under that object's mutex.
    qor_waiter *obj_next = nullptr;
    qor_waiter *obj_prev = nullptr;
    qor_waiter *call_next = nullptr;
    qor_waiter *call_prev = nullptr;
    qor_event *obj = nullptr;
    pthread_mutex_t *m = nullptr;
    pthread_cond_t *c = nullptr;
    // Guarded by the mutex that m points at.
    int *woken = nullptr;
};

namespace {

// Mutex, condition and wake flag that a wait sleeps on. The condition runs on
// the monotonic clock so that a change of the wall clock does not stretch waits.
struct Sleeper {
    pthread_mutex_t m;
    pthread_cond_t c;
    int woken = 0;
    Sleeper() {
        pthread_mutex_init(&m, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&c, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~Sleeper() {
        pthread_cond_destroy(&c);
        pthread_mutex_destroy(&m);
    }
    // An initialised pthread mutex or condition must not be copied, and waiter records hold
    // addresses inside this object.
    Sleeper(const Sleeper &) = delete;
    Sleeper &operator=(const Sleeper &) = delete;
};

qor_event *make_object(int32_t kind) {
    auto *ev = new (std::nothrow) qor_event();
    if (!ev)
        return nullptr;
    // This first reference belongs to the creator and is dropped by qor_event_close.
    ev->refcount = 1;
    ev->kind = kind;
    ev->waiters = nullptr;
    pthread_mutex_init(&ev->mutex, nullptr);
    ev->select_thread = 0;
    ev->socket = -1;
    ev->stop = 0;
    return ev;
}

// Caller holds ev->mutex; each waiter's mutex is taken after it (lock order).
void wake_waiters(qor_event *ev) {
    // Wakes every waiter even if only one can succeed; the others find nothing to take and sleep
    // again.
    for (qor_waiter *w = ev->waiters; w; w = w->obj_next) {
        pthread_mutex_lock(w->m);
        *w->woken = 1;
        pthread_cond_signal(w->c);
        pthread_mutex_unlock(w->m);
    }
}

// Tests and consumes under one lock, so a single set of an auto-reset event satisfies at most one
// waiter. A manual-reset event stays signalled.
bool try_take(qor_event *ev) {
    pthread_mutex_lock(&ev->mutex);
    bool taken = false;
    if (ev->kind == QOR_EVENT_KIND_SEMAPHORE) {
        if (ev->count > 0) {
            --ev->count;
            taken = true;
        }
    } else if (ev->signalled) {
        if (!ev->manual_reset)
            ev->signalled = 0;
        taken = true;
    }
    pthread_mutex_unlock(&ev->mutex);
    return taken;
}

void link_waiter(qor_waiter *w) {
    qor_event *ev = w->obj;
    pthread_mutex_lock(&ev->mutex);
    // Keeps the object alive if another thread closes its own reference during the wait.
    ++ev->refcount;
    w->obj_next = ev->waiters;
    if (ev->waiters)
        ev->waiters->obj_prev = w;
    ev->waiters = w;
    pthread_mutex_unlock(&ev->mutex);
}

void unlink_waiter(qor_waiter *w) {
    qor_event *ev = w->obj;
    pthread_mutex_lock(&ev->mutex);
    if (w->obj_prev)
        w->obj_prev->obj_next = w->obj_next;
    else
        ev->waiters = w->obj_next;
    if (w->obj_next)
        w->obj_next->obj_prev = w->obj_prev;
    w->obj_next = w->obj_prev = nullptr;
    pthread_mutex_unlock(&ev->mutex);
    // Comes after the unlock because closing locks the same mutex, and this may be the last
    // reference, which deletes the object.
    qor_event_close(ev);
}

// Sleeps until woken or the deadline; QOR_WAIT_TIMEOUT, QOR_WAIT_FAILED or 0.
int sleep_until_woken(Sleeper *s, const timespec *deadline) {
    int result = 0;
    pthread_mutex_lock(&s->m);
    // Condition waits can return without a signal, so only the flag ends the loop normally.
    while (!s->woken) {
        int rc = deadline ? pthread_cond_timedwait(&s->c, &s->m, deadline) : pthread_cond_wait(&s->c, &s->m);
        if (rc == ETIMEDOUT) {
            result = QOR_WAIT_TIMEOUT;
            break;
        }
        if (rc != 0) {
            result = QOR_WAIT_FAILED;
            break;
        }
    }
    pthread_mutex_unlock(&s->m);
    return result;
}

// The wake flag is cleared before each test, so a set between the test and
// the sleep leaves it raised and the sleep returns at once.
void arm(Sleeper *s) {
    pthread_mutex_lock(&s->m);
    s->woken = 0;
    pthread_mutex_unlock(&s->m);
}

int take_one(Sleeper *s, qor_event *ev, const timespec *deadline) {
    for (;;) {
        arm(s);
        if (try_take(ev))
            return 0;
        int rc = sleep_until_woken(s, deadline);
        // One last try, so that a signal arriving just as the deadline passes is not reported as a
        // timeout.
        if (rc == QOR_WAIT_TIMEOUT)
            return try_take(ev) ? 0 : QOR_WAIT_TIMEOUT;
        if (rc != 0)
            return rc;
    }
}

int take_any(Sleeper *s, uint32_t count, qor_event *const *objects, const timespec *deadline) {
    for (;;) {
        arm(s);
        // The lowest index that can be taken wins and becomes the result; the other objects are
        // left untouched.
        for (uint32_t i = 0; i < count; ++i)
            if (try_take(objects[i]))
                return static_cast<int>(i);
        int rc = sleep_until_woken(s, deadline);
        if (rc == QOR_WAIT_TIMEOUT) {
            for (uint32_t i = 0; i < count; ++i)
                if (try_take(objects[i]))
                    return static_cast<int>(i);
            return QOR_WAIT_TIMEOUT;
        }
        if (rc != 0)
            return rc;
    }
}

int wait_linked(uint32_t count, qor_event *const *objects, int wait_all, uint32_t ms) {
    timespec deadline{};
    // The deadline is absolute and computed once, so repeated sleeps and all objects of a wait-all
    // share one time limit. With ms 0 it has already passed, which makes the call a poll.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // 1500 ms added at 0.7 s into a second gives 1200000000 ns, which becomes one more second and
    // 200000000 ns, as tv_nsec must stay below a second.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    const timespec *limit = ms == QOR_INFINITE ? nullptr : &deadline;

    Sleeper shared;
    std::vector<Sleeper> own(wait_all ? count : 0);
    // Both vectors have their full size before the first link. Objects keep pointers into them, so
    // they must not reallocate, and a bad_alloc here leaves nothing linked.
    std::vector<qor_waiter> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        qor_waiter &w = records[i];
        Sleeper &s = wait_all ? own[i] : shared;
        w.obj = objects[i];
        w.m = &s.m;
        w.c = &s.c;
        w.woken = &s.woken;
        if (i > 0) {
            w.call_prev = &records[i - 1];
            records[i - 1].call_next = &w;
        }
        link_waiter(&w);
    }
    int result = 0;
    if (wait_all) {
        for (uint32_t i = 0; i < count && result == 0; ++i)
            result = take_one(&own[i], objects[i], limit);
    } else {
        result = take_any(&shared, count, objects, limit);
    }
    // Must run before the records and sleepers are destroyed. Wakers walk the list under the
    // object's mutex, which unlinking also takes, so none can still be using a record afterwards.
    for (qor_waiter &w : records)
        unlink_waiter(&w);
    return result;
}

}  // namespace

qor_event *qor_event_create(void *, int manual_reset, int initial_state, const char *) {
    qor_event *ev = make_object(QOR_EVENT_KIND_EVENT);
    if (!ev)
        return nullptr;
    ev->manual_reset = manual_reset ? 1 : 0;
    ev->signalled = initial_state ? 1 : 0;
    return ev;
}

qor_event *qor_semaphore_create(void *, int32_t initial_count, int32_t maximum) {
    qor_event *sem = make_object(QOR_EVENT_KIND_SEMAPHORE);
    if (!sem)
        return nullptr;
    sem->count = initial_count;
    sem->maximum = maximum;
    return sem;
}

int qor_event_set(qor_event *ev) {
    if (!ev)
        return 0;
    pthread_mutex_lock(&ev->mutex);
    ev->signalled = 1;
    // The state changes before the wake, so a waiter that retries sees it.
    wake_waiters(ev);
    pthread_mutex_unlock(&ev->mutex);
    return 1;
}

int qor_event_reset(qor_event *ev) {
    if (!ev)
        return 0;
    pthread_mutex_lock(&ev->mutex);
    ev->signalled = 0;
    pthread_mutex_unlock(&ev->mutex);
    return 1;
}

int qor_semaphore_release(qor_event *sem, int32_t n, int32_t *previous) {
    // A release below 1 would take units without a wait.
    if (!sem || n < 1)
        return 0;
    pthread_mutex_lock(&sem->mutex);
    if (previous)
        *previous = sem->count;
    // The sum is 64-bit to avoid overflow, then capped: count 3 plus 5 with maximum 6 stores 6.
    int64_t next = static_cast<int64_t>(sem->count) + n;
    sem->count = static_cast<int32_t>(next < sem->maximum ? next : sem->maximum);
    wake_waiters(sem);
    pthread_mutex_unlock(&sem->mutex);
    return 1;
}

int qor_wait_for_multiple(uint32_t count, qor_event *const *objects, int wait_all, uint32_t ms) {
    // No objects: a wait-any would sleep forever with nothing to wake it.
    if (!objects || count == 0 || count > QOR_MAXIMUM_WAIT_OBJECTS)
        return QOR_WAIT_FAILED;
    // A null entry fails the whole call before anything is linked or taken.
    for (uint32_t i = 0; i < count; ++i)
        if (!objects[i])
            return QOR_WAIT_FAILED;
    try {
        return wait_linked(count, objects, wait_all, ms);
    } catch (const std::bad_alloc &) {
        QOR_ERROR("qor_wait_for_multiple: out of memory\n");
        return QOR_WAIT_FAILED;
    }
}

int qor_wait_for_single(qor_event *object, uint32_t ms) {
    // With one object, wait-all returns 0 on success, the same value as index 0 from a wait-any.
    return qor_wait_for_multiple(1, &object, 1, ms);
}

void qor_event_close(qor_event *object) {
    if (!object)
        return;
    pthread_mutex_lock(&object->mutex);
    // Decided under the mutex so that only one closer sees the count reach zero; the teardown
    // follows after unlocking, since a held mutex must not be destroyed.
    bool last = --object->refcount <= 0;
    pthread_mutex_unlock(&object->mutex);
    if (!last)
        return;
    object->stop = 1;
    if (qor_thread_is_valid(qor_thread_load_slot(&object->select_thread)))
        qor_thread_join_ex(&object->select_thread, 1500, nullptr);
    pthread_mutex_destroy(&object->mutex);
    delete object;
}
