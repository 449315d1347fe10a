// QorVqUIPreferredGwDialog: lets the user mark one known gateway as preferred,
// or remove the mark. Rows are gateway names, each a value of a sentence of
// ours (QorVqUISentence: text in a direction isolate, so no name moves the
// marker or passes for another), the preferred one with " (preferred)" after
// it, a name that holds the marker's words itself in quotation marks; a row
// shows at most kMaxShownChars of its name, bounded when the rows are written
// (the full name is kept for the request), and the marker is never cut. The list's current row is
// the chosen gateway, whether a click or a key moved it; Return in the list
// sets it as preferred. The choice leaves through setPreferredGw and
// removePreferredGw and the list changes at once, without waiting for the
// agent; onPreferredGwResp can apply an answer afterwards. Created once and
// only hidden. GUI thread only.
#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include "QorVqUISentence.h"

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;
class QVBoxLayout;

class QorVqUIPreferredGwDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxShownChars = QorVqUISentence::kMaxValueChars;

    explicit QorVqUIPreferredGwDialog(QWidget *parent = nullptr);

    // A gateway's name as a row shows it, marked when it is the preferred one.
    [[nodiscard]] static QString shownName(const QString &name, bool preferred);

    QString getSelectedGw() const { return m_selectedGw; }
    void setSelectedGw(const QString &gateway) { m_selectedGw = gateway; }
    // The gateways' names as the agent sent them, and the preferred one
    // (empty: none).
    void update(const QStringList &gateways, const QString &preferred);

    void onSetPreferredGwResp(bool res);
    void onRemovePreferredGwResp(bool res);

Q_SIGNALS:
    void setPreferredGw(QString preferredGw);
    void removePreferredGw();

public Q_SLOTS:
    void onPreferredGwResp(bool res);

private Q_SLOTS:
    void onChosen(const QModelIndex &index);
    void onSet();
    void onRemove();
    void onClose();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Writes each row's text from the kept names and the preferred one.
    void showRows();

    QVBoxLayout *m_pLayout;
    QLabel *m_pCaption;
    QListView *m_pList;
    QStringListModel *m_pModel;
    QPushButton *m_pSet;
    QPushButton *m_pRemove;
    QPushButton *m_pClose;
    QLabel *m_pExplanation;
    QStringList m_names;  // as sent
    QString m_selectedGw;
    QString m_clickedGw;
    bool m_bSetPending = false;
};
