/*
 * Lifts the palette's disabled text colours to a readable contrast with their backgrounds and
 * picks error and link colours that suit a widget's face. The keeper applies the lifted palette to
 * the whole application, once at the start and again at each application palette change. The error
 * and link styles are fixed strings worked out from the palette at the time of the call, so a
 * later palette change needs a new call.
 */
#include "QorVqUIReadablePalette.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {

double Linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double Contrast(const QColor &a, const QColor &b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The order of the arguments does not matter; black on white gives 1.05 / 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

constexpr double kReadable = 4.5;

// Follows the desktop's palette: a new one is made readable as it comes.
class PaletteKeeper : public QObject {
public:
    using QObject::QObject;

    static void apply() {
        const QPalette readable = qorReadablePalette(QApplication::palette());
        // Setting the palette raises the change event again; the second pass alters nothing, and
        // this test ends the recursion.
        if (readable != QApplication::palette())
            QApplication::setPalette(readable);  // comes back here, readable
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }
};

// The first colour that reads at 4.5:1 on the face the widget takes from
// its palette; the last one when none does.
QString ReadableOnFace(const QWidget *widget, std::initializer_list<const char *> colours) {
    const QColor face = widget->palette().color(widget->backgroundRole());
    const char *chosen = nullptr;
    for (const char *colour : colours) {
        chosen = colour;
        // Dark candidates come first: #c80000 passes on white, but reaches only about 3.5 on
        // black, where #ff8a8a is taken.
        if (Contrast(QColor(QLatin1String(colour)), face) >= kReadable)
            break;
    }
    return QStringLiteral("color: ") + QLatin1String(chosen);
}

}  // namespace

QString qorErrorStyle(const QWidget *widget) {
    return ReadableOnFace(widget, {"#c80000", "#a00000", "#800000", "#ff8a8a", "#ffc0c0"});
}

QString qorLinkStyle(const QWidget *widget) {
    return ReadableOnFace(widget, {"#0000ff", "#0000a0", "#9cc2ff", "#d0e2ff"});
}

QPalette qorReadablePalette(const QPalette &palette) {
    QPalette readable = palette;
    static const std::pair<QPalette::ColorRole, QPalette::ColorRole> kPairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::PlaceholderText, QPalette::Base}};
    for (const auto &[textRole, backRole] : kPairs) {
        const QColor back = palette.color(QPalette::Disabled, backRole);
        const QColor greyed = palette.color(QPalette::Disabled, textRole);
        if (Contrast(greyed, back) >= kReadable)
            continue;
        // A hint is mixed toward the active text colour, not toward its own active colour.
        const QColor full = palette.color(QPalette::Active,
                                          textRole == QPalette::PlaceholderText ? QPalette::Text : textRole);
        QColor mixed = full;
        // Steps of a twentieth keep the result as grey as the limit allows: #a0a0a0 going to black
        // on white stops at f = 0.30, #707070. If no step passes, the full colour stays.
        for (int step = 19; step > 0; --step) {  // from the greyed colour toward the full one
            const double f = 1.0 - step / 20.0;
            const QColor c = QColor::fromRgbF(greyed.redF() + (full.redF() - greyed.redF()) * f,
                                              greyed.greenF() + (full.greenF() - greyed.greenF()) * f,
                                              greyed.blueF() + (full.blueF() - greyed.blueF()) * f);
            if (Contrast(c, back) >= kReadable) {
                mixed = c;
                break;
            }
        }
        readable.setColor(QPalette::Disabled, textRole, mixed);
    }
    return readable;
}

void qorKeepGreyedTextReadable() {
    static PaletteKeeper *keeper = nullptr;
    // The static pointer keeps repeated calls from adding a second filter; qApp owns the keeper.
    if (keeper == nullptr && qApp != nullptr) {
        keeper = new PaletteKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    PaletteKeeper::apply();
}
