// Overwriting secrets the command objects held for one request (passcodes,
// tickets, the request texts that carried them). GUI thread only.
#pragma once

#include <QString>

// Overwrites the text's buffer when nothing else shares it, then empties it.
// A shared buffer belongs to its other holder, which wipes its own copy.
inline void qorWipeText(QString &text) {
    if (!text.isEmpty() && text.isDetached())
        text.fill(QChar::Null);
    text.clear();
}
