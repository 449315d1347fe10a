// CQorDefaultBrowserLinux: opens a SAML or CAS sign-in (or sign-out) request in
// the user's default browser, by URL ("REDIRECT") or through a form page written
// under HOME ("POST"). xdg-open gets the target as its one argument (no shell)
// and is not waited for; a double fork leaves no child to reap. Page folders are
// made 0700 and pages 0600, and no link is followed on the way.
//
// The free helpers below serve the response relay of the client as well: the
// safe folder and file steps, the URL check, and the text helpers of the
// response decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"

class CQorDefaultBrowserLinux {
public:
    CQorDefaultBrowserLinux() = default;
    virtual ~CQorDefaultBrowserLinux() = default;
    CQorDefaultBrowserLinux(const CQorDefaultBrowserLinux &) = delete;
    CQorDefaultBrowserLinux &operator=(const CQorDefaultBrowserLinux &) = delete;

    void start(const char *method, const char *request);
    void logout(const char *method, const char *request);

private:
    // 0 when xdg-open was started, -1 otherwise.
    int open(const char *what, const char *page, const char *method, const char *request);
};

// SAML/CAS sign-in state kept for the relay. The configuration record has no
// members for it, so the client holds it; guarded by the parser lock.
struct QorSamlState {
    bool bCas = false;
    bool bPreloginAtPortal = true;
    bool bSlo = false;
    bool bLogoutReceived = false;
    bool bSamlAuthenticated = false;
    CString csMethod;
    CString csPage;
    CString csGateway;
    CString csNetworkType;
    CString csManual;
    int32_t nSamlStatus = 0;
    CString csPreloginCookie;
    CString csSamlUser;
    CString csSamlError;
    int32_t nCasStatus = 0;
    CString csCasToken;
    CString csCasUser;
    // Hash of the last successful response text; in memory only.
    uint32_t nRespHash = 0;
};

// True for "https://" followed by at least one character and no whitespace or
// control character anywhere.
[[nodiscard]] bool qor_browser_url_is_safe(const char *url);
// Opens (creating 0700 when missing) HOME/Vq_HTML and, when sub is given, the
// folder below it. A symlinked folder or one not owned by the user is refused.
// Returns a directory descriptor or -1 with a log line.
[[nodiscard]] int qor_browser_open_dir(const char *home, const char *sub);
// Creates or truncates name below the directory, mode 0600, without following a
// link; writes len bytes of data. 0 or -1.
[[nodiscard]] int qor_browser_write_file(int dirFd, const char *name, const char *data, size_t len);
// Starts xdg-open with target as its single argument; 0 when it was started.
[[nodiscard]] int qor_browser_spawn(const char *target);
// Duplicate hash of a text, over its bytes and the terminating NUL.
uint32_t qor_browser_resp_hash(const char *text);
// Wipes and empties a text that held a secret.
void qor_browser_wipe(CString &text);
