// Default-browser sign-in relay of the Linux client: response file, inotify
// watch and watcher thread. Narrow form: changes of the response file are
// logged only; nothing is relayed to the service yet.
#include "QorClientLinux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "QorDefaultBrowserLinux.h"
#include "qor_debug.h"
#include "qor_fs.h"

bool CQorDefaultBrowserLinux::Launch(const char *url)
{
    m_csLastUrl = url ? url : "";
    QOR_INFO("CQorDefaultBrowserLinux::Launch - default browser sign-in is not available yet.\n");
    return false;
}

int CQorClientLinux::initDefaultBrowser()
{
    const char *home = getenv("HOME");
    if (!home || !*home) {
        QOR_ERROR("initDefaultBrowser - HOME is not set.\n");
        return -1;
    }
    CString dir;
    dir.Format("%s/Vq_HTML/defaultbrowser", home);
    if (!qor_dir_exists(dir) && qor_dir_create_tree(dir) != 0) {
        QOR_ERROR("initDefaultBrowser - cannot create %s.\n", (const char *)dir);
        return -1;
    }
    CString path;
    path.Format("%s/resp.html", (const char *)dir);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        QOR_ERROR("initDefaultBrowser - cannot create %s.\n", (const char *)path);
        return -1;
    }
    close(fd);
    m_csBrowserRespPath = path;

    if (m_nInotifyFd < 0) {
        m_nInotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_nInotifyFd < 0) {
            QOR_ERROR("initDefaultBrowser - inotify_init failed.\n");
            return -1;
        }
    }
    if (m_nInotifyWatch < 0) {
        m_nInotifyWatch = inotify_add_watch(m_nInotifyFd, path, IN_CLOSE_WRITE | IN_DELETE_SELF);
        if (m_nInotifyWatch < 0) {
            QOR_ERROR("initDefaultBrowser - inotify_add_watch failed.\n");
            return -1;
        }
    }
    if (!qor_thread_is_valid(qor_thread_load_slot(&m_browserWatchThread))) {
        if (qor_thread_create(&m_browserWatchThread, &CQorClientLinux::defaultBrowserCallBack, this) != 0) {
            QOR_ERROR("initDefaultBrowser - cannot start the response watcher.\n");
            return -1;
        }
    }
    if (!IsGuiConnected() && !m_pBrowser)
        m_pBrowser = new CQorDefaultBrowserLinux();
    return 0;
}

// Runs on the default-browser watcher thread; holds no lock.
void *CQorClientLinux::defaultBrowserCallBack(void *arg)
{
    CQorClientLinux *client = static_cast<CQorClientLinux *>(arg);
    alignas(struct inotify_event) char events[4096];
    while (client && !client->m_bBrowserWatchStop.load()) {
        int fd = client->m_nInotifyFd;
        if (fd < 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, 1000);
        if (rc <= 0)
            continue;
        ssize_t n = read(fd, events, sizeof(events));
        if (n <= 0)
            continue;
        QOR_DEBUG("defaultBrowserCallBack - response file changed; not relayed yet.\n");
    }
    if (client)
        qor_thread_clear_slot(&client->m_browserWatchThread);
    return nullptr;
}
