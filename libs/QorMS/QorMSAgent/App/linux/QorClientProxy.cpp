// Desktop proxy deployment: the service's "proxy-update" message written into
// the GNOME proxy keys with gsettings, the pre-tunnel and tunnel copies kept in
// the per-user "Settings" section, and their restoration at stop. All keys of
// one write go through one shell that runs gsettings once per key; a value
// reaches gsettings as one argument exactly as received, never as shell text.
// A non-zero exit counts as a failure, and a failed key never stops the keys
// after it. Command lines are logged with any URL password masked.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_mask.h"
#include "qor_sys.h"

namespace {

constexpr int kProxyValues = 11;

// Message elements, stored-value suffixes and desktop keys, in the fixed order.
struct ProxyKey {
    const char *element;
    const char *suffix;
    const char *schema;
    const char *key;
};
const ProxyKey kKeys[kProxyValues] = {
    {"proxy-mode", "mode", "org.gnome.system.proxy", "mode"},
    {"proxy-http-host", "http-host", "org.gnome.system.proxy.http", "host"},
    {"proxy-http-port", "http-port", "org.gnome.system.proxy.http", "port"},
    {"proxy-https-host", "https-host", "org.gnome.system.proxy.https", "host"},
    {"proxy-https-port", "https-port", "org.gnome.system.proxy.https", "port"},
    {"proxy-ftp-host", "ftp-host", "org.gnome.system.proxy.ftp", "host"},
    {"proxy-ftp-port", "ftp-port", "org.gnome.system.proxy.ftp", "port"},
    {"proxy-socks-host", "socks-host", "org.gnome.system.proxy.socks", "host"},
    {"proxy-socks-port", "socks-port", "org.gnome.system.proxy.socks", "port"},
    {"proxy-bypass", "bypass", "org.gnome.system.proxy", "ignore-hosts"},
    {"proxy-autopac-url", "autoconfig-url", "org.gnome.system.proxy", "autoconfig-url"},
};

struct ProxyValues {
    char value[kProxyValues][QOR_REG_VALUE_SIZE];
};

void WipeValues(ProxyValues &v) {
    OPENSSL_cleanse(&v, sizeof(v));
}

// The gsettings program from PATH's absolute folders, found once per write.
std::string FindGsettings() {
    const std::string found = qor_sys_find_program("gsettings");
    return found.empty() ? std::string("/usr/bin/gsettings") : found;
}

// The shell that writes the keys: one gsettings run per key, in the order
// given, each key's exit status on a line of its own. The program and the
// values reach it as arguments, never as shell text. gsettings' own output is
// discarded: the agent's standard error may be a pipe nobody drains, and a
// warning written there must not hold up a stop's restore.
const char kWriteScript[] =
    "g=$1; shift; while [ $# -ge 3 ]; do "
    "if [ \"$1\" = set ]; then \"$g\" set \"$2\" \"$3\" \"$4\" >/dev/null 2>&1; echo $?; shift 4; "
    "else \"$g\" reset \"$2\" \"$3\" >/dev/null 2>&1; echo $?; shift 3; fi; done";

// "set" for the mode always and for other values from 3 characters on, else "reset".
bool SetsKey(int index, const char *value) {
    return index == 0 || strlen(value) >= 3;
}

// The exit statuses the shell reported, one line each; what it did not
// report (it could not start, or ended early) stays a failure.
void ReadStatuses(int fd, bool ok[kProxyValues]) {
    std::string out;
    char piece[256];
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof(piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (out.size() < 1024)
            out.append(piece, static_cast<size_t>(n));
    }
    size_t at = 0;
    for (int i = 0; i < kProxyValues && at < out.size(); ++i) {
        const size_t eol = out.find('\n', at);
        if (eol == std::string::npos)
            break;
        ok[i] = out.compare(at, eol - at, "0") == 0;
        at = eol + 1;
    }
}

// Logs one key's write as its command line, any URL password masked.
void LogKey(int index, const char *value, bool ok) {
    const ProxyKey &k = kKeys[index];
    CString line;
    if (!SetsKey(index, value))
        line.Format("gsettings reset %s %s", k.schema, k.key);
    else if (strcmp(k.key, "ignore-hosts") == 0)
        line.Format("gsettings set %s %s \"%s\"", k.schema, k.key, value);
    else
        line.Format("gsettings set %s %s %s", k.schema, k.key, value);
    if (ok)
        QOR_DEBUG("%s\n", qor_mask_url_credentials(line).GetString());
    else
        QOR_ERROR("Failed gsettings system command: cmd = %s\n", qor_mask_url_credentials(line).GetString());
    qor_wipe_cstring(line);
}

// Writes all desktop keys in the fixed order through one shell, so a stop
// that restores them starts one process, not one per key. True when every
// gsettings run exited with 0.
bool WriteDesktopKeys(const ProxyValues &values) {
    const std::string program = FindGsettings();
    std::vector<const char *> argv = {"/bin/sh", "-c", kWriteScript, "sh", program.c_str()};
    for (int i = 0; i < kProxyValues; ++i) {
        const ProxyKey &k = kKeys[i];
        argv.insert(argv.end(), {SetsKey(i, values.value[i]) ? "set" : "reset", k.schema, k.key});
        if (SetsKey(i, values.value[i]))
            argv.push_back(values.value[i]);
    }
    argv.push_back(nullptr);

    bool ok[kProxyValues] = {};
    pid_t child = -1;
    const int fd = qor_sys_spawn_reader(argv.data(), &child);
    if (fd < 0) {
        QOR_ERROR("ProxySettings: cannot start the shell for gsettings: %s\n", strerror(errno));
    } else {
        ReadStatuses(fd, ok);
        close(fd);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    bool allOk = true;
    for (int i = 0; i < kProxyValues; ++i) {
        LogKey(i, values.value[i], ok[i]);
        allOk = allOk && ok[i];
    }
    return allOk;
}

void ReadStored(CQorRegKey &key, const char *prefix, ProxyValues &out) {
    for (int i = 0; i < kProxyValues; ++i) {
        const std::string name = std::string(prefix) + kKeys[i].suffix;
        key.GetValueString(name.c_str(), out.value[i], sizeof(out.value[i]));
    }
}

void Store(CQorRegKey &key, const char *prefix, const ProxyValues &values) {
    for (int i = 0; i < kProxyValues; ++i) {
        const std::string name = std::string(prefix) + kKeys[i].suffix;
        key.SetValueString(name.c_str(), values.value[i]);
    }
}

}  // namespace

void CQorClientLinux::HandleProxyUpdate(ObjDB *message) {
    if (!message)
        return;
    const char *type = message->GetValue("proxy-cmd-type");
    const CString cmdType = type ? type : "";
    ProxyValues received;
    memset(&received, 0, sizeof(received));
    for (int i = 0; i < kProxyValues; ++i) {
        const char *v = message->GetValue(kKeys[i].element);
        strlcpy(received.value[i], v ? v : "", sizeof(received.value[i]));
    }

    const bool allOk = WriteDesktopKeys(received);
    const char *outcome = allOk ? "proxy-update-success" : "proxy-update-failed";

    if (cmdType.CompareNoCase("proxy-restore") == 0) {
        ProxyValues empty;
        memset(&empty, 0, sizeof(empty));
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        Store(key, "pretunnel-proxy-", empty);
        QOR_DEBUG("ProxySettings: Proxy pre-tunnel settings restored successfully\n");
    } else if (cmdType.CompareNoCase("proxy-deploy") == 0) {
        ProxyValues pretunnel;
        memset(&pretunnel, 0, sizeof(pretunnel));
        {
            CQorRegKey system(kQorRegCompany, kQorRegProduct, "Settings", true);
            ReadStored(system, "pretunnel-proxy-", pretunnel);
        }
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        Store(key, "tunnel-proxy-", received);
        Store(key, "pretunnel-proxy-", pretunnel);
        WipeValues(pretunnel);
        QOR_DEBUG("ProxySettings: Proxy deployed successfully\n");
    }

    CString request;
    request.Format("<request><type>%s</type><%s>%s</%s><%s>%s</%s></request>", "proxy-update",
                   "proxy-cmd-type", qor_xml_escape_all(cmdType).GetString(), "proxy-cmd-type",
                   "proxy-update-status", outcome, "proxy-update-status");
    if (CQorCommandLinux *command = GetCommand())
        command->addCommand(request, true);
    qor_wipe_cstring(request);
    WipeValues(received);
    QOR_DEBUG("ProxySettings: Sent proxy update status to VqS\n");
}

void RestoreProxy(CQorClientLinux *client, int mode) {
    (void)client;
    if (mode != 1 && mode != 2) {
        QOR_ERROR("ProxySettings: Unknown proxy restore state\n");
        return;
    }
    ProxyValues values;
    memset(&values, 0, sizeof(values));
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        if (mode == 1) {
            key.GetValueString("pretunnel-proxy-mode", values.value[0], sizeof(values.value[0]));
            if (strlen(values.value[0]) <= 1) {
                QOR_DUMP("ProxySettings: No pre-tunnel config to restore\n");
                return;
            }
            ReadStored(key, "pretunnel-proxy-", values);
        } else {
            ReadStored(key, "tunnel-proxy-", values);
        }
    }
    // Every key is written even after a failure, so one key the desktop
    // refuses does not leave the tunnel's proxy in place for the others.
    const bool allOk = WriteDesktopKeys(values);
    WipeValues(values);
    if (allOk)
        QOR_DEBUG(mode == 1 ? "ProxySettings: Restored proxy to pre-tunnel config\n"
                            : "ProxySettings: Restored proxy to deployed tunnel config\n");
}
