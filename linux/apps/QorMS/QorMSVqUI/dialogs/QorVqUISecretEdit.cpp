#include "QorVqUISecretEdit.h"

#include "QorVqUISecretText.h"

QorVqUISecretEdit::QorVqUISecretEdit(QWidget *parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
}

QorVqUISecretEdit::~QorVqUISecretEdit() {
    wipe();
}

void QorVqUISecretEdit::wipe() {
    QString old = text();
    setText(QString());
    // Once the edit let go of it, an unshared buffer is ours alone to overwrite.
    qorWipeText(old);
}
