// QorVqUIWebPage: the embedded sign-in page. It names the client in front of
// the engine's own user agent, and reports script console messages that carry
// "Error" so its owner can reload the page. GUI thread only.
#pragma once

#include <QString>
#include <QWebPage>

class QorVqUIWebPage : public QWebPage {
    Q_OBJECT
public:
    explicit QorVqUIWebPage(QObject *parent = nullptr) : QWebPage(parent) {}

    // The engine's user agent, read once by the owner.
    void setDefaultUserAgent(const QString &userAgent) { m_csDefaultUserAgent = userAgent; }

Q_SIGNALS:
    void reloadPage();

protected:
    void javaScriptConsoleMessage(const QString &message, int lineNumber, const QString &sourceID) override;
    QString userAgentForUrl(const QUrl &url) const override;

private:
    QString m_csDefaultUserAgent;
};
