// QorVqUICertSelectDialog: the list of client certificates the portal accepts,
// created once by the main window and shown for each selection. A click picks
// a certificate, and so does moving the list's current row by keys (the
// current row is always the selected one); Continue, or Return in the list,
// answers with it (and does nothing until one was picked), Cancel clears the
// choice and answers. The receiver reads the choice
// with getSelectedCert: empty means cancelled. The choice survives hiding until
// Cancel clears it. Escape and closing only hide the list, without an answer;
// each showing answers at most once.
#pragma once

#include <QList>
#include <QString>

#include "QorVqUIPrompt.h"

class QKeyEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

class QorVqUICertSelectDialog : public QorVqUIPrompt {
    Q_OBJECT
public:
    explicit QorVqUICertSelectDialog(QWidget *parent = nullptr);
    ~QorVqUICertSelectDialog() override;

    void setCertList(const QList<QString> &certs);
    QString getSelectedCert() const;

Q_SIGNALS:
    void certSelectResult();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onListClicked(QListWidgetItem *item);
    void onCurrentChanged(QListWidgetItem *current);
    void onContinue();
    void onCancel();

private:
    void answer();

    QVBoxLayout *m_pLayout;
    QLabel *m_pHeading;
    QListWidget *m_pList;
    QPushButton *m_pContinue;
    QPushButton *m_pCancel;
    QString m_csSelectedCert;
};
