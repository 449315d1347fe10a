// What the main window's views give a screen reader and the desktop's font:
// the fields' names, the status lines told as a view changes them, and the
// height a view's content needs where that is more than the view's own
// (drawn for the usual font, which a form's fields and gaps may already
// exceed). GUI thread only.
#include <functional>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QorVqUI.h"
#include "QorVqUIAnnouncer.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIPlacement.h"
#include "QorVqUISecretEdit.h"

namespace {

// Calls back once the watched widget's layout was done again: a line, an
// image or a control of the view changed after the view was drawn.
class LaidOutAgain : public QObject {
public:
    LaidOutAgain(QObject *parent, std::function<void()> done) : QObject(parent), m_done(std::move(done)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // The widget's own layout took the request before any filter sees it.
        if (event->type() == QEvent::LayoutRequest)
            m_done();
        return false;
    }

private:
    std::function<void()> m_done;
};

}  // namespace

void QorVqUI::nameFieldsAndFollowFont() {
    m_pPortalEdit->setAccessibleName(tr("Portal address"));
    m_pUserEdit->setAccessibleName(tr("Username"));
    m_pPasswordEdit->setAccessibleName(tr("Password"));
    m_pTokenEdit->setAccessibleName(tr("Passcode"));
    m_pGatewayLabel->setBuddy(m_pGatewayCombo);
    // After the scaled lines have taken the new size (queued there too).
    connect(
        qGuiApp, &QGuiApplication::fontChanged, this, [this] { makeRoomForText(); }, Qt::QueuedConnection);
    // Measuring there relays nothing: relaying posts the request anew.
    centralWidget()->installEventFilter(new LaidOutAgain(this, [this] {
        const int before = height();
        makeRoomForText(false);
        if (height() != before && isVisible())
            qorPlaceAt(this, QPoint(m_nWindowX, m_nWindowY));
    }));
}

void QorVqUI::tellStatusLines() {
    qorAnnounceLines({m_pTitleLabel, m_pMessageLabel, m_pStillWorkingLabel, m_pErrorLabel}, m_pErrorLabel);
}

void QorVqUI::makeRoomForText(bool relayout) {
    int room = m_nViewHeight;
    if (m_pOuterLayout != nullptr) {
        // A line drawn on one row wraps where a larger font makes it wider than the window.
        for (QLabel *line : {m_pTitleLabel, m_pMessageLabel})
            if (!line->wordWrap() && line->sizeHint().width() > width() - 20)
                line->setWordWrap(true);
        // The nested layouts keep their last sizes until the whole is laid out again.
        if (relayout) {
            m_pOuterLayout->invalidate();
            m_pOuterLayout->activate();
        }
        room = qMax(room, m_pOuterLayout->hasHeightForWidth() ? m_pOuterLayout->minimumHeightForWidth(width())
                                                              : m_pOuterLayout->minimumSize().height());
    }
    if (room != height())
        setFixedHeight(room);
}
