// QorVqUISafeText: the one way text from outside (agent notices, portal pages)
// reaches a label or a text browser. Plain text passes as it is. Rich text is
// parsed once into a document that loads nothing; every image that is not one
// of the program's built-in images (":/..." or "qrc:/...") is removed, every
// background image is dropped, so is a font family its HTML could not quote,
// and the document's own HTML is what the widget gets, once it has read back
// (parsed and laid out again, as the widget will) asking for nothing but
// built-in images; HTML that does not is shown as the document's plain text.
// No file, device, path or network address named in the text is ever opened,
// and style sheets it links or imports are not read. Size and nesting are held
// to QorVqUISafeTextBounds first, and so is plain text. GUI thread only.
#pragma once

#include <QString>

class QFont;
class QLabel;
class QTextBrowser;

class QorVqUISafeText {
public:
    // Images larger than this on either side are shown at this size.
    static constexpr int kMaxImageSide = 1024;

    // Rich text rebuilt as above, laid out in font by default.
    [[nodiscard]] static QString filterHtml(const QString &html, const QFont &font);
    // The label's text, in the label's own format: rich text (RichText, or
    // AutoText that looks like markup) goes through filterHtml.
    static void setText(QLabel *label, const QString &text);
    // The browser's HTML through filterHtml.
    static void setHtml(QTextBrowser *browser, const QString &html);
    // A tool tip of outside text, bounded, that shows as that text and never
    // as markup.
    [[nodiscard]] static QString toolTip(const QString &text);
    // The built-in image a name refers to, as ":/path", or a null string for
    // anything else (also a built-in path that holds no resource).
    [[nodiscard]] static QString builtInImage(const QString &name);
};
