// QorVqUIGatewayCombo: the gateway chooser of the connected view. Closed it
// shows the remembered gateway; opening it makes it editable, and the typed
// text (when it is not the remembered gateway) becomes the fixed-string filter
// of the owner's QSortFilterProxyModel. The remembered row carries a check
// mark unless it is "Best Available". Losing the focus to anything but the
// popup list restores the remembered gateway (its own row, wherever a filter
// had moved the remembered index) and closes the edit. The edit has no completer.
// The open list is as wide as its longest name (within the screen), cuts a
// name at its end, and every row and the closed box carry the full name as
// their tooltip.
//
// A row shows its name bounded and holds the name as it came in kNameRole;
// a row without one goes by its text. The owner sets a QSortFilterProxyModel
// over a model whose items take check states, fills the rows, sets the
// current name and calls updateSelection; the user's choice arrives as
// nameActivated with the row's name. GUI thread only.
#pragma once

#include <QComboBox>
#include <QString>

class QFocusEvent;
class QSortFilterProxyModel;

class QorVqUIGatewayCombo : public QComboBox {
    Q_OBJECT
public:
    explicit QorVqUIGatewayCombo(QWidget *parent = nullptr);
    ~QorVqUIGatewayCombo() override;

    static constexpr int kNameRole = Qt::UserRole;

    QString selectedGateway() const { return m_csSelectedGateway; }
    int selectedIndex() const { return m_nSelectedIndex; }
    // The name of the row the box shows, or the text typed in it.
    QString currentName() const;
    // Shows the row of that name; a name no row holds is shown bounded.
    void setCurrentName(const QString &name);
    // Remembers the current name and its row, and sets the check marks of
    // the rows the proxy shows now.
    void updateSelection();

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void nameActivated(const QString &name);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    QSortFilterProxyModel *proxy() const;
    void fitPopupToNames();
    void setFilter(const QString &text);
    QString nameAt(int row) const;
    int rowShowing(const QString &text) const;

    int m_nSelectedIndex = -1;
    QString m_csSelectedGateway;
    QString m_csSelectedText;  // the remembered name as the box shows it
};
