/*
 * Decides whether the welcome page is due, loads its HTML into a label and reports clicks on the
 * check box. canDisplayWelcome is the entry point: it tests the welcome globals, then has
 * setDisplay work out m_bShow, set the box and load the page. determineDisplayWelcome works out
 * the same flag from the settings file when the dialog is built. Both let the user's choice count
 * only while g_bAllowHideWelcome is set.
 */
#include "QorVqUIWelcome.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPageFile.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"
#include "QorVqUIUtils.h"
#include "qor_debug.h"

namespace {

const char kDisplayWelcome[] = "DisplayWelcome";

}  // namespace

QorVqUIWelcome::QorVqUIWelcome(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    m_pPage = new QorVqUITextLabel();
    m_pPage->setAlignment(Qt::AlignCenter);
    m_pPage->setStyleSheet("background-color:white");
    m_pPage->setTextFormat(Qt::RichText);
    // With this off, QLabel emits linkActivated instead of opening the link itself, so
    // onLinkActivated decides what happens.
    m_pPage->setOpenExternalLinks(false);
    connect(m_pPage, &QLabel::linkActivated, this, &QorVqUIWelcome::onLinkActivated);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the label, which is why it is created without a parent.
    scroll->setWidget(m_pPage);

    m_pDoNotShow = new QCheckBox("Do not show this again", this);
    determineDisplayWelcome();
    // Only a click (mouse or keyboard) is the user's choice: the program's own
    // setChecked calls must not send an update that overwrites the stored one.
    connect(m_pDoNotShow, &QCheckBox::clicked, this,
            [this](bool checked) { onWelcomeStateChanged(checked ? Qt::Checked : Qt::Unchecked); });
    // Clears the box whatever determineDisplayWelcome made of it; m_bShow keeps its value, and
    // setDisplay sets the box again.
    m_pDoNotShow->setChecked(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(m_pDoNotShow, 0, Qt::AlignRight);

    setWindowTitle(tr("Welcome to Corvane"));
    setBaseSize(600, 500);
    setStyleSheet(QLatin1String(kQorSilverFace));
    setFocusPolicy(Qt::StrongFocus);
}

// Stores the choice before any test, so it is kept even when the answer is no. A false result can
// also come from setDisplay, when hiding is allowed and userChoice is false.
bool QorVqUIWelcome::canDisplayWelcome(bool userChoice, bool fromMenu) {
    m_bUserChoice = userChoice;
    QOR_DEBUG(
        "QorVqUIWelcome::canDisplayWelcome enter userChoice %d, g_bDisplayWelcome %d  "
        "g_bAllowHideWelcome %d g_bHipMsgRcvd %d\n",
        userChoice, g_bDisplayWelcome, g_bAllowHideWelcome, g_bHipMsgRcvd);
    if (!fromMenu) {
        if (!g_bHipMsgRcvd)
            return false;
        // Uses up the message, even if a later test refuses the page: an automatic display needs a
        // new one each time, while the menu neither needs nor clears it.
        g_bHipMsgRcvd = false;
    }
    if (!g_bDisplayWelcome)
        return false;
    if (g_csWelcomeLocation.isNull()) {
        QOR_DEBUG(
            "QorVqUIWelcome::canDisplayWelcome g_csWelcomeLocation is null, not display welcome page \n");
        return false;
    }
    setDisplay();
    QOR_DEBUG("QorVqUIWelcome::canDisplayWelcome %s. \n", m_bShow ? "yes" : "no");
    return m_bShow;
}

void QorVqUIWelcome::setDisplay() {
    if (g_bAllowHideWelcome) {
        m_pDoNotShow->setEnabled(true);
        m_bShow = m_bUserChoice;
        m_pDoNotShow->setChecked(!m_bUserChoice);
        // A hidden page is not loaded; the label keeps its earlier text.
        if (!m_bShow)
            return;
    } else {
        m_pDoNotShow->setEnabled(true);
        m_pDoNotShow->setChecked(false);
        m_pDoNotShow->setEnabled(false);
        m_bShow = true;
    }
    QString html;
    // A missing or empty file is only logged: m_bShow stays true, so canDisplayWelcome still
    // answers yes.
    switch (QorVqUIPageFile::read(g_csWelcomeLocation, &html)) {
        case QorVqUIPageFile::Result::Missing:
            QOR_DEBUG("QorVqUIWelcome::setDisplay cannot open html file. \n");
            break;
        case QorVqUIPageFile::Result::Empty:
            QOR_DEBUG("QorVqUIWelcome::setDisplay html file is empty. \n");
            break;
        case QorVqUIPageFile::Result::Read:
            break;
    }
    QorVqUISafeText::setText(m_pPage, html);
}

void QorVqUIWelcome::determineDisplayWelcome() {
    m_pDoNotShow->setEnabled(true);
    QString text;
    // Without a stored value m_bShow stays as it was, which is true on a new dialog.
    if (qorReadUserSetting(nullptr, kDisplayWelcome, &text) != QorUserSetting::Found)
        return;
    // Text that is no number becomes 0: " 1 " shows the page, while "yes" hides it if hiding is
    // allowed.
    const int value = text.trimmed().toInt();
    QOR_DEBUG("read from xml displaywelcom is %d g_bAllowHideWelcome %d \n", value, g_bAllowHideWelcome);
    if (g_bAllowHideWelcome) {
        m_pDoNotShow->setEnabled(true);
        m_bShow = value == 1;
        m_pDoNotShow->setChecked(!m_bShow);
    } else {
        m_pDoNotShow->setChecked(false);
        m_pDoNotShow->setEnabled(false);
        m_bShow = true;
    }
}

void QorVqUIWelcome::onWelcomeStateChanged(int state) {
    QOR_DEBUG("User %s do not show welcome again. \n", state != 0 ? "checked" : "unchecked");
    // The box says "do not show" and the signal says "show", so the value is inverted: Qt::Checked
    // (2) sends 0, Qt::Unchecked (0) sends 1.
    emit checkClicked(state == 0 ? 1 : 0);
}

void QorVqUIWelcome::onLinkActivated(const QString &link) {
    QorVqUILinkPolicy::open(QUrl(link, QUrl::TolerantMode), QorVqUILinkPolicy::Kind::Page);
}
