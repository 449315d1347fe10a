/*
 * Under a right-to-left layout, a translator wraps plain source texts in left-to-right isolate
 * marks, while an application-wide event filter strips direction controls from window titles in
 * either layout. Qt asks the translator installed last first, so a catalogue must be installed
 * after this one for its translations to win there.
 */
#include "QorVqUIDirection.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTranslator>
#include <QWidget>

namespace {

class OwnDirectionTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    // With no file loaded the base class would report itself empty, and Qt would send no
    // LanguageChange when installing it.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        // Key names stay unmarked, since Qt also matches shortcut text against them.
        if (sourceText == nullptr || *sourceText == '\0' || qstrcmp(context, "QShortcut") == 0 ||
            !QGuiApplication::isRightToLeft())
            return QString();  // the next translator's, or the source as it is
        return qorOwnText(QString::fromUtf8(sourceText));
    }
};

bool isDirectionControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// Takes the direction controls out of every window's title as it is set.
class TitleKeeper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::WindowTitleChange && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            const QString title = widget->windowTitle();
            if (widget->isWindow() && std::any_of(title.cbegin(), title.cend(), isDirectionControl))
                widget->setWindowTitle(qorWithoutDirectionControls(title));  // comes back with none
        }
        return false;
    }
};

}  // namespace

QString qorWithoutDirectionControls(const QString &text) {
    QString bare;
    bare.reserve(text.size());
    for (QChar c : text)
        if (!isDirectionControl(c))
            bare += c;
    return bare;
}

QString qorOwnText(const QString &text) {
    // Text that already starts with the isolate comes back as it is, so passing it through twice
    // adds one pair of marks only.
    if (text.isEmpty() || !QGuiApplication::isRightToLeft() || Qt::mightBeRichText(text) ||
        text.startsWith(kQorLeftToRightIsolate))
        return text;
    return kQorLeftToRightIsolate + text + kQorPopIsolate;
}

void qorKeepOwnTextDirection() {
    static OwnDirectionTranslator *translator = nullptr;
    // Without an application object the pointer stays null, so a later call can still install
    // both; after that, further calls do nothing.
    if (translator != nullptr || qApp == nullptr)
        return;
    translator = new OwnDirectionTranslator(qApp);
    QCoreApplication::installTranslator(translator);
    qApp->installEventFilter(new TitleKeeper(qApp));
}
