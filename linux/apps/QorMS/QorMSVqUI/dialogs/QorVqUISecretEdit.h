// QorVqUISecretEdit: the line edit of the prompts for passwords, tokens,
// passcodes and tickets. It starts masked. wipe() empties it (which also drops
// its undo history) and overwrites the text's buffer when nothing else shares
// it; a receiver that kept an answered copy keeps its own text untouched. The
// destructor wipes, so the secret leaves with the prompt whatever the path.
#pragma once

#include <QLineEdit>

class QorVqUISecretEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QorVqUISecretEdit(QWidget *parent = nullptr);
    ~QorVqUISecretEdit() override;

    void wipe();
};
