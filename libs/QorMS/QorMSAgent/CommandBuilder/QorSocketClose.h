// Closes a socket's connection and listening descriptors, each once, however
// many threads race to close it. Private to the command builder's sockets.
#pragma once

#include <atomic>

#include <unistd.h>

inline void qor_socket_close_fds(std::atomic<int> &connection, std::atomic<int> &listener) {
    const int fd = connection.exchange(-1);
    if (fd >= 0)
        close(fd);
    const int listenFd = listener.exchange(-1);
    if (listenFd >= 0)
        close(listenFd);
}
