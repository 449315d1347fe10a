/*
 * Builds the window and its two buttons at once, but leaves the web view to webView(), so the
 * first setDisplay call is what creates it. setDisplay reads the page text through QorVqUIPageFile
 * and puts it in the view's main frame. A clicked link comes back as a signal to onLinkClicked
 * instead of loading in the view. Agree and Decline each emit their own signal and then close the
 * window.
 */
#include "QorVqUIFedMandateDialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPageFile.h"
#include "QorVqUIWebNetwork.h"
#include "qor_debug.h"

QorVqUIFedMandateDialog::QorVqUIFedMandateDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_pLayout = new QVBoxLayout(this);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setWidgetResizable(true);
    m_pLayout->addWidget(m_pScroll);

    m_pAgree = new QPushButton(tr("Agree"), this);
    m_pDecline = new QPushButton(tr("Decline"), this);
    for (QPushButton *button : {m_pAgree, m_pDecline}) {
        button->setStyleSheet(g_csSecondaryStyle);
        button->setEnabled(true);
    }

    setWindowTitle(tr("Welcome to Corvane"));

    m_pButtonRow = new QHBoxLayout();
    m_pButtonRow->addSpacing(100);
    m_pButtonRow->addWidget(m_pAgree, 0, Qt::AlignRight);
    m_pButtonRow->addSpacing(100);
    m_pButtonRow->addWidget(m_pDecline, 0, Qt::AlignLeft);
    m_pButtonRow->addSpacing(100);
    m_pLayout->addLayout(m_pButtonRow);

    setStyleSheet(QLatin1String(kQorSilverFace));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(600, 600);

    connect(m_pAgree, &QPushButton::clicked, this, &QorVqUIFedMandateDialog::onAccept);
    connect(m_pDecline, &QPushButton::clicked, this, &QorVqUIFedMandateDialog::onDecline);
}

// The page view is made when the page is first shown.
QWebView *QorVqUIFedMandateDialog::webView() {
    if (m_pView)
        return m_pView;
    // The view gets no parent here; setWidget below hands it to the scroll area, which then owns
    // and deletes it.
    m_pView = new QWebView();
    // The guard and the settings go on before the view is returned, so setDisplay cannot load any
    // HTML into a page that lacks them.
    QorVqUIWebNetwork::guard(m_pView->page());
    QWebSettings *settings = m_pView->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    // WebKit emits linkClicked only for delegated links. Without this policy a click would load
    // the target inside the view and onLinkClicked would not run.
    m_pView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(m_pView, &QWebView::linkClicked, this, &QorVqUIFedMandateDialog::onLinkClicked);
    m_pScroll->setWidget(m_pView);
    m_pView->show();  // a child made after the dialog was shown stays hidden otherwise
    return m_pView;
}

void QorVqUIFedMandateDialog::setDisplay() {
    QString html;
    // A missing or empty file is only logged. html is then still empty, and the setHtml call below
    // runs all the same, so the view turns blank instead of keeping a page from an earlier call.
    switch (QorVqUIPageFile::read(QDir::homePath() + "/.Corvane/VqWelcome.html", &html)) {
        case QorVqUIPageFile::Result::Missing:
            QOR_DEBUG("QorVqUIFedMandateDialog::setDisplay cannot open html file\n");
            break;
        case QorVqUIPageFile::Result::Empty:
            QOR_DEBUG("QorVqUIFedMandateDialog::setDisplay html file is empty\n");
            break;
        case QorVqUIPageFile::Result::Read:
            break;
    }
    webView()->page()->mainFrame()->setHtml(html, QUrl());
}

void QorVqUIFedMandateDialog::onLinkClicked(const QUrl &url) {
    QOR_DUMP("QorVqUIFedMandateDialog::onLinkClicked hyperlink is clicked \n");
    QorVqUILinkPolicy::open(url, QorVqUILinkPolicy::Kind::Page);
}

void QorVqUIFedMandateDialog::onAccept() {
    QOR_DUMP("QorVqUIFedMandateDialog::onAccept accept is clicked \n");
    // The signal goes out before the close, so a directly connected slot runs while the window is
    // still open. No delete-on-close attribute is set here, so close() hides the dialog and it can
    // be shown again.
    emit fedMandateAccepted();
    close();
}

void QorVqUIFedMandateDialog::onDecline() {
    QOR_DUMP("QorVqUIFedMandateDialog::onDecline decline is clicked \n");
    emit fedMandateDeclined();
    close();
}
