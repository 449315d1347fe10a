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
// The owner sets a QSortFilterProxyModel over a model whose items take check
// states, fills the rows, sets the current text and calls updateSelection; the
// user's choice arrives through QComboBox's own activated signal. GUI thread only.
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

    QString selectedGateway() const { return m_csSelectedGateway; }
    int selectedIndex() const { return m_nSelectedIndex; }
    // Remembers the current text and its row, and sets the check marks of
    // the rows the proxy shows now.
    void updateSelection();

    void showPopup() override;
    void hidePopup() override;

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    QSortFilterProxyModel *proxy() const;
    void fitPopupToNames();
    void setFilter(const QString &text);

    int m_nSelectedIndex = -1;
    QString m_csSelectedGateway;
};
