// QorVqUIConfirmDialog: asks the user to confirm one action, as a Yes/No
// question or as a Continue/Cancel question whose Continue may be disabled
// (the agent decides whether the user may go on at all). The Continue/Cancel
// form is a warning: it shows a warning icon, its message as plain text (a
// sentence of ours around a server's name), and Cancel is its focused
// default. A Yes/No question that removes what the user saved is drawn the
// same way (showAsWarning), with No as its default. Either button answers once and deletes the prompt; Return
// clicks the default button. Escape and the window's close button delete it without an answer, with the
// base's cancelled once instead, for the callers that take a close as Cancel.
#pragma once

#include "QorVqUIDialog.h"

class QPushButton;

class QorVqUIConfirmDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    // Yes/No form.
    explicit QorVqUIConfirmDialog(const QString &message, QWidget *parent = nullptr);
    // Continue/Cancel form; Continue is enabled only when canContinue is true.
    QorVqUIConfirmDialog(const QString &message, bool canContinue, QWidget *parent = nullptr);
    // The warning image, and the refusing button as the focused default.
    void showAsWarning();

Q_SIGNALS:
    void confirmResult(bool isConfirmed);

private Q_SLOTS:
    void onYesButtonClick();
    void onNoButtonClick();

private:
    void build(const QString &message, const QString &yesText, const QString &noText, bool canAccept);
    void answer(bool isConfirmed);

    QPushButton *m_pYes = nullptr;
    QPushButton *m_pNo = nullptr;
};
