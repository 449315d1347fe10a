// The direction of the program's own words. Its texts are English; under a
// right-to-left layout (an Arabic or Hebrew desktop, -reverse) a paragraph
// takes the layout's direction and moves the neutral characters at a text's
// ends ("Authenticate..." reads "...Authenticate"). A translator (the
// program ships no translations) hands each text the program and Qt ask for through
// tr() back wrapped in a left-to-right isolate (U+2066 ... U+2069) while the
// layout is right-to-left, so every window, label, button and menu keeps the
// words' own order in one place. Rich text is left as it is (its leading
// "<" must stay first), and so are the key names shortcuts are read by.
// Outside values inside a sentence keep their own first-strong isolate
// (QorVqUISentence.h). A window's title goes to the window manager, whose
// title bar gives the text its own direction: every title is kept free of
// direction marks, isolates, embeddings and overrides, in either layout.
// GUI thread only.
#pragma once

#include <QString>

inline constexpr QChar kQorLeftToRightIsolate = QChar(0x2066);
inline constexpr QChar kQorPopIsolate = QChar(0x2069);

// The text as a right-to-left layout shows one of our own: isolated while
// the application's layout is right-to-left, unchanged otherwise.
[[nodiscard]] QString qorOwnText(const QString &text);
// The text without direction marks, isolates, embeddings and overrides.
[[nodiscard]] QString qorWithoutDirectionControls(const QString &text);
// Installs the translator and the title keeper (once; needs the application
// object).
void qorKeepOwnTextDirection();
