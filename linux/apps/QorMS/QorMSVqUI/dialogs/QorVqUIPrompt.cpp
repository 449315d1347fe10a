/*
 * Turns a dismissal into at most one cancelled signal, sent before the dialog hides, through one
 * answered flag.
 */
#include "QorVqUIPrompt.h"

QorVqUIPrompt::QorVqUIPrompt(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

bool QorVqUIPrompt::takeAnswer() {
    if (m_bAnswered)
        return false;
    m_bAnswered = true;
    return true;
}

void QorVqUIPrompt::reject() {
    if (takeAnswer())
        Q_EMIT cancelled();
    QDialog::reject();
}
