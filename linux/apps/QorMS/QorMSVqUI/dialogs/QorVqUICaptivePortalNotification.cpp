#include "QorVqUICaptivePortalNotification.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "QorVqUISafeText.h"

QorVqUICaptivePortalNotification::QorVqUICaptivePortalNotification(QWidget *parent)
    : QorVqUIPrompt(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    m_pNotice = new QLabel();
    m_pNotice->setAlignment(Qt::AlignCenter);
    m_pNotice->setStyleSheet("background-color:white");
    m_pNotice->setTextFormat(Qt::RichText);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_pNotice);

    m_pOkButton = new QPushButton(tr("OK"), this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(m_pOkButton, 0, Qt::AlignRight);

    connect(m_pOkButton, &QPushButton::clicked, this, &QorVqUICaptivePortalNotification::onButtonClick);

    setWindowTitle(tr("Captive Portal Notification"));
    setBaseSize(1000, 500);
    setStyleSheet("background-color:#c0c0c0");
    setFocusPolicy(Qt::StrongFocus);
}

void QorVqUICaptivePortalNotification::setNotification(const QString &text) {
    QorVqUISafeText::setText(m_pNotice, text);
}

void QorVqUICaptivePortalNotification::answer() {
    if (takeAnswer())
        emit captivePortalResult();
    hide();
}

void QorVqUICaptivePortalNotification::onButtonClick() {
    answer();
}

void QorVqUICaptivePortalNotification::closeEvent(QCloseEvent *event) {
    // The user closes a notice on screen; closing a hidden one answers nothing.
    if (isVisible())
        answer();
    event->accept();
}

void QorVqUICaptivePortalNotification::showEvent(QShowEvent *event) {
    // A new showing asks again.
    if (!event->spontaneous())
        askAgain();
    QorVqUIPrompt::showEvent(event);
}
