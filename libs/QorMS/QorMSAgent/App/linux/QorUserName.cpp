/*
 * Two layers answer who a user is: the lower one queries the password database afresh at each call
 * and waits out passing errors in the calling thread, the upper one asks it for the process's real
 * uid and keeps the answer in function statics. One mutex covers both that look-up and the copying
 * of its result, so callers that arrive during a slow first look-up wait for it. A failure is not
 * kept, and the next call starts over.
 */
#include "QorUserName.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "qor_debug.h"

namespace {

constexpr int kTries = 7;
constexpr size_t kMaxBuffer = 1u << 20;

bool Transient(int rc) {
    // rc 0 is "no entry", which a rewrite of the database can give for a moment.
    return rc == 0 || rc == EINTR || rc == EAGAIN || rc == EMFILE || rc == ENFILE || rc == EIO ||
           rc == ENOMEM || rc == ENOENT || rc == ESRCH;
}

}  // namespace

bool qor_lookup_user_name(uid_t uid, CString &name, CString *comment) {
    name.Empty();
    if (comment)
        comment->Empty();
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    int rc = 0;
    useconds_t pause = 25000;
    // An ERANGE answer takes its step back from tries, so growing the buffer uses up no attempt.
    // Seven tries leave six pauses, 25 ms doubling to 800 ms, 1575 ms in total.
    for (int tries = 1;; ++tries) {
        struct passwd entry;
        struct passwd *found = nullptr;
        rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // Once the buffer has reached kMaxBuffer, ERANGE falls through to the Transient test,
        // which does not list it, and the loop ends.
        if (rc == ERANGE && buffer.size() < kMaxBuffer) {
            buffer.resize(buffer.size() * 2);
            --tries;
            continue;
        }
        if (rc == 0 && found && found->pw_name && *found->pw_name) {
            name = found->pw_name;
            if (comment)
                *comment = found->pw_gecos ? found->pw_gecos : "";
            return true;
        }
        if (!Transient(rc) || tries >= kTries)
            break;
        usleep(pause);
        pause *= 2;
    }
    QOR_ERROR("Cannot read the name of user %d: %s.\n", static_cast<int>(uid),
              rc ? strerror(rc) : "no entry");
    return false;
}

bool qor_agent_user_name(CString &name, CString *comment) {
    static std::mutex lock;
    static bool known = false;
    static CString knownName, knownComment;
    std::lock_guard<std::mutex> guard(lock);
    if (!known)
        known = qor_lookup_user_name(getuid(), knownName, &knownComment);
    name = known ? knownName : CString();
    if (comment)
        *comment = known ? knownComment : CString();
    return known;
}
