/*
 * Builds the heading and separator as children of the calling dialog, which owns them, and works
 * out its centred position.
 */
#include "QorVqUIReportHeader.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>

#include "QorVqUIFontScale.h"
#include "QorVqUIGlobals.h"

QLabel *QorVqUIReportHeader::heading(QWidget *dialog) {
    // Each window translates the heading in its own context.
    auto *label =
        new QLabel(QCoreApplication::translate(dialog->metaObject()->className(), "Report an Issue"), dialog);
    qorScaleFont(label, 14);
    return label;
}

QFrame *QorVqUIReportHeader::separator(QWidget *dialog) {
    auto *line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Set the dialog's minimum size before calling this: the position is computed from it, and an
// unset minimum counts as 0 by 0.
QPoint QorVqUIReportHeader::position(QWidget *dialog) {
    dialog->resize(dialog->minimumSize());
    return qorCentredPos(dialog->width(), dialog->height());
}
