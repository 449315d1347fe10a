/*
 * Bounds outside text, charges it to a budget for each turn of the event loop, and sets it on
 * widgets. plain() and rich() take the same path: turnAllowance() tells how much may be kept, the
 * text is cut or rewritten within that, spend() charges the cost, and QorVqUITextCost may then
 * shorten it by its layout cost. The label, browser and tool tip functions build on these two. The
 * budget is kept in file-wide counters without a lock, so the calls must stay on one thread.
 */
#include "QorVqUISafeText.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>

#include "QorVqUIMarkupWriter.h"
#include "QorVqUISafeTextBounds.h"
#include "QorVqUITextCost.h"
#include "qor_debug.h"

namespace {

// A turn's budget of one kind of text, prompts or the rest, in characters.
int g_used[2] = {};
// A count, not a flag, so the end of an inner scope leaves an outer one in force.
int g_promptScopes = 0;
bool g_turnResetPosted = false;
bool g_turnCutLogged = false;

// Index 1 is the prompts' share and index 0 that of all other texts.
int &used() {
    return g_used[g_promptScopes > 0 ? 1 : 0];
}

// The characters this text may keep of the turn's budget; the first text of
// a turn arranges the budget's renewal when the event loop next runs.
int turnAllowance() {
    // The flag keeps it to one renewal a turn. Without an application object nothing is posted and
    // the flag stays clear, so a later call tries again.
    if (!g_turnResetPosted && QCoreApplication::instance()) {
        g_turnResetPosted = true;
        // A queued call runs only after control is back in the event loop, so all texts made by
        // one handler share the budget.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                g_used[0] = g_used[1] = 0;
                g_turnResetPosted = false;
                g_turnCutLogged = false;
            },
            Qt::QueuedConnection);
    }
    const int left = QorVqUISafeText::kMaxCharsPerTurn - used();
    // What is left can be negative, since texts past the budget are still charged; the lower bound
    // then grants kMinCharsPastBudget, so a late text is shortened, not lost.
    return qBound(QorVqUISafeText::kMinCharsPastBudget, left, QorVqUISafeTextBounds::kMaxChars);
}

// Counts a text's cost against the budget; one line a turn when the budget
// cut a text.
void spend(int cost, bool cut) {
    used() += cost;
    if (cut && !g_turnCutLogged) {
        g_turnCutLogged = true;
        QOR_ERROR("QorVqUISafeText: texts past %d characters in one turn cut to %d or fewer\n",
                  QorVqUISafeText::kMaxCharsPerTurn, QorVqUISafeText::kMinCharsPastBudget);
    }
}

}  // namespace

QorVqUISafeText::PromptScope::PromptScope() {
    ++g_promptScopes;
}

QorVqUISafeText::PromptScope::~PromptScope() {
    --g_promptScopes;
}

QString QorVqUISafeText::builtInImage(const QString &name) {
    QString path;
    if (name.startsWith(QLatin1String(":/"))) {
        path = name.mid(1);
    } else {
        const QUrl url(name);
        // Refuses a qrc address with a host; the next check refuses one without a leading slash,
        // such as "qrc:a.png". ":/a.png" and "qrc:/a.png" both end as ":/a.png".
        if (url.scheme() != QLatin1String("qrc") || !url.host().isEmpty())
            return QString();
        path = url.path();
        if (!path.startsWith(QLatin1Char('/')))
            return QString();
    }
    // A ":" path reaches only the compiled-in resources, never the disk.
    const QString resource = QLatin1Char(':') + path;
    return QFile::exists(resource) ? resource : QString();
}

QorVqUISafeString QorVqUISafeText::plain(const QString &text, int maxChars) {
    const int turn = turnAllowance();
    QorVqUISafeTextBounds::Stream stream(qMin(maxChars, turn));
    QString kept = stream.take(text);
    stream.log(text.size());
    // The cut is put down to the budget only when the turn's allowance was tighter than the
    // caller's own limit.
    spend(stream.cost(), stream.isCut() && turn < maxChars);
    kept.truncate(QorVqUITextCost::affordable(kept, [&kept](int prefix, QString *laid) {
        *laid = kept.left(prefix);
        return QorVqUITextCost::documentNs(*laid, false);
    }));
    return QorVqUISafeString(kept.size() == text.size() ? text : kept, false);
}

QorVqUISafeString QorVqUISafeText::rich(const QString &html) {
    const int turn = turnAllowance();
    QorVqUIMarkupWriter::Written written = QorVqUIMarkupWriter::write(html, turn);
    // Written carries no sign of a cut, so a cost within one kMarkCost of the allowance is taken
    // for one.
    spend(written.cost,
          written.cost + QorVqUISafeTextBounds::kMarkCost >= turn && turn < QorVqUISafeTextBounds::kMaxChars);
    // The trials below overwrite written, so the full result is kept for the comparison and for
    // reuse.
    const QorVqUIMarkupWriter::Written whole = written;
    const int kept = QorVqUITextCost::affordable(
        whole.text,
        [&](int prefix, QString *laid) {
            // A shorter version is written anew from the source, since cutting finished markup
            // could split a tag or leave elements open.
            written =
                prefix >= whole.text.size() ? whole : QorVqUIMarkupWriter::write(html, turn, prefix, false);
            *laid = written.text;
            return QorVqUITextCost::documentNs(written.markup, true);
        },
        true);
    // The last length tried need not be the one chosen, so the markup is written once more unless
    // it already has that length.
    if (kept < whole.text.size() && written.text.size() != kept)
        written = QorVqUIMarkupWriter::write(html, turn, kept, false);
    return QorVqUISafeString(std::move(written.markup), true);
}

QString QorVqUISafeText::filterHtml(const QString &html) {
    return rich(html).text();
}

QorVqUISafeString QorVqUISafeText::forLabel(const QLabel *label, const QString &text) {
    // Without a label the text is treated as plain.
    const Qt::TextFormat format = label ? label->textFormat() : Qt::PlainText;
    const bool markup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    // Text without a tag or a reference names nothing and reads as it is written.
    return markup && (text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('&'))) ? rich(text)
                                                                                          : plain(text);
}

void QorVqUISafeText::setText(QLabel *label, const QString &text) {
    if (label)
        setText(label, forLabel(label, text));
}

void QorVqUISafeText::setText(QLabel *label, const QorVqUISafeString &text) {
    if (!label)
        return;
    const Qt::TextFormat format = label->textFormat();
    const bool shownRich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text.text()));
    // A plain text label would show the tags as characters. The new format stays on the label for
    // later texts.
    if (text.isRich() && format == Qt::PlainText)
        label->setTextFormat(Qt::RichText);
    // Plain text is escaped where the label would read it as markup, so that its "<" and "&" are
    // not parsed.
    label->setText(!text.isRich() && shownRich ? text.text().toHtmlEscaped() : text.text());
}

void QorVqUISafeText::setHtml(QTextBrowser *browser, const QString &html) {
    if (!browser)
        return;
    // An empty text skips the filter, which would return an empty html and body pair instead.
    browser->setHtml(html.isEmpty() ? html : filterHtml(html));
}

QString QorVqUISafeText::toolTip(const QString &text) {
    const QString bounded = plain(text).text();
    // A tool tip decides by itself whether its text is markup, so text that looks like markup is
    // converted to an escaped form first.
    return Qt::mightBeRichText(bounded) ? Qt::convertFromPlainText(bounded) : bounded;
}

int QorVqUISafeText::budgetLeft() {
    // Not clamped as in turnAllowance(), so it turns negative once texts past the budget have been
    // charged.
    return kMaxCharsPerTurn - used();
}
