/*
 * Hands a sign-in or sign-out request to xdg-open, either as an https URL or as the path of an
 * HTML page written first under the user's home. Both public entry points go through open(), which
 * picks the target by method, prepares the page with the folder and file helpers when one is
 * needed, and then calls qor_browser_spawn. The folder helpers pass an open directory descriptor
 * to the caller, who closes it; on failure they close what they opened and return -1. Hashing and
 * wiping of response text stand apart from this flow.
 */
#include "QorDefaultBrowserLinux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_hash.h"
#include "qor_mask.h"
#include "qor_sys.h"

namespace {

// Used both to create the folder and to build the path given to xdg-open, so the page is written
// where the browser looks for it.
const char kHtmlDir[] = "Vq_HTML";

// Opens one folder level below parentFd, creating it 0700 when missing. The
// folder must be a real directory owned by the user (a link is refused).
int OpenOwnDir(int parentFd, const char *name) {
    // EEXIST is not a failure, but it does not tell what the existing entry is; the open and the
    // fstat below decide that.
    if (mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
        QOR_ERROR("qor_browser_open_dir - cannot create %s (errno %d).\n", name, errno);
        return -1;
    }
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        QOR_ERROR("qor_browser_open_dir - %s is not a plain folder (errno %d).\n", name, errno);
        return -1;
    }
    struct stat st;
    // The check reads the opened descriptor, not the name again, so the folder examined is the one
    // returned even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        QOR_ERROR("qor_browser_open_dir - %s is not a folder of this user.\n", name);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool qor_browser_url_is_safe(const char *url) {
    if (url == nullptr || strncmp(url, "https://", 8) != 0 || url[8] == '\0')
        return false;
    // Bytes are compared as unsigned so that 0x80 and above pass; as signed char they would be
    // negative and fall under the 0x20 limit.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); *p; ++p) {
        if (*p <= 0x20 || *p == 0x7f)
            return false;
    }
    return true;
}

int qor_browser_open_dir(const char *home, const char *sub) {
    if (home == nullptr || *home == '\0') {
        QOR_ERROR("qor_browser_open_dir - HOME is not set.\n");
        return -1;
    }
    // HOME itself may be a link, as O_NOFOLLOW is left out here; the folders below it may not.
    int homeFd = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFd < 0) {
        QOR_ERROR("qor_browser_open_dir - cannot open %s (errno %d).\n", home, errno);
        return -1;
    }
    int fd = OpenOwnDir(homeFd, kHtmlDir);
    close(homeFd);
    if (fd < 0 || sub == nullptr || *sub == '\0')
        return fd;
    int subFd = OpenOwnDir(fd, sub);
    close(fd);
    return subFd;
}

int qor_browser_write_file(int dirFd, const char *name, const char *data, size_t len) {
    // Only this user's own regular file, emptied once checked.
    int fd = qor_open_own_file_at(dirFd, name, 0, true);
    if (fd < 0)
        return -1;
    // An older file may have been made with wider rights: narrow them.
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    size_t done = 0;
    // write may accept fewer bytes than asked: of 10000 bytes with 4096 taken, the next round
    // sends 5904 from data + 4096. With len 0 the file is left empty.
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // A delayed write error can surface at close, so its result decides too.
    return close(fd) == 0 ? 0 : -1;
}

int qor_browser_spawn(const char *target) {
    if (target == nullptr || *target == '\0')
        return -1;
    // Everything the children use is made before the fork (only
    // async-signal-safe calls follow it).
    char prog[] = "xdg-open";
    const std::string program = qor_sys_find_program(prog);
    if (program.empty()) {
        QOR_DEBUG("qor_browser_spawn - xdg-open not found in the absolute folders of PATH.\n");
        return -1;
    }
    char *arg = strdup(target);
    if (arg == nullptr)
        return -1;
    char *argv[] = {prog, arg, nullptr};
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        free(arg);
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        // Intermediate child: the grandchild is handed to init, so nobody
        // has to reap it. The exec error, if any, goes back through the pipe.
        pid_t grand = fork();
        if (grand == 0) {
            close(pipeFd[0]);
            // The descriptors are marked, not closed: pipeFd[1] can still carry errno if execv
            // fails, and closes by itself when execv succeeds.
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            // A session of its own detaches the program from the agent's process group and
            // terminal.
            setsid();
            execv(program.c_str(), argv);
            int err = errno;
            ssize_t w = write(pipeFd[1], &err, sizeof(err));
            (void)w;
            _exit(127);
        }
        // _exit skips the exit handlers and stdio buffers copied from the agent, which exit would
        // run and flush a second time.
        _exit(grand < 0 ? 1 : 0);
    }
    // The parent must drop its write end before reading, or the read below would never see the end
    // of the pipe.
    close(pipeFd[1]);
    free(arg);
    if (child < 0) {
        close(pipeFd[0]);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        // Blocks until the grandchild execs or exits. End of file (n 0) means execv succeeded; a
        // received errno means it failed.
        n = read(pipeFd[0], &err, sizeof(err));
    } while (n < 0 && errno == EINTR);
    close(pipeFd[0]);
    // Exit status 1 reports a failed second fork, which sends nothing through the pipe, so both
    // the status and n are needed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n > 0) {
        QOR_DEBUG("qor_browser_spawn - xdg-open not started (status %d errno %d).\n", status,
                  n > 0 ? err : 0);
        return -1;
    }
    return 0;
}

uint32_t qor_browser_resp_hash(const char *text) {
    // The table hash over the text with its NUL.
    return text == nullptr ? 0 : qor_hash_key(text, strlen(text) + 1);
}

// explicit_bzero is used because a plain memset just before the text is emptied could be optimised
// away.
void qor_browser_wipe(CString &text) {
    if (text.GetLength() > 0)
        explicit_bzero(text.GetBuffer(text.GetLength()), static_cast<size_t>(text.GetLength()));
    text.ReleaseBuffer(0);
    text.Empty();
}

// The result goes no further than the log, so the caller cannot tell whether a browser was
// started.
void CQorDefaultBrowserLinux::start(const char *method, const char *request) {
    int rc = open("start", "saml.html", method, request);
    if (rc == 0)
        QOR_DUMP("CQorDefaultBrowserLinux::start xdg-open called successfully for default browser\n");
}

void CQorDefaultBrowserLinux::logout(const char *method, const char *request) {
    int rc = open("logout", "saml_logout.html", method, request);
    QOR_DEBUG("CQorDefaultBrowserLinux::logout system ret %d\n", rc);
}

int CQorDefaultBrowserLinux::open(const char *what, const char *page, const char *method,
                                  const char *request) {
    const char *home = getenv("HOME");
    CString pagePath;
    pagePath.Format("%s/%s/%s", home ? home : "", kHtmlDir, page);
    // The request is a sign-in page (only its length is logged) or a URL, logged
    // without the user information, query and fragment that carry its tokens.
    const bool redirect = method != nullptr && strcmp(method, "REDIRECT") == 0;
    if (redirect) {
        QOR_DEBUG("CQorDefaultBrowserLinux::%s\nsamlAuthMethod %s\nsamlRequest %s\n", what, method,
                  qor_scrub_url(request).GetString());
    } else {
        QOR_DEBUG("CQorDefaultBrowserLinux::%s\nsamlAuthMethod %s\nsamlRequest (%d bytes)\n", what,
                  method ? method : "", request ? static_cast<int>(strlen(request)) : 0);
    }
    if (method == nullptr || request == nullptr)
        return -1;
    CString target;
    if (redirect) {
        if (!qor_browser_url_is_safe(request)) {
            QOR_ERROR("CQorDefaultBrowserLinux::%s https is missing\n", what);
            return -1;
        }
        target = request;
    } else if (strcmp(method, "POST") == 0) {
        int dirFd = qor_browser_open_dir(home, nullptr);
        int rc = dirFd < 0 ? -1 : qor_browser_write_file(dirFd, page, request, strlen(request));
        if (dirFd >= 0)
            close(dirFd);
        if (rc != 0) {
            QOR_ERROR("CQorDefaultBrowserLinux::%s Failed to open file %s\n", what, pagePath.GetString());
            return -1;
        }
        // The page stays on disk after this call, since xdg-open is not waited for and the browser
        // may read it later.
        target = pagePath;
    } else {
        QOR_ERROR("CQorDefaultBrowserLinux::%s unknown method %s\n", what, method);
        return -1;
    }
    if (qor_browser_spawn(target) != 0) {
        QOR_ERROR(
            "CQorDefaultBrowserLinux::%s: Failed xdg-open call for default browser: cmd = xdg-open %s\n",
            what, qor_scrub_url(target).GetString());
        return -1;
    }
    return 0;
}
