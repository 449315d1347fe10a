// A test body run in a forked child of its own, for cases that change what is
// process-wide (standard error, the log's set-up): the child reports through a
// pipe, and one that does not end in time is killed.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qor_test_wait.h"

namespace qortest {

// Runs body in a child: "" when it returned "" and the child ended cleanly,
// else what it returned and how the child ended. A child not ended within
// timeoutMs is killed, and the answer says what was awaited.
inline std::string RunInChild(const std::function<std::string()> &body, int timeoutMs = 20000) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "pipe failed";
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string err = body();
        if (write(fds[1], err.data(), err.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return "fork failed";
    }
    // Read while it runs, so no answer waits on a full pipe.
    (void)fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    auto drain = [&] {
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
    };
    int status = 0;
    const bool ended = PollUntil(
        timeoutMs,
        [&] {
            drain();
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        5);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    drain();
    close(fds[0]);
    if (!ended)
        return "awaited the child's end for " + std::to_string(timeoutMs) + " ms: " + out;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return out + " (child status " + std::to_string(status) + ")";
    return out;
}

}  // namespace qortest
