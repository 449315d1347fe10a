/*
 * Lays out the account, portal and SSL rows and keeps the SSL choice in step with its check box.
 * Setters write into the widgets, and the account and portal getters read the text back from them,
 * so the widgets are the only store for those two. The SSL selection and the local choice are kept
 * in members, changed by setSslOnlySelection or by the user's click.
 */
#include "GeneralTab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>

#include "QorVqUIGlobals.h"
#include "QorVqUIReportHeader.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"

GeneralTab::GeneralTab(QWidget *parent) : QWidget(parent) {
    m_pAccount = new QorVqUITextLabel(this);  // the agent's name of the user
    m_pAccount->setObjectName(QStringLiteral("accountValue"));
    m_pAccount->setTextFormat(Qt::PlainText);

    m_pSignOut = new QPushButton(tr("Sign Out"), this);
    m_pSignOut->setStyleSheet(g_csSecondaryStyle);
    // The hidden button keeps its space, so the account row does not shift when the button comes
    // and goes.
    QSizePolicy keepSpace = m_pSignOut->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_pSignOut->setSizePolicy(keepSpace);
    m_pSignOut->hide();
    connect(m_pSignOut, &QPushButton::clicked, this, &GeneralTab::signOut);

    m_pPortal = new QLineEdit(this);
    m_pPortal->setMaxLength(255);
    m_pPortal->setStyleSheet(QStringLiteral("background-color:white"));
    m_pPortal->setAccessibleName(tr("Portal address"));

    m_pSslOnly = new QCheckBox(tr("Connect with SSL Only"), this);
    m_pSslCaption = new QLabel(tr("VPN:"), this);
    connect(m_pSslOnly, &QCheckBox::stateChanged, this, &GeneralTab::onSslSelectionChanged);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Account:"), this), 0, 0, Qt::AlignLeft);
    grid->addWidget(m_pAccount, 0, 1);
    grid->addWidget(m_pSignOut, 0, 4, Qt::AlignRight);
    grid->addWidget(QorVqUIReportHeader::separator(this), 1, 0, 1, 5);
    grid->addWidget(new QLabel(tr("Portal:"), this), 2, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_pPortal, 2, 1, 1, 4);
    grid->addWidget(QorVqUIReportHeader::separator(this), 3, 0, 3, 5);
    grid->addWidget(m_pSslCaption, 5, 0);
    grid->addWidget(m_pSslOnly, 5, 1);

    // Applies the members' defaults, 0 and false, so the SSL row starts hidden.
    setSslOnlySelection(m_nSslOnlySelection, m_bLocalSslEnabled);
}

QString GeneralTab::getPortal() const {
    return m_pPortal->text().simplified();
}

void GeneralTab::setPortal(const QString &portal) {
    m_pPortal->setText(QorVqUISafeText::plain(portal).text());
}

void GeneralTab::setPortalEditable(bool canChangePortal) {
    // An empty portal field stays editable even without permission, or no address could ever be
    // typed in. The text is tested only during this call, so set the portal first.
    const bool editable = canChangePortal || m_pPortal->text().isEmpty();
    m_pPortal->setEnabled(editable);
    m_pPortal->setReadOnly(!editable);
}

QString GeneralTab::getAccount() const {
    return m_pAccount->text();
}

void GeneralTab::setAccount(const QString &user, bool enableSignOut) {
    // An empty user counts as signed out, and enableSignOut is then ignored.
    if (user.isEmpty()) {
        clearAccount();
        return;
    }
    m_pAccount->setText(QorVqUISafeText::plain(user).text());
    m_pSignOut->setVisible(enableSignOut);
}

void GeneralTab::clearAccount() {
    m_pAccount->clear();
    m_pSignOut->hide();
}

void GeneralTab::setSslOnlySelection(int sslOnlySelection, bool localSslEnabled) {
    m_nSslOnlySelection = sslOnlySelection;
    m_bLocalSslEnabled = localSslEnabled;
    if (sslOnlySelection == 0 || sslOnlySelection == 1) {
        m_pSslOnly->setCheckable(false);
        m_pSslOnly->hide();
        m_pSslCaption->hide();
    } else if (sslOnlySelection == 2) {
        m_pSslCaption->show();
        m_pSslOnly->show();
        // Must come before setChecked, which has no effect on a button that is not checkable.
        m_pSslOnly->setCheckable(true);
        // A change of state reports itself through onSslSelectionChanged.
        m_pSslOnly->setChecked(localSslEnabled);
    }
}

void GeneralTab::onSslSelectionChanged(int val) {
    // Stored before the signal goes out, so a slot that calls isLocalSslEnabled sees the new
    // choice.
    m_bLocalSslEnabled = val != 0;
    emit sslCheckClicked(val != 0);
}
