// QorVqUIReportHeader: the parts the three report-an-issue windows share: the
// "Report an Issue" heading, the separator line under it, and the position
// that centres a window of the given size in the screen rectangle.
#pragma once

#include <QPoint>

class QFrame;
class QLabel;
class QWidget;

class QorVqUIReportHeader {
public:
    static QLabel *heading(QWidget *dialog);
    static QFrame *separator(QWidget *dialog);
    // Resizes the dialog to its minimum size and returns where that size is centred.
    static QPoint position(QWidget *dialog);
};
