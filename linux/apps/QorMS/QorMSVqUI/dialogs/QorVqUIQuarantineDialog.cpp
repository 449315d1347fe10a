/*
 * Shows HTML notices in an embedded web view that is built only when there is something to show.
 * setMessage asks webView for the view, which restricts the page before any HTML is loaded into
 * it. A clicked link comes back through onLinkClicked and leaves the program by way of the link
 * policy.
 */
#include "QorVqUIQuarantineDialog.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include "QorVqUILinkPolicy.h"
#include "QorVqUIWebNetwork.h"

QorVqUIQuarantineDialog::QorVqUIQuarantineDialog(const QString &html, QWidget *parent) : QDialog(parent) {
    new QVBoxLayout(this);  // takes the web view when the first notice comes
    setWindowTitle(QStringLiteral("Corvane"));
    setFixedSize(480, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMessage(html);
}

QorVqUIQuarantineDialog::~QorVqUIQuarantineDialog() = default;

QWebView *QorVqUIQuarantineDialog::webView() {
    if (m_pView)
        return m_pView;
    m_pView = new QWebView(this);
    QorVqUIWebNetwork::guard(m_pView->page());
    QWebSettings *settings = m_pView->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    // Without delegation the page would follow links itself and linkClicked would not be emitted.
    m_pView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(m_pView, &QWebView::linkClicked, this, &QorVqUIQuarantineDialog::onLinkClicked);
    // The cast relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_pView, 1);
    m_pView->show();  // a child made after the dialog was shown stays hidden otherwise
    return m_pView;
}

// Once a view exists, an empty text is loaded too, so it blanks the previous notice.
void QorVqUIQuarantineDialog::setMessage(const QString &html) {
    if (html.isEmpty() && !m_pView)
        return;  // nothing shown yet and nothing to show
    webView()->page()->mainFrame()->setHtml(html, QUrl());
}

void QorVqUIQuarantineDialog::onLinkClicked(const QUrl &url) {
    QorVqUILinkPolicy::open(url, QorVqUILinkPolicy::Kind::Web);
}
