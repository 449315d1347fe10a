// QorVqUISafeText: the one way text from outside (agent notices, portal pages,
// names) reaches a widget. Plain text is held to QorVqUISafeTextBounds. Rich
// text is written anew by QorVqUIMarkupWriter, and only what it wrote reaches
// Qt's parser: no file, device, path or network address named in the text is
// ever opened, no style sheet is read, and the only images are the program's
// built-in ones (":/..." or "qrc:/..."). QorVqUISafeString is text that went
// through here: widgets that show outside text take it, so a call that skips
// the bounds does not compile. A text's layout cost depends on fonts and
// scripts: after the bounds, a text past a few hundred characters keeps a
// bounded count of pictographs, and the document a label makes of it is laid
// out at a prompt's width and held to what ordinary text of its size and
// scripts costs on this machine (QorVqUITextCost), cut only where it costs
// many times more, logged. The texts made within one
// turn of the event loop (one write of the agent) share a budget of
// kMaxCharsPerTurn characters: past it, texts are cut to kMinCharsPastBudget,
// logged once per turn. Prompts (texts the
// user must answer, made under a PromptScope) have a budget of their own, so
// notices of the same turn never cut them. GUI thread only.
#pragma once

#include <QString>

#include "QorVqUISafeTextBounds.h"

class QLabel;
class QTextBrowser;

class QorVqUISafeString {
public:
    QorVqUISafeString() = default;
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] bool isRich() const { return m_rich; }
    [[nodiscard]] bool isEmpty() const { return m_text.isEmpty(); }

private:
    friend class QorVqUISafeText;
    QorVqUISafeString(QString text, bool rich) : m_text(std::move(text)), m_rich(rich) {}

    QString m_text;
    bool m_rich = false;
};

class QorVqUISafeText {
public:
    // Images larger than this on either side are shown at this size.
    static constexpr int kMaxImageSide = 1024;
    static constexpr int kMaxCharsPerTurn = 2 * QorVqUISafeTextBounds::kMaxChars;
    static constexpr int kMinCharsPastBudget = 512;

    // While one lives, the texts made are a prompt's and draw on the prompts'
    // budget of the turn. Prompt dialogs make their outside texts under one.
    class PromptScope {
    public:
        PromptScope();
        ~PromptScope();
        PromptScope(const PromptScope &) = delete;
        PromptScope &operator=(const PromptScope &) = delete;
    };

    // Plain text, bounded, at most maxChars long.
    [[nodiscard]] static QorVqUISafeString plain(const QString &text,
                                                 int maxChars = QorVqUISafeTextBounds::kMaxChars);
    // Rich text written anew.
    [[nodiscard]] static QorVqUISafeString rich(const QString &html);
    // Rich text written anew, as markup.
    [[nodiscard]] static QString filterHtml(const QString &html);
    // The text as a label of this format shows it: rich text (RichText, or
    // AutoText that looks like markup) written anew, other text bounded.
    [[nodiscard]] static QorVqUISafeString forLabel(const QLabel *label, const QString &text);
    static void setText(QLabel *label, const QString &text);
    // A rich text shows as markup, a plain one as its text.
    static void setText(QLabel *label, const QorVqUISafeString &text);
    // The browser's HTML through filterHtml.
    static void setHtml(QTextBrowser *browser, const QString &html);
    // A tool tip of outside text, bounded, that shows as that text and never
    // as markup.
    [[nodiscard]] static QString toolTip(const QString &text);
    // The built-in image a name refers to, as ":/path", or a null string for
    // anything else (also a built-in path that holds no resource).
    [[nodiscard]] static QString builtInImage(const QString &name);
    // Characters left in this turn's budget of the texts made now (tests).
    [[nodiscard]] static int budgetLeft();
};
