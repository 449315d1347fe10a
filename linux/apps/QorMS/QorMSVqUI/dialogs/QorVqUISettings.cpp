/*
 * Builds the settings window around one tab widget and keeps its size, its tabs and their enabled
 * state up to date. The constructor makes the five pages; attachStatusMgr then wires status
 * signals straight to the pages, except the visibility one, which comes through this class to
 * insert or remove Host Profile. Tabs are named by untranslated labels, which showTab takes and
 * tabChanged gives out. The label table and the page arrays share one order, so a moved tab must
 * move in all of them.
 */
#include "QorVqUISettings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "HostProfileTab.h"
#include "NotificationsTab.h"
#include "QorVqUIFieldStyle.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIStatusMgr.h"
#include "TroubleShootingTab.h"

namespace {

// QT_TR_NOOP only marks the words for translation; tr() is applied when a tab is added, so the raw
// word stays usable as a key.
const char *const kLabels[] = {QT_TR_NOOP("General"), QT_TR_NOOP("Connections"), QT_TR_NOOP("Host Profile"),
                               QT_TR_NOOP("Troubleshooting"), QT_TR_NOOP("Notifications")};
// One size for every tab, so the window neither jumps nor moves as a person
// goes through them; it grows where a tab needs more at the desktop's font.
const QSize kSize(700, 600);
// Has to equal the place of Host Profile in kLabels, since updateHostProfileTab uses it both to
// pick the label and to insert the page.
constexpr int kHostProfileIndex = 2;

}  // namespace

QorVqUISettings::QorVqUISettings(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    m_pTabs = new QTabWidget(this);
    m_pGeneralTab = new GeneralTab(this);
    m_pConnectionsTab = new ConnectionsTab(this);
    m_pHostProfileTab = new HostProfileTab(this);
    m_pTroubleShootingTab = new TroubleShootingTab(this);
    m_pNotificationsTab = new NotificationsTab(this);
    QWidget *const tabs[] = {m_pGeneralTab, m_pConnectionsTab, m_pHostProfileTab, m_pTroubleShootingTab,
                             m_pNotificationsTab};
    for (int i = 0; i < 5; ++i)
        m_pTabs->addTab(tabs[i], tr(kLabels[i]));
    // Connected after the tabs are added: the first addTab makes its page current, and that change
    // would otherwise emit tabChanged from inside the constructor.
    connect(m_pTabs, &QTabWidget::currentChanged, this, &QorVqUISettings::onTabChanged);

    m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton *button : m_pButtons->buttons())
        button->setIcon(QIcon());
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(m_pButtons);
    setWindowTitle(QStringLiteral("Settings"));
    // roomFor reads the layout, the tab row and the buttons, so they must all exist by now.
    setFixedSize(roomFor());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setStyleSheet(QLatin1String(kQorSilverFace));
    // What the tabs need follows the desktop's font, once the tabs have it.
    connect(
        qApp, &QGuiApplication::fontChanged, this, [this] { setFixedSize(roomFor()); }, Qt::QueuedConnection);
}

// With side margins of 9 each and a default frame width of 2, frame is 36 and sides is 54, so a
// page needing 660 gives a width of 714, while one needing 600 leaves it at 700. Host Profile is
// measured even while its tab is removed, so its page already fits when it comes back.
QSize QorVqUISettings::roomFor() const {
    const QMargins margins = layout()->contentsMargins();
    // The tab widget sets its row and its pages in from both of its sides.
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_pTabs) + 32;
    const int sides = margins.left() + margins.right() + frame;
    const QWidget *const pages[] = {m_pGeneralTab, m_pConnectionsTab, m_pHostProfileTab,
                                    m_pTroubleShootingTab, m_pNotificationsTab};
    int width = qMax(kSize.width(), m_pTabs->tabBar()->sizeHint().width() + sides);
    for (const QWidget *page : pages)
        width = qMax(width, page->minimumSizeHint().width() + sides);
    // Wrapped lines take the height they need at the width the pages get.
    int page = 0;
    for (const QWidget *tab : pages) {
        QLayout *pageLayout = tab->layout();
        page = qMax(page, pageLayout != nullptr && pageLayout->hasHeightForWidth()
                              ? pageLayout->totalHeightForWidth(width - sides)
                              : tab->minimumSizeHint().height());
    }
    const int height = margins.top() + m_pTabs->tabBar()->sizeHint().height() + page + frame +
                       layout()->spacing() + m_pButtons->sizeHint().height() + margins.bottom();
    return {width, qMax(kSize.height(), height)};
}

QString QorVqUISettings::getCurrentTabLabel() const {
    return ownName(m_pTabs->currentWidget());
}

// A tab is known by the word its label is drawn from.
QString QorVqUISettings::ownName(const QWidget *tab) const {
    // Compares pointers, not label text, so the result does not depend on the language; null or a
    // widget that is not one of the pages gives an empty string.
    const QWidget *const tabs[] = {m_pGeneralTab, m_pConnectionsTab, m_pHostProfileTab, m_pTroubleShootingTab,
                                   m_pNotificationsTab};
    for (int i = 0; i < 5; ++i)
        if (tab != nullptr && tab == tabs[i])
            return QLatin1String(kLabels[i]);
    return QString();
}

void QorVqUISettings::attachStatusMgr(QorVqUIStatusMgr *statusMgr) {
    // Call once per status object: these are plain connections, so a second call with the same one
    // would deliver each signal twice.
    if (!statusMgr)
        return;
    connect(statusMgr, &QorVqUIStatusMgr::hostProfileVisibilityChanged, this,
            &QorVqUISettings::onHostProfileVisibilityChanged);
    // Goes to the page itself, not through the tab widget, so the page keeps up while its tab is
    // removed.
    connect(statusMgr, &QorVqUIStatusMgr::resubmitEnabledChanged, m_pHostProfileTab,
            &HostProfileTab::setResubmitEnabled);
    connect(statusMgr, &QorVqUIStatusMgr::hostProfileTreeReady, m_pHostProfileTab,
            &HostProfileTab::setHostProfileTree);
    connect(statusMgr, &QorVqUIStatusMgr::sslOnlySelectionChanged, m_pGeneralTab,
            &GeneralTab::setSslOnlySelection);
    connect(statusMgr, &QorVqUIStatusMgr::accountChanged, m_pGeneralTab, &GeneralTab::setAccount);
    connect(statusMgr, &QorVqUIStatusMgr::accountCleared, m_pGeneralTab, &GeneralTab::clearAccount);
    connect(statusMgr, &QorVqUIStatusMgr::loginInfoChanged, m_pConnectionsTab, &ConnectionsTab::setLoginInfo);
}

void QorVqUISettings::onHostProfileVisibilityChanged(bool show) {
    // The flag goes first, because updateHostProfileTab compares it with the tabs present.
    setShowHostProfile(show);
    updateHostProfileTab();
}

void QorVqUISettings::showTab(const QString &tabLabel) {
    QWidget *const tabs[] = {m_pGeneralTab, m_pConnectionsTab, m_pHostProfileTab, m_pTroubleShootingTab,
                             m_pNotificationsTab};
    int index = 0;
    for (int i = 0; i < 5; ++i) {
        if (tabLabel == QLatin1String(kLabels[i])) {
            // Looked up by page, as positions shift: without Host Profile, Troubleshooting is at 2
            // instead of 3. Asking for Host Profile while it is removed gives -1, and the current
            // tab then stays.
            index = m_pTabs->indexOf(tabs[i]);
            break;
        }
    }
    if (index >= 0)
        m_pTabs->setCurrentIndex(index);
    qorCentreOnScreen(this);
    show();
    raise();
    activateWindow();
}

void QorVqUISettings::updateHostProfileTab() {
    if (m_pTabs->count() <= kHostProfileIndex)
        return;
    const bool present = m_pTabs->indexOf(m_pHostProfileTab) >= 0;
    if (m_bShowHostProfile && !present) {
        m_pTabs->insertTab(kHostProfileIndex, m_pHostProfileTab, tr(kLabels[kHostProfileIndex]));
        // A removed tab kept the FIPS state it had; refresh it.
        m_pTabs->setTabEnabled(kHostProfileIndex, !m_bFipsInitFailed);
    } else if (!m_bShowHostProfile && present) {
        m_pTabs->removeTab(kHostProfileIndex);
    }
}

// After a failure Troubleshooting stays enabled and the other tabs are disabled; false enables
// them again. The flag is stored for a removed Host Profile, whose index of -1 makes the loop skip
// it.
void QorVqUISettings::setFipsInitFailed(bool failed) {
    m_bFipsInitFailed = failed;
    m_pTabs->setTabEnabled(m_pTabs->indexOf(m_pTroubleShootingTab), true);
    for (QWidget *tab :
         {static_cast<QWidget *>(m_pGeneralTab), static_cast<QWidget *>(m_pConnectionsTab),
          static_cast<QWidget *>(m_pHostProfileTab), static_cast<QWidget *>(m_pNotificationsTab)}) {
        const int index = m_pTabs->indexOf(tab);
        if (index >= 0)
            m_pTabs->setTabEnabled(index, !failed);
    }
}

void QorVqUISettings::onTabChanged(int index) {
    if (index < 0 || index >= m_pTabs->count())
        return;
    // The window manager's frame is known once shown: OK and Cancel stay on the screen.
    if (isVisible())
        qorKeepOnScreen(this);
    emit tabChanged(ownName(m_pTabs->widget(index)));
}
