// Who may send on the command-line queue: a live process of the agent's user,
// or a sender that has ended before the agent read its request (a command
// line that does not wait for an answer); not another user's live process,
// nor a sender outside the agent's pid namespace.
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorClientLinux.h"

namespace {

// A child that waits until killed, run as `uid` (when that differs from ours).
pid_t Waiting(uid_t uid) {
    pid_t pid = fork();
    if (pid == 0) {
        if (uid != getuid() && setresuid(uid, uid, uid) != 0)
            _exit(1);
        pause();
        _exit(0);
    }
    return pid;
}

void End(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(QueueSender, LiveOwnUserAdmitted) {
    pid_t child = Waiting(getuid());
    ASSERT_GT(child, 0);
    EXPECT_TRUE(qor_queue_sender_admitted(child, getuid()));
    EXPECT_FALSE(qor_queue_sender_admitted(child, getuid() + 1));
    End(child);
}

TEST(QueueSender, EndedSenderAdmitted) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(qor_queue_sender_admitted(child, getuid()));
}

TEST(QueueSender, OtherUsersLiveProcessRefused) {
    if (getuid() != 0) {
        // Not root: pid 1 runs as root, another user then.
        EXPECT_FALSE(qor_queue_sender_admitted(1, getuid()));
        return;
    }
    pid_t child = Waiting(65534);
    ASSERT_GT(child, 0);
    // The child's uid is set after the fork: wait until it shows.
    for (int i = 0; i < 5000 && !qor_queue_sender_admitted(child, 65534); ++i)
        usleep(1000);
    ASSERT_TRUE(qor_queue_sender_admitted(child, 65534)) << "the child did not become uid 65534";
    EXPECT_FALSE(qor_queue_sender_admitted(child, getuid()));
    End(child);
}

TEST(QueueSender, NoPidRefused) {
    EXPECT_FALSE(qor_queue_sender_admitted(0, getuid()));
    EXPECT_FALSE(qor_queue_sender_admitted(-1, getuid()));
}

}  // namespace
