// Log lines straight to standard error when it is a terminal nobody reads
// that still has a little room: poll says it takes more, and a blocking write
// of a page would wait for ever. Each case runs in a child with standard error
// on such a pseudo-terminal; the child is killed when it does not end.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_debug.h"
#include "qor_test_child.h"

namespace {

int s_master = -1;  // the child's pseudo-terminal, never read

long long MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
        .count();
}

// Points standard error at a pseudo-terminal that is never read, filled but
// for a little room; the terminal's reading end stays open in *master.
std::string NearlyFullTerminalOnStderr(int *master) {
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
        return std::string("no pseudo-terminal: ") + strerror(errno);
    const char *name = ptsname(*master);
    const int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    const int fill = name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK) : -1;
    if (slave < 0 || fill < 0)
        return std::string("cannot open the terminal: ") + strerror(errno);
    const std::string page(4096, 'x');
    while (write(fill, page.data(), page.size()) > 0) {
    }
    close(fill);
    char chunk[2048];
    if (fcntl(*master, F_SETFL, O_NONBLOCK) != 0 || read(*master, chunk, sizeof chunk) <= 0)
        return "cannot make room on the terminal";
    // Asked every few milliseconds: a pseudo-terminal does not always wake a
    // writer's poll when its reader makes room.
    const bool room = qortest::PollUntil(
        5000,
        [slave] {
            struct pollfd p = {slave, POLLOUT, 0};
            return poll(&p, 1, 0) == 1;
        },
        5);
    if (!room)
        return "the terminal never said it takes more";
    if (dup2(slave, STDERR_FILENO) < 0)
        return "dup2 failed";
    close(slave);
    return std::string();
}

// Runs body in a child: "" when it passed, else what went wrong.
std::string RunInChild(const std::function<std::string()> &body) {
    return qortest::RunInChild([&] {
        const std::string err = body();
        // The terminal hung up first: the last close of a terminal with
        // output pending would wait for it.
        close(s_master);
        return err;
    });
}

const std::string kLine(3000, 'y');

// The first line that does not fit waits its bound (about a second), then is
// dropped and counted; later lines wait for nothing while the terminal stays
// as it is.
TEST(StderrTerminal, ANearlyFullTerminalCostsOneBoundThenNone) {
    EXPECT_EQ(RunInChild([] {
                  const std::string why = NearlyFullTerminalOnStderr(&s_master);
                  if (!why.empty())
                      return why;
                  const auto t = std::chrono::steady_clock::now();
                  for (int i = 0; i < 6; ++i)
                      qor_debug_print_now(__LINE__, "%s\n", kLine.c_str());
                  const long long ms = MsSince(t);
                  if (ms > 2500)
                      return "six lines took " + std::to_string(ms) + " ms";
                  if (qor_debug_dropped_lines() == 0)
                      return std::string("no line was counted as dropped");
                  return std::string();
              }),
              "");
}

// Once the stop is taken no line waits for room at all.
TEST(StderrTerminal, AfterTheStopNoLineWaits) {
    EXPECT_EQ(RunInChild([] {
                  const std::string why = NearlyFullTerminalOnStderr(&s_master);
                  if (!why.empty())
                      return why;
                  qor_stderr_wait_no_more();
                  const auto t = std::chrono::steady_clock::now();
                  for (int i = 0; i < 5; ++i)
                      qor_debug_print_now(__LINE__, "%s\n", kLine.c_str());
                  const long long ms = MsSince(t);
                  return ms > 500 ? "five lines took " + std::to_string(ms) + " ms" : std::string();
              }),
              "");
}

}  // namespace
