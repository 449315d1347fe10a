#include "QorVqUIFieldStyle.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

const char kEmpty[] = "qorEmpty";
const char kFontScale[] = "qorFontScale";
const char kAnnounced[] = "qorAnnounced";
const char kNamedBox[] = "qorNamedBox";
const char kAnnouncer[] = "qorAnnouncer";
const char kSaid[] = "qorSaid";

void Restyle(QLineEdit *edit) {
    const bool empty = edit->text().isEmpty();
    if (edit->property(kEmpty).toBool() == empty && edit->property(kEmpty).isValid())
        return;
    edit->setProperty(kEmpty, empty);
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
    edit->update();
}

double Linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double Contrast(const QColor &a, const QColor &b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

constexpr double kReadable = 4.5;

// Follows the desktop's palette: a new one is made readable as it comes.
class PaletteKeeper : public QObject {
public:
    using QObject::QObject;

    static void apply() {
        const QPalette readable = qorReadablePalette(QApplication::palette());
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
        if (Contrast(QColor(QLatin1String(colour)), face) >= kReadable)
            break;
    }
    return QStringLiteral("color: ") + QLatin1String(chosen);
}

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

QorAnnounceHook g_announceHook = nullptr;

void Tell(QObject *object, QAccessible::Event type) {
    QAccessibleEvent event(object, type);
    if (g_announceHook)
        g_announceHook(&event);
    else
        QAccessible::updateAccessibility(&event);
}

// What a screen reader hears whatever has the focus: Qt 5 passes no alert
// event to the accessibility bus, but a reader says an alert as it shows.
// Each window holds one empty, unlaid-out announcer in the alert role, named
// by the last lines told; it is told shown each time that changes. A status
// line itself is re-shown at every redraw, so it cannot carry the alert.
QAccessibleInterface *AnnouncerFactory(const QString &className, QObject *object);

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget *announcer)
        : QAccessibleWidget(announcer, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->property(kSaid).toString() : QString();
    }
};

QWidget *AnnouncerOf(QWidget *window) {
    static const bool installed = (QAccessible::installFactory(AnnouncerFactory), true);
    Q_UNUSED(installed);
    for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->property(kAnnouncer).toBool())
            return child;
    auto *announcer = new QWidget(window);
    announcer->setProperty(kAnnouncer, true);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    announcer->setGeometry(0, 0, 0, 0);
    return announcer;
}

// The words a line shows (its markup, if it shows any, left out).
QString Plain(const QLabel *line) {
    const bool rich = line->textFormat() == Qt::RichText ||
                      (line->textFormat() == Qt::AutoText && Qt::mightBeRichText(line->text()));
    return rich ? QTextDocumentFragment::fromHtml(line->text()).toPlainText() : line->text();
}

// Tells the reader `said` through the window's announcer: a first showing
// of the announcer (with its window) tells it by itself.
void Announce(QWidget *window, const QString &said) {
    QWidget *announcer = AnnouncerOf(window);
    announcer->setProperty(kSaid, said);
    if (announcer->isHidden()) {
        announcer->show();
        if (announcer->isVisible())
            return;  // shown now: Qt told it
    }
    if (announcer->isVisible())
        Tell(announcer, QAccessible::ObjectShow);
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

// Qt names a combo box by its current text on this platform; a screen reader
// then says the value and never what the box is for. A named box is named
// by its accessible name (or its label) and carries its text as its value.
class NamedBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedBoxAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const auto *box = static_cast<const QComboBox *>(widget());
        if (t == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }
    void doAction(const QString &action) override {
        if (action == showMenuAction() || action == pressAction())
            static_cast<QComboBox *>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *AnnouncerFactory(const QString &className, QObject *object) {
    Q_UNUSED(className);
    if (auto *widget = qobject_cast<QWidget *>(object); widget && widget->property(kAnnouncer).toBool())
        return new AnnouncerAccessible(widget);
    return nullptr;
}

QAccessibleInterface *NamedBoxFactory(const QString &className, QObject *object) {
    Q_UNUSED(className);
    if (auto *box = qobject_cast<QComboBox *>(object); box && box->property(kNamedBox).toBool())
        return new NamedBoxAccessible(box);
    return nullptr;
}

}  // namespace

void qorStyleEntryField(QLineEdit *edit) {
    if (edit == nullptr)
        return;
    // #767676 keeps a 4.5:1 contrast on white.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { color: black; } QLineEdit[qorEmpty=\"true\"] { color: #767676; }"));
    Restyle(edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { Restyle(edit); });
}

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
        const QColor full = palette.color(QPalette::Active,
                                          textRole == QPalette::PlaceholderText ? QPalette::Text : textRole);
        QColor mixed = full;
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
    if (keeper == nullptr && qApp != nullptr) {
        keeper = new PaletteKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    PaletteKeeper::apply();
}

void qorScaleFont(QWidget *widget, double points) {
    if (widget == nullptr)
        return;
    widget->setProperty(kFontScale, points);
    ApplyScale(widget);
    FollowFont();
}

void qorAnnounceLines(std::initializer_list<QLabel *> lines, QLabel *errorLine) {
    QWidget *window = nullptr;
    QStringList said;
    for (QLabel *line : lines) {
        if (line == nullptr)
            continue;
        const QString text = line->isVisibleTo(line->window()) ? line->text() : QString();
        if (text == line->property(kAnnounced).toString())
            continue;
        line->setProperty(kAnnounced, text);
        if (text.isEmpty())
            continue;
        window = line->window();
        said << Plain(line);
        Tell(line, QAccessible::NameChanged);
        if (line == errorLine)
            Tell(line, QAccessible::Alert);
    }
    if (window != nullptr)
        Announce(window, said.join(QLatin1Char('\n')));
}

void qorNameBox(QComboBox *box, const QString &name) {
    static const bool installed = (QAccessible::installFactory(NamedBoxFactory), true);
    Q_UNUSED(installed);
    box->setAccessibleName(name);
    box->setProperty(kNamedBox, true);
    // An interface Qt made for the box before it was named is made anew.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
    if (iface && dynamic_cast<NamedBoxAccessible *>(iface) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void qorSetAnnounceHookForTest(QorAnnounceHook hook) {
    g_announceHook = hook;
}
