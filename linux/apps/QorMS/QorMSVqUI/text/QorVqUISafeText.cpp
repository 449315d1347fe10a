#include "QorVqUISafeText.h"

#include <ctime>
#include <limits>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QTextLayout>
#include <QUrl>

#include "QorVqUIMarkupWriter.h"
#include "QorVqUISafeTextBounds.h"
#include "qor_debug.h"

namespace {

// A turn's budget of one kind of text: prompts, or the rest.
struct Share {
    int used = 0;         // characters
    qint64 layoutNs = 0;  // processor time their layout took
};

Share g_shares[2];
int g_promptScopes = 0;
bool g_turnResetPosted = false;
bool g_turnCutLogged = false;

constexpr qint64 kNsPerMs = 1000000;
constexpr qint64 kTurnDeadlineNs = QorVqUISafeText::kTurnDeadlineMs * kNsPerMs;
// What a text may still take once its turn's deadline is spent.
constexpr qint64 kPastDeadlineNs = QorVqUISafeText::kTextDeadlineMs * kNsPerMs / 10;
constexpr int kLayoutWidth = 400;  // a prompt's text, in pixels
constexpr int kFirstPiece = 64;    // code units

Share &share() {
    return g_shares[g_promptScopes > 0 ? 1 : 0];
}

// The characters this text may keep of the turn's budget; the first text of
// a turn arranges the budget's renewal when the event loop next runs.
int turnAllowance() {
    if (!g_turnResetPosted && QCoreApplication::instance()) {
        g_turnResetPosted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                g_shares[0] = g_shares[1] = Share();
                g_turnResetPosted = false;
                g_turnCutLogged = false;
            },
            Qt::QueuedConnection);
    }
    if (share().layoutNs >= kTurnDeadlineNs)
        return QorVqUISafeText::kMinCharsPastBudget;
    const int left = QorVqUISafeText::kMaxCharsPerTurn - share().used;
    return qBound(QorVqUISafeText::kMinCharsPastBudget, left, QorVqUISafeTextBounds::kMaxChars);
}

// Counts a text's cost against the budget; one line a turn when the budget
// cut a text.
void spend(int cost, bool cut) {
    share().used += cost;
    if (cut && !g_turnCutLogged) {
        g_turnCutLogged = true;
        QOR_ERROR(
            "QorVqUISafeText: texts past %d characters or %d ms of layout in one turn cut to %d or fewer\n",
            QorVqUISafeText::kMaxCharsPerTurn, QorVqUISafeText::kTurnDeadlineMs,
            QorVqUISafeText::kMinCharsPastBudget);
    }
}

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Lays text out in lines of a prompt's width; false when the deadline passed
// before the layout ended.
bool layOut(const QString &text, const QFont &font, qint64 deadline) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    bool done = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kLayoutWidth);
        if (threadCpuNs() > deadline) {
            done = false;
            break;
        }
    }
    layout.endLayout();
    return done && threadCpuNs() <= deadline;
}

// A character of each script in text. Laid out first and not timed, it
// finds the fonts the text needs, which a process does once for each script.
QString scriptSample(const QString &text) {
    QString sample;
    bool seen[QChar::ScriptCount] = {};
    for (int i = 0; i < text.size();) {
        const int at = i;
        uint code = text[i++].unicode();
        if (QChar::isHighSurrogate(code) && i < text.size() && text[i].isLowSurrogate())
            code = QChar::surrogateToUcs4(ushort(code), text[i++].unicode());
        const int script = QChar::script(code);
        if (script >= 0 && script < QChar::ScriptCount && !seen[script]) {
            seen[script] = true;
            sample += text.midRef(at, i - at);
        }
    }
    return sample;
}

// The length of text's prefix laid out by the deadline, paragraph by
// paragraph, a long one in prefixes that double, each ending between
// characters: what is kept was laid out whole, so each layout of it in a
// widget costs about what its layout did here.
int laidOutBy(const QString &text, qint64 deadline) {
    const QFont font = QGuiApplication::font();
    for (int start = 0; start < text.size();) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QString paragraph = text.mid(start, end - start);
        int done = 0;
        for (int piece = kFirstPiece; done < paragraph.size() || done == 0; piece *= 2) {
            int at = qMin(piece, paragraph.size());
            if (at < paragraph.size()) {
                // Found in the piece and the cluster it may split, not in the
                // whole paragraph: finding boundaries costs as laying out does.
                const QString around = paragraph.left(at + QorVqUISafeTextBounds::kMaxClusterLength);
                QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, around);
                clusters.setPosition(at);
                if (!clusters.isAtBoundary()) {
                    const int before = clusters.toPreviousBoundary();
                    clusters.setPosition(at);
                    const int after = clusters.toNextBoundary();
                    at = before > done ? before : after > at ? after : paragraph.size();
                }
            }
            // The first piece stays whatever it took: no text is emptied.
            if (!layOut(paragraph.left(at), font, deadline))
                return start + done > 0 ? start + done : at;
            done = qMax(at, 1);
        }
        start = end + 1;
    }
    return text.size();
}

// The length of text to keep: the prefix its layout reached by the text's
// and the turn's deadline; one line when that cuts it.
int withinDeadline(const QString &text) {
    Share &turn = share();
    (void)layOut(scriptSample(text), QGuiApplication::font(), std::numeric_limits<qint64>::max());
    const qint64 start = threadCpuNs();
    const qint64 left = qMax(kTurnDeadlineNs - turn.layoutNs, kPastDeadlineNs);
    const int kept = laidOutBy(text, start + qMin(QorVqUISafeText::kTextDeadlineMs * kNsPerMs, left));
    const qint64 spent = threadCpuNs() - start;
    turn.layoutNs += spent;
    if (kept < text.size())
        QOR_ERROR(
            "QorVqUISafeText: text of %d characters cut to %d where its layout met the deadline (%lld ms)\n",
            text.size(), kept, spent / kNsPerMs);
    return kept;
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
    spend(stream.cost(), stream.isCut() && turn < maxChars);
    kept.truncate(withinDeadline(kept));
    return QorVqUISafeString(kept.size() == text.size() ? text : kept, false);
}

QorVqUISafeString QorVqUISafeText::rich(const QString &html) {
    const int turn = turnAllowance();
    QorVqUIMarkupWriter::Written written = QorVqUIMarkupWriter::write(html, turn);
    spend(written.cost,
          written.cost + QorVqUISafeTextBounds::kMarkCost >= turn && turn < QorVqUISafeTextBounds::kMaxChars);
    const int kept = withinDeadline(written.text);
    if (kept < written.text.size())
        written = QorVqUIMarkupWriter::write(html, turn, kept, false);
    return QorVqUISafeString(std::move(written.markup), true);
}

QString QorVqUISafeText::filterHtml(const QString &html) {
    return rich(html).text();
}

QorVqUISafeString QorVqUISafeText::forLabel(const QLabel *label, const QString &text) {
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
    if (text.isRich() && format == Qt::PlainText)
        label->setTextFormat(Qt::RichText);
    label->setText(!text.isRich() && shownRich ? text.text().toHtmlEscaped() : text.text());
}

void QorVqUISafeText::setHtml(QTextBrowser *browser, const QString &html) {
    if (!browser)
        return;
    browser->setHtml(html.isEmpty() ? html : filterHtml(html));
}

QString QorVqUISafeText::toolTip(const QString &text) {
    const QString bounded = plain(text).text();
    return Qt::mightBeRichText(bounded) ? Qt::convertFromPlainText(bounded) : bounded;
}

int QorVqUISafeText::budgetLeft() {
    return kMaxCharsPerTurn - share().used;
}
