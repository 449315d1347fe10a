// QorVqUIDefaultBrowser: hands a SAML sign-in or sign-out to the desktop's
// browser. A "REDIRECT" request is an https URL given to xdg-open as is; a
// "POST" request is a form page written to "Vq_HTML/saml.html" (sign-out:
// "Vq_HTML/saml_logout.html") under HOME, whose path goes to xdg-open. The page
// is written to a fresh 0600 file in the folder and renamed over the page, so
// no link at the page path (or a link in place of the folder, which is made
// 0700 when missing) is ever followed. xdg-open gets its one argument without a
// shell and is not waited for. Nothing is reported back: the agent relays the
// result. GUI thread only.
#pragma once

#include <QString>

class QorVqUIDefaultBrowser {
public:
    QorVqUIDefaultBrowser() = default;

    void start(const QString &method, const QString &request);
    void logout(const QString &method, const QString &request);

private:
    static void open(const char *what, const char *pageName, const QString &method, const QString &request);
};
