// QorVqUISentence: a sentence of the program's own that carries outside values
// (a server, gateway, portal, user or certificate name the agent or a portal
// gave). Each value becomes text that can neither add markup nor move the
// words around it: line breaks and other control characters become blanks,
// its own direction controls and marks are dropped, it is cut to
// kMaxValueChars (an ellipsis says so), and it is wrapped in a first-strong
// isolate (U+2068) ... pop directional isolate (U+2069), so its direction is
// its own and the sentence's words keep their order. The sentence comes back
// as plain text through QorVqUISafeText: a label shows it as text whatever its
// format (escaped where the label shows markup). GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "QorVqUISafeText.h"

class QorVqUISentence {
public:
    static constexpr int kMaxValueChars = 512;
    static constexpr QChar kIsolate = QChar(0x2068);
    static constexpr QChar kPopIsolate = QChar(0x2069);

    // The sentence with each %1 ... %9 replaced by that value, as text.
    // Replaced in one pass, so a value's own "%2" stays as it is.
    [[nodiscard]] static QorVqUISafeString arg(const QString &sentence, const QStringList &values);
    // The same sentence before the filter, for one that is changed or sent on
    // and reaches QorVqUISafeText later (once).
    [[nodiscard]] static QString fill(const QString &sentence, const QStringList &values);
    // One outside value as it stands inside a sentence (an empty one stays empty).
    [[nodiscard]] static QString value(const QString &text);
};
