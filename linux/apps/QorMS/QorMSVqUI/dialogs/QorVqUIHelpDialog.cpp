/*
 * Loads the help page into a text browser and decides what a click on a link does. setDisplay
 * reads the file again at each call and either shows it or clears the browser. The browser only
 * reports clicks, and onLinkActivated sorts them into scrolling within the page or handing the
 * link on.
 */
#include "QorVqUIHelpDialog.h"

#include <QScrollArea>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPageFile.h"
#include "QorVqUISafeText.h"
#include "qor_debug.h"

QorVqUIHelpDialog::QorVqUIHelpDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    m_pBrowser = new QTextBrowser();
    m_pBrowser->setStyleSheet("background-color:white");
    m_pBrowser->setOpenExternalLinks(false);
    // With this off the browser changes no page by itself but still emits anchorClicked, so
    // onLinkActivated sees each click.
    m_pBrowser->setOpenLinks(false);
    m_pBrowser->setReadOnly(true);
    connect(m_pBrowser, &QTextBrowser::anchorClicked, this, &QorVqUIHelpDialog::onLinkActivated);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The browser was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(m_pBrowser);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);

    setWindowTitle(tr("Corvane Help"));
    setBaseSize(600, 500);
    setStyleSheet(QLatin1String(kQorSilverFace));
}

void QorVqUIHelpDialog::setDisplay() {
    QString html;
    switch (QorVqUIPageFile::read(g_csHelpLocation, &html)) {
        case QorVqUIPageFile::Result::Missing:
            QOR_DEBUG("QorVqUIHelpDialog::setDisplay cannot open html file. \n");
            // Clearing matters because the dialog is reused: a page from an earlier call would
            // otherwise stay on show.
            m_pBrowser->clear();
            return;
        case QorVqUIPageFile::Result::Empty:
            QOR_DEBUG("QorVqUIHelpDialog::setDisplay html file is empty. \n");
            m_pBrowser->clear();
            return;
        case QorVqUIPageFile::Result::Read:
            QorVqUISafeText::setHtml(m_pBrowser, html);
            return;
    }
}

void QorVqUIHelpDialog::onLinkActivated(const QUrl &link) {
    // A bare "#setup" has no scheme and no path, only the fragment "setup", so the view scrolls.
    // "other.html#setup" has a path and goes to the link policy instead.
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        m_pBrowser->scrollToAnchor(link.fragment());
        return;
    }
    QorVqUILinkPolicy::open(link, QorVqUILinkPolicy::Kind::Page);
}
