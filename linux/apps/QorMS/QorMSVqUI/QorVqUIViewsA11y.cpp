// What the main window's views give a screen reader and a larger desktop
// font: the fields' names, the status lines told as a view changes them, and
// the height the lines need when the desktop's font is larger than the usual
// one (the views' own heights are drawn for the usual one). GUI thread only.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QorVqUI.h"
#include "QorVqUIFieldStyle.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUISecretEdit.h"

void QorVqUI::nameFieldsAndFollowFont() {
    m_pPortalEdit->setAccessibleName(tr("Portal address"));
    m_pUserEdit->setAccessibleName(tr("Username"));
    m_pPasswordEdit->setAccessibleName(tr("Password"));
    m_pTokenEdit->setAccessibleName(tr("Passcode"));
    m_pGatewayLabel->setBuddy(m_pGatewayCombo);
    // After the scaled lines have taken the new size (queued there too).
    connect(qGuiApp, &QGuiApplication::fontChanged, this, &QorVqUI::makeRoomForText, Qt::QueuedConnection);
}

void QorVqUI::tellStatusLines() {
    qorAnnounceLines({m_pTitleLabel, m_pMessageLabel, m_pStillWorkingLabel, m_pErrorLabel}, m_pErrorLabel);
}

void QorVqUI::makeRoomForText() {
    int room = m_nViewHeight;
    if (m_pOuterLayout != nullptr && font().pointSizeF() > kQorDesignPoints + 0.5) {
        // A line drawn on one row wraps where the larger font makes it wider than the window.
        for (QLabel *line : {m_pTitleLabel, m_pMessageLabel})
            if (!line->wordWrap() && line->sizeHint().width() > width() - 20)
                line->setWordWrap(true);
        // The nested layouts keep their last sizes until the whole is laid out again.
        m_pOuterLayout->invalidate();
        m_pOuterLayout->activate();
        room = qMax(room, m_pOuterLayout->hasHeightForWidth() ? m_pOuterLayout->minimumHeightForWidth(width())
                                                              : m_pOuterLayout->minimumSize().height());
    }
    if (room != height())
        setFixedHeight(room);
}
