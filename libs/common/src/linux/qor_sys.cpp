// Runners for fixed command lines, systemd service checks, the domain-name
// query, the kernel FIPS probe and the ping group range.
#include "qor_sys.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "qor_debug.h"
#include "qor_fs.h"

namespace {

// Runs fixed commands and turns the first line they print into answers about services, the domain
// name and the ping group range. LinuxSystemCmd is the shared path: it leaves the buffer untouched
// when a command prints nothing, so callers zero it first and read an empty string as no answer.
// The restart functions ask for the service state before acting. The FIPS probe uses the same line
// reader on the file named by g_fipsPath.
const char kDefaultFipsPath[] = "/proc/sys/crypto/fips_enabled";
// Set in tests only, before any probe.
std::string g_fipsPath = kDefaultFipsPath;

// First line of a stream into out (QOR_SYS_CMD_OUTPUT_SIZE bytes), without
// its line end; false and out untouched when the stream is empty.
bool first_line(FILE *f, char *out) {
    // The local buffer is as large as out, so the copy below fits. A longer line is cut and its
    // remainder stays in the stream.
    char line[QOR_SYS_CMD_OUTPUT_SIZE];
    if (fgets(line, sizeof(line), f) == nullptr)
        return false;
    line[strcspn(line, "\r\n")] = '\0';
    memcpy(out, line, strlen(line) + 1);
    return true;
}

// The whole word is compared, since "inactive" also contains "active". A command that prints
// nothing leaves state empty and gives false. The format must take one string.
bool service_active(const char *command, const char *format) {
    char state[QOR_SYS_CMD_OUTPUT_SIZE] = {0};
    LinuxSystemCmd(command, state);
    QOR_INFO(format, state);
    return strcmp(state, "active") == 0;
}

// A whole decimal int, nothing else.
bool parse_int(const char *text, int *value) {
    // strtol sets errno on overflow but never clears it, so an old value would reject a good
    // number.
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    // An empty text fails on end == text, "12x" on the leftover character, and 3000000000 on
    // INT_MAX or, where long is 32 bits, on errno.
    if (end == text || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

// Passes on the raw wait status of system, so an exit code of 1 appears as 256.
int qor_system(const char *line) {
    if (line == nullptr)
        return -1;
    return system(line);
}

// The out buffer must hold QOR_SYS_CMD_OUTPUT_SIZE bytes. The command's exit status is not
// reported, and its error output is not captured.
void LinuxSystemCmd(const char *line, char *out) {
    if (line == nullptr || out == nullptr)
        return;
    // The "e" makes the pipe close on exec, so programs started meanwhile by other threads do not
    // inherit it.
    FILE *pipe = popen(line, "re");
    if (pipe == nullptr) {
        QOR_ERROR("popen(%s) failed: %s\n", line, strerror(errno));
        return;
    }
    if (first_line(pipe, out)) {
        // Drain the rest so the command ends normally rather than on SIGPIPE.
        char rest[QOR_SYS_CMD_OUTPUT_SIZE];
        while (fgets(rest, sizeof(rest), pipe) != nullptr) {
        }
    }
    if (pclose(pipe) == -1)
        QOR_ERROR("pclose error %s\n", strerror(errno));
}

bool IsSystemdPresent() {
    struct stat st;
    if (stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode)) {
        QOR_INFO("Systemd is present\n");
        return true;
    }
    QOR_INFO("Systemd is not present\n");
    return false;
}

bool IsSystemdResolvedRunning() {
    return service_active("systemctl is-active systemd-resolved.service",
                          "QorNetSetup: systemd-resolved state: %s\n");
}

bool IsNetworkManagerRunning() {
    return service_active("systemctl is-active NetworkManager.service",
                          "QorNetSetup: NetworkManager state: %s\n");
}

void RestartSystemdResolved() {
    static const char kCommand[] = "systemctl restart systemd-resolved.service";
    // systemctl restart would also start a stopped unit, so a service that is not active is left
    // as it is.
    if (!IsSystemdResolvedRunning())
        return;
    if (qor_system(kCommand) < 0)
        QOR_ERROR("QorNetSetup: Unable to restart systemd-resolved: %s\n", kCommand);
    else
        QOR_DUMP("QorNetSetup: Restarted systemd-resolved\n");
}

void RestartNetworkManager() {
    static const char kCommand[] = "systemctl restart NetworkManager";
    if (!IsNetworkManagerRunning())
        return;
    if (qor_system(kCommand) < 0)
        QOR_ERROR("QorNetSetup: Unable to restart NetworkManager: %s\n", kCommand);
    else
        QOR_DUMP("QorNetSetup: Restarted NetworkManager\n");
}

int qor_sys_get_domain_name(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    char name[QOR_SYS_CMD_OUTPUT_SIZE] = {0};
    LinuxSystemCmd("realm list --name-only", name);
    // The fallback relies on the buffer still being empty; a blank first line from realm leads
    // here too.
    if (name[0] == '\0')
        LinuxSystemCmd("/bin/dnsdomainname", name);
    const size_t len = strlen(name);
    // A name that does not fit is refused, not cut: 10 characters need a size of at least 11.
    if (len == 0 || len >= size)
        return -1;
    memcpy(out, name, len + 1);
    return 0;
}

void qor_sys_set_fips_enabled_path(const char *path) {
    g_fipsPath = path ? path : kDefaultFipsPath;
}

bool IsSystemFipsEnabled() {
    FILE *f = qor_fopen(g_fipsPath.c_str(), "re");
    if (f == nullptr)
        return false;
    char line[QOR_SYS_CMD_OUTPUT_SIZE] = {0};
    const bool printed = first_line(f, line);
    fclose(f);
    // A missing or empty file counts as disabled, as does a number other than 1.
    return printed && strtol(line, nullptr, 10) == 1;
}

bool GetPingGroupRange(int *minimum, int *maximum) {
    char line[QOR_SYS_CMD_OUTPUT_SIZE] = {0};
    LinuxSystemCmd("sysctl net.ipv4.ping_group_range", line);
    std::vector<char *> fields;
    char *save = nullptr;
    // The expected line "net.ipv4.ping_group_range = 0 2147483647" splits into four fields, with
    // the limits at indexes 2 and 3. The fields point into line, which strtok_r modifies.
    for (char *f = strtok_r(line, " \t", &save); f != nullptr; f = strtok_r(nullptr, " \t", &save))
        fields.push_back(f);
    int lo = 0;
    int hi = 0;
    if (minimum == nullptr || maximum == nullptr || fields.size() != 4 || !parse_int(fields[2], &lo) ||
        !parse_int(fields[3], &hi)) {
        QOR_ERROR("GetPingGroupRange: Unable to get ping_group_range\n");
        return false;
    }
    *minimum = lo;
    *maximum = hi;
    QOR_DUMP("GetPingGroupRange: min = %d max = %d\n", lo, hi);
    return true;
}

bool UpdatePingGroupRange(int minimum, int maximum) {
    char command[128];
    // The quotes keep both numbers together as one value for the shell. Even two 11-character
    // numbers give 61 characters, well within the buffer.
    snprintf(command, sizeof(command), "sysctl -w net.ipv4.ping_group_range='%d %d'", minimum, maximum);
    char ignored[QOR_SYS_CMD_OUTPUT_SIZE] = {0};
    LinuxSystemCmd(command, ignored);
    int lo = 0;
    int hi = 0;
    // Success is judged by reading the range back, because LinuxSystemCmd returns no status.
    if (GetPingGroupRange(&lo, &hi) && lo == minimum && hi == maximum) {
        QOR_DUMP("UpdatePingGroupRange: min = %d max = %d\n", lo, hi);
        return true;
    }
    QOR_ERROR("UpdatePingGroupRange: Update failed\n");
    return false;
}
