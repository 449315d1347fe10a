/*
 * Holds the GUI's shared values and fills the screen rectangle and style sheets on request; the
 * style loader reads ":/" paths, so the resources must be registered first.
 */
#include "QorVqUIGlobals.h"

#include <QFile>

#include "QorVqUIPlacement.h"

int g_nScreenX = 0;
int g_nScreenY = 0;
int g_nScreenWidth = 0;
int g_nScreenHeight = 0;

QString g_csPrimaryStyle;
QString g_csSecondaryStyle;

QString g_csWelcomeLocation;
QString g_csHelpLocation;
bool g_bDisplayWelcome = false;
bool g_bAllowHideWelcome = true;
bool g_bHipMsgRcvd = false;

void qorInitResources() {
    // The resources sit in a static library; naming them here keeps the linker
    // from dropping them.
    Q_INIT_RESOURCE(qorvqui);
}

void qorSetScreenRect(const QRect &geometry) {
    g_nScreenX = geometry.left();
    g_nScreenY = geometry.top();
    // QRect's right() is left + width - 1, so edges 0 and 1919 give 1920.
    g_nScreenWidth = geometry.right() - geometry.left() + 1;
    g_nScreenHeight = geometry.bottom() - geometry.top() + 1;
}

QString qorReadResourceText(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = f.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

bool qorLoadStyleSheets() {
    g_csPrimaryStyle = qorReadResourceText(":/primary_style.qss");
    g_csSecondaryStyle = qorReadResourceText(":/secondary_style.qss");
    // An empty sheet, or one starting with a NUL, counts as missing; the other still stays loaded.
    return !g_csPrimaryStyle.isEmpty() && !g_csSecondaryStyle.isEmpty();
}

QPoint qorCentredPos(int w, int h) {
    const QRect home = qorHomeRect();
    // A window wider than the home rectangle starts left of it: width 1000, w 1200 gives left -
    // 100.
    return QPoint(home.left() + (home.width() - w) / 2, home.top() + (home.height() - h) / 2);
}
