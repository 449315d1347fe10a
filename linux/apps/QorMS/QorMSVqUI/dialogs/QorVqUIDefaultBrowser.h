// QorVqUIDefaultBrowser: hands a SAML sign-in or sign-out to the desktop's
// browser. A "REDIRECT" request is an https URL given to xdg-open as is; a
// "POST" request is a form page written to "Vq_HTML/saml.html" (sign-out:
// "Vq_HTML/saml_logout.html") under HOME, whose path goes to xdg-open. The
// folder is the agent's (made at its start): a missing one, a link in its
// place or a folder of another user is logged with the page path and nothing
// is started. The page is written to a fresh 0600 file in the folder and
// renamed over the page, so no link at the page path is ever followed.
// xdg-open gets its one argument without a shell and is not waited for. The
// result tells whether the browser was started; the sign-in's own result
// comes back through the agent. GUI thread only.
#pragma once

#include <QString>

class QorVqUIDefaultBrowser {
public:
    QorVqUIDefaultBrowser() = default;

    // False when no page went to a browser: refused, the page not written,
    // xdg-open not started, or a method of neither kind.
    bool start(const QString &method, const QString &request);
    bool logout(const QString &method, const QString &request);

private:
    static bool open(const char *what, const char *pageName, const QString &method, const QString &request);
};
