// Select thread: sets an event whenever its socket becomes readable.
#include "qor_event.h"

#include <cerrno>

#include <poll.h>

#include "qor_debug.h"

namespace {
constexpr int kMaxEintrRetries = 5;
}

// Runs on the event's select thread; holds no lock between waits.
void *qor_event_start_select(void *arg) {
    auto *ev = static_cast<qor_event *>(arg);
    QOR_DEBUG("qor_event_start_select: select thread entered\n");
    const int fd = ev->socket.load();
    int retries = 0;
    while (!ev->stop.load()) {
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, 1000);
        if (rc < 0) {
            if (errno == EINTR && retries < kMaxEintrRetries) {
                ++retries;
                QOR_DEBUG("qor_event_start_select: select(): EINTR retry %d/%d\n", retries, kMaxEintrRetries);
                continue;
            }
            QOR_ERROR("qor_event_start_select: select() failed: errno(%d)\n", errno);
            break;
        }
        // A closed descriptor would otherwise report "ready" forever.
        if (rc > 0 && (p.revents & POLLNVAL)) {
            QOR_ERROR("qor_event_start_select: select() failed: errno(%d)\n", EBADF);
            break;
        }
        retries = 0;
        if (rc > 0)
            qor_event_set(ev);
        if (ev->socket.load() != fd) {
            QOR_DEBUG("event select socket changed\n");
            break;
        }
    }
    pthread_detach(pthread_self());
    // After this store the owner may free the event: touch it no more.
    qor_thread_clear_slot(&ev->select_thread);
    QOR_DEBUG("qor_event_start_select: select thread quit\n");
    return nullptr;
}

int WSAEventSelect(int socket, qor_event *ev) {
    if (socket < 1) {
        QOR_ERROR("invalid fd %d\n", socket);
        return -1;
    }
    if (!ev) {
        QOR_ERROR("WSAEventSelect: no event\n");
        return -1;
    }
    // A running thread would clear the new thread's handle as it ends.
    qor_event_select_stop(ev);
    ev->socket = socket;
    ev->stop = 0;
    if (qor_thread_create(&ev->select_thread, qor_event_start_select, ev) != 0) {
        QOR_ERROR("qor_thread_create() failed\n");
        return -1;
    }
    return 0;
}

void qor_event_select_stop(qor_event *ev) {
    if (!ev || !qor_thread_is_valid(qor_thread_load_slot(&ev->select_thread)))
        return;
    ev->stop = 1;
    qor_thread_join_ex(&ev->select_thread, 1500, nullptr);
    QOR_DEBUG("stopped event select thread\n");
    ev->stop = 0;
    qor_thread_clear_slot(&ev->select_thread);
}
