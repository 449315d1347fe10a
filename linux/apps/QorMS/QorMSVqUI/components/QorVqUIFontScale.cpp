#include "QorVqUIFontScale.h"

#include <QApplication>
#include <QWidget>

namespace {

const char kFontScale[] = "qorFontScale";

void ApplyScale(QWidget *widget) {
    const double factor = widget->property(kFontScale).toDouble() / kQorDesignPoints;
    QFont font = widget->font();
    const QFont base = QApplication::font(widget);
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(base.pixelSize() * factor));
    widget->setFont(font);
}

// A widget with a style sheet keeps the font it had when the sheet was
// applied: a new desktop font reaches it once its sheet is applied again.
// Queued, so that the windows have taken the new font first; the widgets
// scaled here then take their sizes from it.
void FollowFont() {
    static bool connected = false;
    if (connected || qApp == nullptr)
        return;
    connected = true;
    QObject::connect(
        qApp, &QGuiApplication::fontChanged, qApp,
        [] {
            const QWidgetList all = QApplication::allWidgets();
            for (QWidget *widget : all) {
                if (widget->styleSheet().isEmpty())
                    continue;
                bool styledAbove = false;
                for (QWidget *p = widget->parentWidget(); p && !styledAbove; p = p->parentWidget())
                    styledAbove = !p->styleSheet().isEmpty();
                if (!styledAbove)
                    widget->setStyleSheet(widget->styleSheet());  // also sets its children's
            }
            for (QWidget *widget : all)
                if (widget->property(kFontScale).isValid())
                    ApplyScale(widget);
        },
        Qt::QueuedConnection);
}

}  // namespace

void qorScaleFont(QWidget *widget, double points) {
    if (widget == nullptr)
        return;
    widget->setProperty(kFontScale, points);
    ApplyScale(widget);
    FollowFont();
}
