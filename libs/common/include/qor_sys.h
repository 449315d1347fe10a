// Process and system helpers: runners for fixed command lines, systemd service
// checks, the log-collection script, log-file permission fixes, the kernel
// FIPS probe, the ping group range, fork-and-exec runners, pid files and the
// old-instance check.
//
// Only fixed command lines go through the shell (qor_system, LinuxSystemCmd,
// qor_sys_exec_*). Anything built from a directory or a setting runs with an
// argument vector or in process. Every runner blocks the calling thread until
// the command has ended (or its output has, for the script runner).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

// Output buffer of LinuxSystemCmd: the first line, at most 255 characters.
constexpr size_t QOR_SYS_CMD_OUTPUT_SIZE = 256;

// Runs a fixed line through "/bin/sh": the system() status, -1 without a shell.
int qor_system(const char *line);
// First output line of a fixed command line into out (QOR_SYS_CMD_OUTPUT_SIZE
// bytes), without its line end. out is untouched when there is no output.
void LinuxSystemCmd(const char *line, char *out);

bool IsSystemdPresent();
bool IsSystemdResolvedRunning();
bool IsNetworkManagerRunning();
void RestartSystemdResolved();
void RestartNetworkManager();
// "realm list --name-only", else "/bin/dnsdomainname": 0, or -1 when neither
// printed a line that fits out.
int qor_sys_get_domain_name(char *out, size_t size);

// Kernel FIPS mode, read in process from the probe file (default
// "/proc/sys/crypto/fips_enabled"); null restores the default.
bool IsSystemFipsEnabled();
void qor_sys_set_fips_enabled_path(const char *path);

bool GetPingGroupRange(int *minimum, int *maximum);
bool UpdatePingGroupRange(int minimum, int maximum);

// Runs "<program directory>/vq_support.sh" with an argument vector and logs
// its output; true when the script could be started.
bool CollectDebugLogsScript(void *request);
// "o-wx" on "<log directory>/*.log": 0, or -1 when a file could not be changed.
int RestrictLogFilePermissions();
// Installation tightening of the program directory: 0 / -1.
int qor_sys_restrict_install_permissions();

// Processes.
void qor_sys_close_fds();
// Opens "/dev/null" on each of descriptors 0, 1 and 2 that is closed, so that
// nothing opened later takes one of them. Call first thing in main, before
// any thread: 0, or -1 when one could not be opened.
int qor_sys_reserve_std_fds();
// Shell runners (fixed lines only). Waiting forms: 0 for exit 0, -1 for a
// nonzero exit or a failed fork, the raw status when a signal ended the child.
// Background forms: 0 once started, -1 when the fork fails.
int qor_sys_exec_wait(const char *line);
int qor_sys_exec_wait_pid(const char *line, pid_t *pid);
int qor_sys_exec_bg(const char *line);
int qor_sys_exec_bg_pid(const char *line, pid_t *pid);
// Argument-vector runner: argv[0] is the program path, run without a shell.
// Same results as the shell runners; with wait false the child is not waited for.
int qor_sys_exec_argv(const char *const argv[], bool wait, pid_t *pid);
// Starts argv (argv[0] the program path, no shell) with its standard output on
// a pipe: the read end, or -1 with errno set. A lone script without a "#!"
// line runs under /bin/sh. The caller reads the pipe to its end and reaps *child.
int qor_sys_spawn_reader(const char *const argv[], pid_t *child);
// The program of that bare name in PATH's absolute folders, in order (a
// regular file this process may run), or "" when none has it. An empty or
// relative element (the current folder to execvp and the shell) is skipped;
// an unset or empty PATH stands for "/usr/local/bin:/usr/bin:/bin".
std::string qor_sys_find_program(const char *name);
// Kept for the library's interface: always -1 and always 0.
int qor_sys_unsupported();
int qor_sys_noop();

// Pid files: "<run directory>/<last component of name>.pid", run directory
// "/var/run" unless set (tests).
void qor_sys_set_run_dir(const char *dir);
int qor_sys_pid_file_path(const char *name, char *out, size_t size);
int qor_sys_check_basedir();
int qor_sys_save_pid(const char *name);
int qor_sys_remove_pid(const char *name);
// 1 when pid is alive and its executable or argv[0] has the last component of
// name; 0 otherwise (also for a pid of 0 or our own).
int qor_sys_process_alive(pid_t pid, const char *name);
// The other processes of uid whose main thread is named name, as their own
// /proc entries show them (the status, the start time and the threads' names,
// which stay readable for a process that is not dumpable): those with a
// thread named ending (ones that have begun their stop), and the others,
// oldest first. A process of another user is never counted.
struct QorPeerProcesses {
    std::vector<pid_t> ending;
    std::vector<pid_t> others;
};
QorPeerProcesses qor_sys_peer_processes(const char *name, const char *ending, uid_t uid);
// 0 no (or a stopped) old instance, -1 when quit was raised while waiting,
// 1 in the daemon case.
int qor_sys_check_old_instance(const char *name, const std::atomic<int> *quit, int daemon);
