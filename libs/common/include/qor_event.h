// Waitable events and counting semaphores with Windows-style semantics over
// POSIX mutexes and condition variables: auto- or manual-reset events, a
// semaphore with a maximum, and waits for one, any or all of up to 1024
// objects with a millisecond time-out. A wait holds a reference on each
// object, so an object closed by its owner outlives the waits on it. An
// optional select thread sets an event whenever a socket becomes readable.
//
// Lock order: an object's mutex before a waiter record's mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "qor_thread.h"

constexpr int QOR_WAIT_OBJECT_0 = 0;
constexpr int QOR_WAIT_TIMEOUT = 258;
constexpr int QOR_WAIT_FAILED = -1;
constexpr uint32_t QOR_INFINITE = 0xFFFFFFFFu;
constexpr uint32_t QOR_MAXIMUM_WAIT_OBJECTS = 1024;

enum qor_event_kind_t { QOR_EVENT_KIND_EVENT = 0, QOR_EVENT_KIND_SEMAPHORE = 1 };

struct qor_waiter;

struct qor_event {
    int32_t refcount;
    int32_t kind;
    qor_waiter *waiters;  // head of the waiter list, under mutex
    pthread_mutex_t mutex;
    int32_t signalled;
    int32_t manual_reset;
    int32_t count;
    int32_t maximum;
    qor_thread_t select_thread;
    std::atomic<int32_t> socket;
    std::atomic<int32_t> stop;
};
typedef qor_event qor_event_t;

// Attributes and name are ignored. Null when memory is short.
[[nodiscard]] qor_event *qor_event_create(void *attributes, int manual_reset, int initial_state,
                                          const char *name);
[[nodiscard]] qor_event *qor_semaphore_create(void *attributes, int32_t initial_count, int32_t maximum);
int qor_event_set(qor_event *ev);
int qor_event_reset(qor_event *ev);
int qor_semaphore_release(qor_event *sem, int32_t n, int32_t *previous);
// 0 (or the index taken, wait-any), QOR_WAIT_TIMEOUT or QOR_WAIT_FAILED.
int qor_wait_for_multiple(uint32_t count, qor_event *const *objects, int wait_all, uint32_t ms);
int qor_wait_for_single(qor_event *object, uint32_t ms);
void qor_event_close(qor_event *object);

// Select thread: sets the event whenever the socket is readable.
int WSAEventSelect(int socket, qor_event *ev);
void qor_event_select_stop(qor_event *ev);
void *qor_event_start_select(void *ev);
