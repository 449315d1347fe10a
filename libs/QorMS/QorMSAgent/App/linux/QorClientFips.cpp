// FIPS start-up: in FIPS-CC mode (machine-wide "enable-fips-cc-mode") the
// agent may go on only when FIPS-CC mode did not fail before, the kernel runs
// in FIPS mode and OpenSSL's FIPS provider loads with its self-tests passing.
// Any failure wipes the per-user credential files and records the FIPS state
// 2, which no later step of the start-up turns back into 1.
#include <cstring>

#include <openssl/err.h>
#include <openssl/crypto.h>

#include "QorBaseConfiguration.h"
#include "QorClientLinux.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_fips.h"
#include "qor_linux.h"
#include "qor_sys.h"

namespace {

constexpr size_t kReasonSize = 512;

bool ReadMachineSetting(const char *name, char *out, size_t size) {
    if (!out || size == 0)
        return false;
    out[0] = '\0';
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
    return key.GetValue(name, out, size) == 0;
}

CQorBaseConfiguration *ConfigOf(CQorClientLinux *client) {
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    return mgr ? mgr->m_pConfig : nullptr;
}

void SetFipsState(CQorClientLinux *client, int32_t state) {
    CQorBaseConfiguration *config = ConfigOf(client);
    if (config && config->m_nFipsInitStatus != 2)
        config->m_nFipsInitStatus = state;
}

void FailFipsStart(CQorClientLinux *client) {
    SetFipsState(client, 2);
    FipsZeroizationLinux(false);
}

}  // namespace

void EnterIntoFipsDisabledMode(CQorClientLinux *client, const char *reason) {
    if (client)
        client->SetFipsEnabled(false);
    QOR_ERROR("%s\n", reason ? reason : "");
    FipsZeroizationLinux(false);
}

void CheckFipsMode(CQorClientLinux *client) {
    if (!client)
        return;
    client->SetFipsCcMode(false);
    char enable[256];
    ReadMachineSetting("enable-fips-cc-mode", enable, sizeof(enable));
    if (strcasecmp(enable, "yes") != 0)
        return;
    client->SetFipsCcMode(true);
    QOR_DEBUG("FIPS-CC: FIPS mode enabled\n");

    char failed[16];
    ReadMachineSetting("fips-cc-mode-failed", failed, sizeof(failed));
    if (strncmp(failed, "yes", 3) == 0) {
        QOR_ERROR(
            "FIPS-CC: App already in fips disabled mode. To continue using the app, it must be "
            "reinstalled.\n");
        FailFipsStart(client);
        return;
    }
    if (!IsSystemFipsEnabled()) {
        QOR_ERROR("FIPS-CC: FIPS is not enabled for OS or OS version does not meet the requirement.\n");
        FailFipsStart(client);
        return;
    }

    qor_fips_set_setting_reader(ReadMachineSetting);
    qor_fips_refresh_test_matrix(true);
    qor_fips_register_post_callback();
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    ERR_clear_error();

    // Loading the FIPS provider runs its power-on self-tests; the switch
    // succeeds only when they all pass.
    if (qor_fips_mode_set(1) == 1) {
        client->SetFipsEnabled(true);
        QOR_INFO("FIPS-CC: FIPS enabled successfully in VqA\n");
        SetFipsState(client, 1);
        return;
    }
    if (qor_fips_mode() && qor_fips_mode_set(0) != 1)
        QOR_ERROR("FIPS-CC: could not leave FIPS mode\n");
    char error[256] = {0};
    const unsigned long code = ERR_get_error();
    if (code)
        ERR_error_string_n(code, error, sizeof(error));
    else
        strlcpy(error, "FIPS provider not available", sizeof(error));
    char reason[kReasonSize];
    snprintf(reason, sizeof(reason), "FIPS-CC: Initialization failed in VqA. Reason:%s", error);
    EnterIntoFipsDisabledMode(client, reason);
    SetFipsState(client, 2);
}
