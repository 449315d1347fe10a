// Seeds a per-user settings file with a saved credential, as the agent would
// have left it after an earlier sign-in: "LastUrl" names the portal, and the
// portal's section and "Settings" hold "username" and "LatestCP" (base64 of the
// CTranslate ciphertext of user, the pair separator, password). The separator is
// the system's fixed one; a pair is only readable by builds that share it.
#include "ServiceSeed.h"

#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "CTranslate.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_base64.h"
#include "qor_linux.h"

namespace service {

namespace {

const char kPairSeparator[] =
    "\x1f"
    "QOR-PAIR-SEP"
    "\x1f\x1e\x1d";

bool EncodeLatestCp(const std::string &user, const std::string &password, std::string &b64) {
    std::string plain = user + kPairSeparator + password;
    int inLen = static_cast<int>(plain.size());
    int room = CTranslate::CipherLength(inLen);
    if (room < 0 || room >= 2048) {
        OPENSSL_cleanse(&plain[0], plain.size());
        return false;
    }
    std::vector<unsigned char> cipherText(static_cast<size_t>(room) + 1);
    int outLen = 0;
    CTranslate cipher;
    int rc = cipher.enc(plain.data(), inLen, cipherText.data(), static_cast<int>(cipherText.size()), &outLen);
    OPENSSL_cleanse(&plain[0], plain.size());
    if (rc != 0)
        return false;
    std::vector<char> text(static_cast<size_t>(qor_base64_encoded_length(outLen)) + 1);
    qor_base64_encode(text.data(), cipherText.data(), outLen);
    b64 = text.data();
    return true;
}

}  // namespace

int SeedUserFile(const char *dir, const char *portal, const char *user, std::string &password) {
    std::string latestCp;
    bool ok = EncodeLatestCp(user, password, latestCp);
    OPENSSL_cleanse(&password[0], password.size());
    if (!ok) {
        fprintf(stderr, "qor-service: cannot encipher the credential\n");
        return 1;
    }
    strlcpy(g_qor_log_dir, dir, sizeof(g_qor_log_dir));
    if (g_qor_log_dir[0] && g_qor_log_dir[strlen(g_qor_log_dir) - 1] != '/')
        strlcat(g_qor_log_dir, "/", sizeof(g_qor_log_dir));
    {
        CQorRegKey settings("Tamsk", "Corvane", "Settings", false);
        ok = settings.SetValueString("LastUrl", portal) == 0 &&
             settings.SetValueString("LatestCP", latestCp.c_str()) == 0 &&
             settings.SetValueString("username", user) == 0;
    }
    std::string section = std::string("Settings\\") + portal;
    if (ok) {
        CQorRegKey portalKey("Tamsk", "Corvane", section.c_str(), false);
        ok = portalKey.SetValueString("LatestCP", latestCp.c_str()) == 0 &&
             portalKey.SetValueString("username", user) == 0;
    }
    if (!ok) {
        fprintf(stderr, "qor-service: cannot write %s%s\n", g_qor_log_dir, QOR_REG_USER_FILE);
        return 1;
    }
    fprintf(stderr, "qor-service: saved credential of %s for %s in %s%s\n", user, portal, g_qor_log_dir,
            QOR_REG_USER_FILE);
    return 0;
}

}  // namespace service
