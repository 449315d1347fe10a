/*
 * Builds the logo, title and message that the derived prompts fill in, and leaves the layouts open
 * for their own rows. Derived constructors run after this one, so they can set texts, replace the
 * message label or add grid rows at once.
 */
#include "QorVqUIDialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "QorVqUIFontScale.h"
#include "QorVqUITextLabel.h"

QorVqUIDialog::QorVqUIDialog(QWidget *parent) : QorVqUIPrompt(parent) {
    m_pLogo = new QLabel(this);
    const QPixmap logo(":/Images/vq-large-images/vq-connected-200.png");
    // With the image missing the label stays empty and the grid keeps its shape.
    if (!logo.isNull())
        m_pLogo->setPixmap(logo.scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    m_pLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_pTitle = new QLabel(this);
    m_pTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    qorScaleFont(m_pTitle, 18);

    m_pMessage = new QorVqUITextLabel(this);
    m_pMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    qorScaleFont(m_pMessage, 12);

    m_pLayout = new QVBoxLayout(this);
    m_pHeader = new QGridLayout();
    // A row span of -1 reaches the grid's last row, so rows added later by derived classes sit
    // beside the logo.
    m_pHeader->addWidget(m_pLogo, 0, 0, -1, 1);
    m_pHeader->addWidget(m_pTitle, 0, 1, 1, 5, Qt::AlignLeft | Qt::AlignTop);
    m_pHeader->addWidget(m_pMessage, 1, 1, 1, 5, Qt::AlignLeft | Qt::AlignTop);
    m_pLayout->addLayout(m_pHeader, 0);

    setContentsMargins(16, 8, 16, 8);
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
}

// The outer layout owns the header grid; deleting the grid first detaches it.
QorVqUIDialog::~QorVqUIDialog() {
    delete m_pHeader;
}

void QorVqUIDialog::keyPressEvent(QKeyEvent *event) {
    QorVqUIPrompt::keyPressEvent(event);
}
