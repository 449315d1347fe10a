/*
 * Runs the agent's life cycle and decides which accounts it deals with. initInstance makes the
 * stop event and the client, then Start launches the client's command processing and socket
 * monitor and blocks the main thread on that event. Terminate, called from the signal thread, only
 * sets the event; Start then wakes, restores the proxy and removes the message queue. The free
 * functions below keep an in-memory list of excluded users, filled from a text file, and check
 * uids and the login account. The list has no lock.
 */
#include "QorMSAgent.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "QorClientLinux.h"
#include "QorUserName.h"
#include "qor_debug.h"
#include "qor_event.h"
#include "qor_linux.h"
#include "qor_sys.h"

std::atomic<CQorMSAgent *> g_pQorMSAgent{nullptr};

// Asked by the connect-with-timeout routine and the client's set-up: a stop
// cuts them short.
bool is_disconnect_received() {
    return qor_agent_stop_taken();
}

CQorMSAgent::CQorMSAgent() : m_pClient(nullptr), m_hStopEvent(nullptr) {}

CQorMSAgent::~CQorMSAgent() {
    delete m_pClient;
    m_pClient = nullptr;
    // The exchange empties the member before the event is closed, so a later load sees null
    // instead of a closed handle.
    qor_event *ev = m_hStopEvent.exchange(nullptr);
    if (ev)
        qor_event_close(ev);
}

bool CQorMSAgent::initInstance() {
    // Created before the client, whose set-up may take time, so that a stop arriving meanwhile has
    // an event to set.
    qor_event *ev = qor_event_create(nullptr, 0, 0, nullptr);
    if (!ev) {
        QOR_ERROR("CQorMSAgent::initInstance - failed to create VqA event\n");
        return false;
    }
    m_hStopEvent.store(ev);
    if (!m_pClient)
        m_pClient = new CQorClientLinux();
    bool ok = m_pClient->InitClientLinuxInstance();
    // Runs even when the client's set-up failed, since ok is only returned afterwards.
    RestrictLogFilePermissions();
    return ok;
}

void CQorMSAgent::Start() {
    // A stop that is already recorded skips the launch but not the clean-up below.
    if (m_pClient && !qor_agent_stop_taken()) {
        m_pClient->StartVqiCommandProc(this);
        QOR_INFO("CQorMSAgent::Start - VqiCommandProc started.\n");
        m_pClient->StartSocketMonitor();
        QOR_INFO("CQorMSAgent::Start - SocketMonitor started.\n");
    }
    // Without an event there is nothing to wait for, and Start goes straight to the clean-up.
    qor_event *ev = m_hStopEvent.load();
    if (ev)
        qor_wait_for_single(ev, QOR_INFINITE);
    QOR_INFO("CQorMSAgent::Start - VqA event received. Exiting the process.\n");
    // Also for a stop taken before the client was made: the pre-tunnel proxy
    // is kept in the settings file, not in the client.
    RestoreProxy(m_pClient, 1);
    RemoveMsgQueue();
}

void CQorMSAgent::Terminate() {
    // Runs on the signal thread, maybe while main still sets the agent up, after
    // sig_handler has recorded the stop: it only wakes Start, which does the
    // rest on the main thread.
    qor_event *ev = m_hStopEvent.load();
    if (ev)
        qor_event_set(ev);
}

void CQorMSAgent::RemoveMsgQueue() {
    // The queue is removed through a client object, so one is made if initInstance never got that
    // far.
    if (!m_pClient)
        m_pClient = new CQorClientLinux();
    // Command processing is stopped before the queue it belongs with is deleted.
    m_pClient->StopVqiCommandProc();
    m_pClient->deleteMsgQueue();
}

// ---- user checks and the excluded-user list (main thread only) ----

namespace {

std::vector<std::string> &ExcludedUsers() {
    static std::vector<std::string> list;
    return list;
}

const char kTrimSet[] = " \t\n\r\f\v";

}  // namespace

// Accepts ordinary accounts: 1000 passes, while 999 and the reserved 65534 and 65535 do not.
bool qor_agent_uid_allowed(uid_t uid) {
    return uid >= 1000 && uid != 65534 && uid != 65535;
}

// Duplicates are kept, so qor_excluded_user_count counts entries, not distinct names.
void add_vqa_excluded_user(const char *name) {
    if (!name)
        return;
    ExcludedUsers().emplace_back(name);
    QOR_INFO("QorVqA: user [%s] has been added to vq_excluded_users list.\n", name);
}

bool qor_read_excluded_users_file(const char *path) {
    FILE *file = fopen(path, "r");
    if (!file) {
        char text[128];
        // Relies on the GNU strerror_r, which returns the message and may leave text unused.
        QOR_INFO("QorVqA: cannot open: %s, error: %s\n", path, strerror_r(errno, text, sizeof(text)));
        return false;
    }
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = fgetc(file)) != EOF && c != '\n')
            line.push_back((char)c);
        // Set before the line is examined, so a last line without a newline is still handled, and
        // each continue below ends the loop at end of file.
        more = c != EOF;
        size_t first = line.find_first_not_of(kTrimSet);
        if (first == std::string::npos)
            continue;
        size_t last = line.find_last_not_of(kTrimSet);
        std::string name = line.substr(first, last - first + 1);
        // The check follows the trimming, so an indented "# note" is a comment too. The name
        // cannot be empty here, as blank lines were skipped above.
        if (name[0] == '#')
            continue;
        add_vqa_excluded_user(name.c_str());
    }
    fclose(file);
    return true;
}

void get_vqa_excluded_users() {
    std::string path(g_qor_module_path);
    // Adds the separator only when missing, so a module path with or without a trailing slash
    // gives the same file.
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += "vq_excluded_users.txt";
    (void)qor_read_excluded_users_file(path.c_str());
}

// Matches whole names and minds case; a null name is never excluded.
bool is_vqa_excluded_user(const char *name) {
    if (!name)
        return false;
    for (const std::string &entry : ExcludedUsers())
        if (entry == name)
            return true;
    return false;
}

void qor_clear_excluded_users() {
    ExcludedUsers().clear();
}

size_t qor_excluded_user_count() {
    return ExcludedUsers().size();
}

bool get_login_user_info(CString &name, CString &comment) {
    return qor_agent_user_name(name, &comment);
}

// Needs both the exact account name and the product text somewhere in the comment, so an account
// that merely shares the name does not qualify.
bool qor_is_inventory_agent(const char *name, const char *comment) {
    return name && comment && strcmp(name, "flxrasvc") == 0 &&
           strstr(comment, "Flexera Inventory Agent") != nullptr;
}

bool is_inventory_agent_account() {
    CString name, comment;
    return get_login_user_info(name, comment) && qor_is_inventory_agent(name, comment);
}
