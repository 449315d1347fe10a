#include "QorVqUIPromptRows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

QPushButton *qorPromptButton(const QString &text, const QString &style, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    return button;
}

QHBoxLayout *qorLabelledRow(QLabel *label, QWidget *value) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *row = new QHBoxLayout();
    row->addWidget(label, 1);
    row->addWidget(value, 2);
    return row;
}

QHBoxLayout *qorButtonRow(QPushButton *cancel, QPushButton *accept) {
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(cancel, 0, Qt::AlignRight);
    row->addWidget(accept, 0, Qt::AlignRight);
    return row;
}

PromptKey qorPromptKey(const QKeyEvent *event, const QWidget *cancel) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return PromptKey::Other;
    return cancel && cancel->hasFocus() ? PromptKey::Cancel : PromptKey::Accept;
}
