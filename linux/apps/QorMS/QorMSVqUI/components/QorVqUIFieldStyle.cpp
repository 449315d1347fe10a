/*
 * Colours an entry field by whether it is empty: each text change updates a property that the
 * style sheet's selector tests.
 */
#include "QorVqUIFieldStyle.h"

#include <QLineEdit>
#include <QStyle>

namespace {

const char kEmpty[] = "qorEmpty";

void Restyle(QLineEdit *edit) {
    const bool empty = edit->text().isEmpty();
    // An unset property also reads false, so isValid lets a filled field's first call through.
    if (edit->property(kEmpty).toBool() == empty && edit->property(kEmpty).isValid())
        return;
    edit->setProperty(kEmpty, empty);
    // Qt does not re-evaluate property selectors by itself.
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
    edit->update();
}

}  // namespace

void qorStyleEntryField(QLineEdit *edit) {
    if (edit == nullptr)
        return;
    // #767676 keeps a 4.5:1 contrast on white.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { color: black; } QLineEdit[qorEmpty=\"true\"] { color: #767676; }"));
    Restyle(edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { Restyle(edit); });
}
