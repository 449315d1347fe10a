// CQorMSAgent: the agent process object. It owns the client, runs its set-up,
// waits on the stop event while the client's threads work, and removes the
// command-line queue when stopped. Also the start-up helpers of QorVqA: user
// checks, the excluded-user list, the log set-up and the signal handling.
// Signals: HUP, TERM, INT and QUIT are blocked in every thread and taken by one waiting
// thread (qor_agent_start_signal_thread), which runs sig_handler outside the
// asynchronous signal context.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>

#include "CString.h"

class CQorClientLinux;
struct qor_event;

class CQorMSAgent {
public:
    CQorMSAgent();
    virtual ~CQorMSAgent();
    CQorMSAgent(const CQorMSAgent &) = delete;
    CQorMSAgent &operator=(const CQorMSAgent &) = delete;

    [[nodiscard]] bool initInstance();
    void Start();
    void Terminate();
    void RemoveMsgQueue();
    CQorClientLinux *GetClient() const { return m_pClient; }

private:
    CQorClientLinux *m_pClient;
    std::atomic<qor_event *> m_hStopEvent;
};

// The process's agent object (null until main makes it); read by sig_handler.
extern std::atomic<CQorMSAgent *> g_pQorMSAgent;
// The log-flush thread runs while this is non-zero.
extern std::atomic<int> g_qor_log_flush_run;

// What the first argument asks for (exact, case-sensitive).
enum class QorAgentCommand { None, Start, StartDaemon, Stop, DeleteQueue, Unknown };
QorAgentCommand qor_agent_parse_command(int argc, char **argv);

// User ids the agent runs for: 1000 and above but 65534 and 65535.
bool qor_agent_uid_allowed(uid_t uid);

void add_vqa_excluded_user(const char *name);
// Reads "vq_excluded_users.txt" of the installation directory.
void get_vqa_excluded_users();
// Reads the list from the given file; false when it cannot be opened.
bool qor_read_excluded_users_file(const char *path);
bool is_vqa_excluded_user(const char *name);
// Test seams for the list.
void qor_clear_excluded_users();
size_t qor_excluded_user_count();

// Login name and comment (gecos) of the real user; false, both empty, when
// the password database cannot give them.
[[nodiscard]] bool get_login_user_info(CString &name, CString &comment);
bool is_inventory_agent_account();
// The same test on given values.
bool qor_is_inventory_agent(const char *name, const char *comment);

// Without an absolute HOME, sets it to the real user's home folder from the
// password database; false (said) when there is none. Call before any thread.
[[nodiscard]] bool qor_agent_fill_home();
// True, said in one line naming it (also put in *said), when another agent of
// this user runs, whatever that agent's HOME (qor_agent_peer); an agent of
// the user that is ending is waited for first, up to 10 s.
[[nodiscard]] bool qor_agent_other_running(const char *login, std::string *said = nullptr);

// Installation directory from /proc/self/exe (default "/opt/tamsk/corvane").
void qor_agent_set_module_path();
void initDebugThread();
void sig_handler(int signo);
// True once HUP, TERM, INT or QUIT was taken, at whatever moment of the start-up.
// The one record of the stop: the set-up, the command sender and the connect
// hook (is_disconnect_received) all read it here.
bool qor_agent_stop_taken();
// Blocks HUP, TERM, INT and QUIT in the calling thread (and the threads it starts later)
// and starts the thread that waits for them. Call before any other thread.
bool qor_agent_start_signal_thread();

// Keeps OpenSSL's state until the process is gone: without it the library's
// exit handler frees that state while the agent's threads may still cipher a
// reply. Call before any other use of OpenSSL.
bool qor_agent_keep_crypto_to_exit();

// Ends the process with status once main's work is done. The agent's threads
// are not joined, so the ordinary exit, which destroys static objects (the
// current portal's name, settings and log state) under them, is not used:
// a sanitizer build checks for leaks as at an ordinary exit, then _exit,
// with no stdio flush (the agent writes nothing through stdio).
[[noreturn]] void qor_agent_end_process(int status);

// The whole of main; returns the process status.
int qor_agent_main(int argc, char **argv);
