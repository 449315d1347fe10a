/*
 * Compares each line's shown text with the text remembered on the label itself, tells the reader
 * of the differences, and joins them into one message. The message is stored as a property on the
 * window's announcer before the announcer is told changed, because its accessible name is read
 * from that property.
 */
#include "QorVqUIAnnouncer.h"

#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include "QorVqUIAnnounceHook.h"
#include "QorVqUIAnnounceNameFirst.h"
#include "QorVqUIAnnouncerAccessible.h"

namespace {

const char kAnnounced[] = "qorAnnounced";

QWidget *AnnouncerOf(QWidget *window) {
    qorInstallAnnouncerAccessible();
    for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->property(kQorAnnouncer).toBool())
            return child;
    // Made once for a window, which owns it; later calls find it by its property.
    auto *announcer = new QWidget(window);
    announcer->setProperty(kQorAnnouncer, true);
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

}  // namespace

void qorAnnounceLines(std::initializer_list<QLabel *> lines, QLabel *errorLine) {
    QWidget *window = nullptr;
    QStringList said;
    for (QLabel *line : lines) {
        if (line == nullptr)
            continue;
        // A hidden line counts as empty, so one that hides and later shows the same text is told
        // again, if a call came in between.
        const QString text = line->isVisibleTo(line->window()) ? line->text() : QString();
        if (text == line->property(kAnnounced).toString())
            continue;
        line->setProperty(kAnnounced, text);
        if (text.isEmpty())
            continue;
        // The last changed line's window gets the whole message, so the lines of one call must
        // share a window.
        window = line->window();
        said << Plain(line);
        qorTellReader(line, QAccessible::NameChanged);
        if (line == errorLine)
            qorTellReader(line, QAccessible::Alert);
    }
    if (window == nullptr)
        return;
    QWidget *announcer = AnnouncerOf(window);
    announcer->setProperty(kQorAnnouncerSaid, said.join(QLatin1Char('\n')));
    qorTellAnnouncerChanged(announcer);
}
