// The start-up of QorVqA: user checks, directories, log set-up, signals and
// the argument dispatch.
#include "QorMSAgent.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "QorBaseConfiguration.h"
#include "QorRegKey.h"
#include "QorSocket.h"
#include "QorStringUtils.h"
#include "QorVqISocket.h"
#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_linux.h"
#include "qor_sanitizer.h"
#include "qor_settings_dir.h"
#include "qor_thread.h"

#if QOR_ADDRESS_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

std::atomic<int> g_qor_log_flush_run{1};

namespace {

const char kDefaultModulePath[] = "/opt/tamsk/corvane";
constexpr size_t kSettingSize = 260;
// How long main waits for the log-flush thread's last write at the end.
constexpr uint32_t kLogFlushEndMs = 10000;

pthread_t s_logFlushThread = 0;
qor_debug_thread_arg s_logFlushArg = {&g_qor_log_flush_run, &s_logFlushThread};

// An absolute setting with a trailing "/" into out; false when not absolute.
bool ReadAbsoluteDir(CQorRegKey &key, const char *name, char *out, size_t size) {
    char value[kSettingSize] = {};
    if (key.GetValue(name, value, sizeof(value)) != 0 || value[0] != '/')
        return false;
    size_t len = strlen(value);
    if (value[len - 1] != '/')
        strlcat(value, "/", sizeof(value));
    strlcpy(out, value, size);
    return true;
}

// Stands for a settings folder that is not used: nothing can be made below it.
const char kNoSettingsDir[] = "/dev/null";

// The folder of the log and the settings: the one the machine's settings name,
// made when missing and used as it is, or the user's own ~/.Corvane, held by
// descriptor once checked. False when the user's folder is not used: another
// user can write it, or it could not be made or opened.
bool OpenWorkFolder(bool redirected) {
    if (redirected) {
        if (!qor_dir_exists(g_qor_log_dir) && qor_dir_create_tree(g_qor_log_dir) != 0)
            QOR_ERROR("Failed to create directory %s\n", g_qor_log_dir);
        return true;
    }
    // By descriptor: in a home another user can write (or with HOME left at
    // another user's home) the name could be swapped for a link after a check.
    std::string why;
    const int fd = qor_settings_dir_open(g_qor_log_dir, geteuid(), &why);
    if (fd < 0) {
        QOR_ERROR("Settings folder %s is not used: %s\n", g_qor_log_dir, why.c_str());
        strlcpy(g_qor_log_dir, kNoSettingsDir, sizeof(g_qor_log_dir));
        return false;
    }
    qor_settings_dir_hold(fd, g_qor_log_dir);
    return true;
}

// Runs on the signal thread for the life of the process; holds no lock.
void *SignalWaitProc(void *arg) {
    sigset_t *set = static_cast<sigset_t *>(arg);
    for (;;) {
        int signo = 0;
        if (sigwait(set, &signo) != 0)
            continue;
        sig_handler(signo);
    }
    return nullptr;
}

}  // namespace

QorAgentCommand qor_agent_parse_command(int argc, char **argv) {
    if (argc < 2 || !argv || !argv[1])
        return QorAgentCommand::None;
    const char *arg = argv[1];
    if (strcmp(arg, "startd") == 0)
        return QorAgentCommand::StartDaemon;
    if (strcmp(arg, "start") == 0)
        return QorAgentCommand::Start;
    if (strcmp(arg, "stop") == 0)
        return QorAgentCommand::Stop;
    if (strcmp(arg, "dqueue") == 0)
        return QorAgentCommand::DeleteQueue;
    return QorAgentCommand::Unknown;
}

void qor_agent_set_module_path() {
    char exe[260] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) {
        QOR_ERROR("Failed to read executable path. Using default path: %s\n", kDefaultModulePath);
        strlcpy(exe, kDefaultModulePath, sizeof(exe));
    } else {
        exe[n] = '\0';
        char *slash = strrchr(exe, '/');
        if (slash)
            *slash = '\0';
    }
    strlcpy(g_qor_module_path, exe, sizeof(g_qor_module_path));
    strlcat(g_qor_module_path, "/", sizeof(g_qor_module_path));
}

namespace {

bool s_logRedirected = false;
bool s_serviceRedirected = false;

// Settles the folder of the log and the settings and sends standard error to
// the log file in it; false when the user's folder is not used (the lines stay
// on standard error).
bool SettleLogFolder() {
    bool &logRedirected = s_logRedirected;
    bool &serviceRedirected = s_serviceRedirected;
    {
        CQorRegKey machine(kQorRegCompany, kQorRegProduct, "Settings", true);
        logRedirected = ReadAbsoluteDir(machine, "log-path-agent", g_qor_log_dir, sizeof(g_qor_log_dir));
        if (!logRedirected) {
            const char *home = getenv("HOME");
            strlcpy(g_qor_log_dir, home ? home : "", sizeof(g_qor_log_dir));
            strlcat(g_qor_log_dir, "/.Corvane", sizeof(g_qor_log_dir));
        }
        serviceRedirected =
            ReadAbsoluteDir(machine, "log-path-service", g_qor_module_path, sizeof(g_qor_module_path));
    }
    // Without its folder the agent goes on as without settings, and its lines
    // stay on standard error with the refusal: no log file in the current folder.
    const bool used = OpenWorkFolder(logRedirected);
    qor_sys_init_workdir_at("QorVqA", g_qor_log_dir, qor_settings_dir_fd(), used ? 1 : 0);
    return used;
}

}  // namespace

void initDebugThread() {
    (void)SettleLogFolder();
    const bool logRedirected = s_logRedirected;
    const bool serviceRedirected = s_serviceRedirected;
    g_qor_log_level.store(5);
    if (qor_thread_create(&s_logFlushThread, &DebugThreadProc, &s_logFlushArg) != 0)
        return;
    CQorRegKey user(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
    int level = user.GetValueInt("DebugLevel", 0);
    if (level < 2) {
        user.SetValueInt("DebugLevel", 5);
        level = 5;
    }
    g_qor_log_level.store(level);
    if (level >= 4) {
        QOR_INFO("debug level is %d, log path is %s\n", level, g_qor_log_dir);
        if (serviceRedirected)
            QOR_INFO("QorVqS work dir is redirected to %s\n", g_qor_module_path);
        if (logRedirected)
            QOR_INFO("QorVqA work dir is redirected to %s\n", g_qor_log_dir);
    }
}

namespace {
std::atomic<bool> s_stopTaken{false};
}  // namespace

void sig_handler(int signo) {
    // Marked before the agent is looked for: a stop taken before main made the
    // agent is seen by RunAgent once it has, a later one reaches the agent.
    s_stopTaken.store(true);
    // Seen by an agent that starts now: it waits for this one's end.
    qor_agent_mark_ending();
    // The stop ends within its bound whatever standard error is: no line of
    // it waits for room there.
    qor_stderr_wait_no_more();
    QOR_DEBUG("Receive signal %d.\n", signo);
    QOR_INFO("Receive signal to terminate.\n");
    CQorMSAgent *agent = g_pQorMSAgent.load();
    if (agent)
        agent->Terminate();
}

bool qor_agent_stop_taken() {
    return s_stopTaken.load();
}

bool qor_agent_start_signal_thread() {
    static sigset_t set;
    sigemptyset(&set);
    // INT and QUIT end the agent as TERM does, so the queue is removed.
    for (int signo : std::array<int, 4>{SIGHUP, SIGTERM, SIGINT, SIGQUIT})
        sigaddset(&set, signo);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    static qor_thread_t thread = 0;
    return qor_thread_create(&thread, &SignalWaitProc, &set) == 0;
}

bool qor_agent_fill_home() {
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return true;
    char dir[4096];
    if (qor_get_home_dir(dir, sizeof(dir)) != 0 || dir[0] != '/') {
        QOR_ERROR(
            "QorVqA main: HOME is not set and user %d has no home folder in the password database; "
            "not starting.\n",
            (int)getuid());
        return false;
    }
    return setenv("HOME", dir, 1) == 0;
}

bool qor_agent_other_running(const char *login, std::string *said) {
    // An ending agent holds the port until it has removed its queue and put
    // the proxy back: its end is waited for, then this one serves. An agent
    // that stays past the wait is one that runs.
    constexpr uint64_t kEndingWaitMs = 10000;
    constexpr int kStepMs = 50;
    const uint64_t until = qor_get_monotonic_ms() + kEndingWaitMs;
    QorAgentPeer other = qor_agent_peer(QOR_VQI_PORT);
    if (other.state == QorAgentPeerState::kEnding && other.pid > 0)
        QOR_INFO("QorVqA main: the agent of user %s is ending (pid %d); this one waits for its end.\n", login,
                 (int)other.pid);
    else if (other.state == QorAgentPeerState::kEnding)
        QOR_INFO(
            "QorVqA main: the listener of user %s on 127.0.0.1:%d outlives its process's main thread; "
            "this one waits for its end.\n",
            login, QOR_VQI_PORT);
    // Its threads end one by one as it exits, the named one maybe first: an
    // agent seen ending stays so until the port is let go.
    const bool sawEnding = other.state == QorAgentPeerState::kEnding;
    auto waiting = [&] { return sawEnding && other.state != QorAgentPeerState::kNone; };
    while (waiting() && qor_get_monotonic_ms() < until) {
        usleep(kStepMs * 1000);
        other = qor_agent_peer(QOR_VQI_PORT);
    }
    if (other.state == QorAgentPeerState::kNone)
        return false;
    char pid[32] = "pid unknown";
    if (other.pid > 0)
        snprintf(pid, sizeof(pid), "pid %d", (int)other.pid);
    char line[512];
    snprintf(line, sizeof(line),
             "QorVqA main: the agent of user %s already runs (%s, serving 127.0.0.1:%d); this one ends.\n",
             login, pid, QOR_VQI_PORT);
    QOR_ERROR("%s", line);
    if (said)
        *said = line;
    return true;
}

namespace {

// Makes the agent, sets it up and runs it; false when the set-up failed.
bool RunAgent(bool foreground) {
    QOR_INFO("################### main - QorVqA started. pid = %d. ##################\n", (int)getpid());
    if (foreground) {
        QOR_INFO("QorVqS module path is %s\n", g_qor_module_path);
        QOR_INFO("QorVqA log path is %s\n", g_qor_log_dir);
    }
    // A rewrite killed half-way leaves its temporary, saved credential included.
    (void)qor_reg_remove_stale_temporaries();
    CQorMSAgent *agent = new CQorMSAgent();
    g_pQorMSAgent.store(agent);
    // A stop taken until here skips the set-up; one taken during it cuts the
    // set-up short. Either way the agent ends as when stopped later, without
    // starting its threads.
    const bool ready = qor_agent_stop_taken() || agent->initInstance();
    if (qor_agent_stop_taken()) {
        QOR_INFO("QorVqA is stopped during its start-up. pid = %d.\n", (int)getpid());
        agent->Terminate();
    } else if (!ready) {
        QOR_INFO("QorVqA is exiting. pid = %d.\n", (int)getpid());
        return false;
    }
    agent->Start();
    return true;
}

}  // namespace

bool qor_agent_keep_crypto_to_exit() {
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

void qor_agent_end_process(int status) {
    // Nothing of the agent's goes through stdio's buffers (log lines are
    // written with write(2)), so none is flushed: a flush would wait on an
    // output nobody reads.
#if QOR_ADDRESS_SANITIZED
    __lsan_do_leak_check();
#endif
    _exit(status);
}

int qor_agent_main(int argc, char **argv) {
    // No core file nor a debugger of the user's reads the saved password out
    // of the agent; its /proc entries become root's (see qor_agent_peer).
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        QOR_ERROR("QorVqA main: cannot keep the process from being dumped.\n");
    // The threads are not joined at the end: see qor_agent_keep_crypto_to_exit
    // and qor_agent_end_process.
    if (!qor_agent_keep_crypto_to_exit())
        QOR_ERROR("QorVqA main: cannot set up OpenSSL.\n");
    uid_t uid = getuid();
    if (!qor_agent_uid_allowed(uid)) {
        QOR_DEBUG("QorVqA main: Exiting for system user: %d\n", (int)uid);
        return 0;
    }
    qor_agent_set_module_path();
    // Without its user's name the agent cannot tell whether that user is
    // excluded, nor name the user to others: it does not start.
    CString login, comment;
    if (!get_login_user_info(login, comment)) {
        QOR_ERROR("QorVqA main: the name of user %d is unknown; not starting.\n", (int)uid);
        return 1;
    }
    if (is_inventory_agent_account())  // reads the name kept by the look-up above
        add_vqa_excluded_user("flxrasvc");
    get_vqa_excluded_users();
    if (is_vqa_excluded_user(login))
        return 0;
    // Before the environment is read by any thread.
    if (!qor_agent_fill_home())
        return 1;

    QorAgentCommand command = qor_agent_parse_command(argc, argv);
    const bool starting = command == QorAgentCommand::Start || command == QorAgentCommand::StartDaemon;
    std::string refusal;
    if (starting && qor_agent_other_running(login, &refusal)) {
        // Also in the log where the user's folder is used; no log-flush thread
        // runs, so the line goes straight to the log file.
        if (SettleLogFolder())
            QOR_ERROR("%s", refusal.c_str());
        return 1;
    }
    // The fork comes before any thread exists: a thread (the log flush) would
    // not survive it and a lock it held would stay locked in the child.
    if (command == QorAgentCommand::StartDaemon) {
        pid_t pid = fork();
        if (pid > 0) {
            QOR_DEBUG("parent exit.\n");
            return 0;
        }
    }
    if (!qor_agent_start_signal_thread())
        QOR_ERROR("QorVqA main: cannot set up the signal handling.\n");
    initDebugThread();

    switch (command) {
        case QorAgentCommand::None:
            QOR_DEBUG("no additional parameter (start, stop). exit.\n");
            return 0;
        case QorAgentCommand::StartDaemon:
        case QorAgentCommand::Start: {
            bool ok = RunAgent(command == QorAgentCommand::Start);
            // The log-flush thread writes the last lines (also those of a
            // failed set-up) before the process ends: wait until it has ended,
            // not for a fixed time, which a busy machine outlasts.
            g_qor_log_flush_run.store(0);
            // A thread that did not end will not write its buffer: this line
            // goes past it.
            if (qor_thread_join_ex(&s_logFlushThread, kLogFlushEndMs, nullptr) != 0)
                qor_debug_print_now(__LINE__, "QorVqA main: the log-flush thread did not end.\n");
            return ok ? 0 : 1;
        }
        case QorAgentCommand::Stop:
            QOR_INFO("stop QorVqA.\n");
            return 0;
        case QorAgentCommand::DeleteQueue: {
            CQorMSAgent *agent = new CQorMSAgent();
            g_pQorMSAgent.store(agent);
            agent->RemoveMsgQueue();
            return 0;
        }
        case QorAgentCommand::Unknown:
        default:
            QOR_INFO("QorVqA receives unkown parameters.\n");
            return 0;
    }
}
