// The client's log collection entry and the sign-out check of the login user.
// collectDebugLog runs on the parser's thread (inside the parser lock, client
// mutex released); the script itself runs on the log-collection thread of
// QorClientLinuxRelay.cpp. The sign-out check reads the login records and runs
// loginctl with an argument vector on the caller's thread, holding no lock.
#include "QorClientLinux.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include "qor_debug.h"
#include "qor_sys.h"

namespace {

const char kUtmpPath[] = "/var/run/utmp";
const char kLoginctlPath[] = "/bin/loginctl";

// The record's user field (not always NUL-terminated) equals user, ignoring case.
bool SameUser(const struct utmp &record, const char *user, size_t length) {
    const size_t have = strnlen(record.ut_user, sizeof(record.ut_user));
    return have == length && strncasecmp(record.ut_user, user, length) == 0;
}

// A live record of the user in the login records file; a missing or
// unreadable file counts as no record.
bool UserInLoginRecords(const char *path, const char *user) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        QOR_DEBUG("IsMyUserSignout - cannot open the login records: %s\n", strerror(errno));
        return false;
    }
    const size_t length = strlen(user);
    struct utmp record;
    bool found = false;
    for (;;) {
        const ssize_t n = read(fd, &record, sizeof(record));
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof(record)))
            break;  // end of file, an error or a cut last record
        if (record.ut_pid != 0 && record.ut_type != DEAD_PROCESS && SameUser(record, user, length)) {
            found = true;
            break;
        }
    }
    close(fd);
    return found;
}

bool IsActiveLine(std::string line) {
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return strcasecmp(line.c_str(), "State=active") == 0;
}

// Reads the program's output to its end and reaps it: whether a line said
// the user is active.
bool ReadActiveState(int fd, pid_t child) {
    bool active = false;
    FILE *out = fdopen(fd, "r");
    if (out) {
        char *line = nullptr;
        size_t size = 0;
        while (getline(&line, &size, out) >= 0)
            active = active || IsActiveLine(line);
        free(line);
        fclose(out);
    } else {
        close(fd);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return active;
}

}  // namespace

bool CQorClientLinux::collectDebugLog(const char *archivePath) {
    SetLogArchivePath(archivePath);
    return StartCollectDebugProc();
}

bool CQorClientLinux::IsMyUserSignout() {
    return qor_user_signed_out(m_csLoginUser.GetString(), kUtmpPath, kLoginctlPath);
}

bool qor_user_signed_out(const char *user, const char *utmpPath, const char *loginctlPath) {
    if (!user || !*user)
        return false;
    if (UserInLoginRecords(utmpPath, user))
        return false;
    pid_t child = -1;
    const char *argv[] = {loginctlPath, "show-user", user, nullptr};
    const int fd = qor_sys_spawn_reader(argv, &child);
    if (fd < 0) {
        QOR_ERROR("Cannot run user check command.\n");
        return false;
    }
    if (ReadActiveState(fd, child))
        return false;
    QOR_INFO("Cannot find active login user %s.\n", user);
    return true;
}
