// Desktop proxy deployment: the service's "proxy-update" message written into
// the GNOME proxy keys with gsettings, the pre-tunnel and tunnel copies kept in
// the per-user "Settings" section, and their restoration at stop. gsettings
// runs with an argument vector (never a shell), so a value reaches it as one
// argument exactly as received; a non-zero exit counts as a failure, and a
// failed key never stops the keys after it. Command
// lines are logged with any URL password masked.
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>
#include <unistd.h>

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

// The gsettings program from PATH, as the shell would find it.
std::string FindGsettings() {
    const char *path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/gsettings";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "/usr/bin/gsettings";
}

// Writes one desktop key: "set" (mode always, others from 3 characters on)
// or "reset". True when gsettings ran and exited with 0.
bool WriteDesktopKey(int index, const char *value) {
    const ProxyKey &k = kKeys[index];
    const bool set = index == 0 || strlen(value) >= 3;
    CString line;
    if (!set)
        line.Format("gsettings reset %s %s", k.schema, k.key);
    else if (strcmp(k.key, "ignore-hosts") == 0)
        line.Format("gsettings set %s %s \"%s\"", k.schema, k.key, value);
    else
        line.Format("gsettings set %s %s %s", k.schema, k.key, value);

    const std::string program = FindGsettings();
    const char *setArgv[] = {program.c_str(), "set", k.schema, k.key, value, nullptr};
    const char *resetArgv[] = {program.c_str(), "reset", k.schema, k.key, nullptr};
    const int rc = qor_sys_exec_argv(set ? setArgv : resetArgv, true, nullptr);
    if (rc != 0) {
        QOR_ERROR("Failed gsettings system command: cmd = %s\n", qor_mask_url_credentials(line).GetString());
        qor_wipe_cstring(line);
        return false;
    }
    QOR_DEBUG("%s\n", qor_mask_url_credentials(line).GetString());
    qor_wipe_cstring(line);
    return true;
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

    bool allOk = true;
    for (int i = 0; i < kProxyValues; ++i)
        allOk = WriteDesktopKey(i, received.value[i]) && allOk;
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
    bool allOk = true;
    for (int i = 0; i < kProxyValues; ++i)
        allOk = WriteDesktopKey(i, values.value[i]) && allOk;
    WipeValues(values);
    if (allOk)
        QOR_DEBUG(mode == 1 ? "ProxySettings: Restored proxy to pre-tunnel config\n"
                            : "ProxySettings: Restored proxy to deployed tunnel config\n");
}
