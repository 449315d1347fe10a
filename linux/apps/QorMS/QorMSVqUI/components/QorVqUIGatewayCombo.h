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
// a row without one goes by its text. The rows of the program's own choices
// ("Best Available", "internal") are marked in kOwnRole and hold the
// choice's own word as their name, whatever their drawn text says (under a
// right-to-left layout our words are drawn isolated): a gateway of the same
// name stays a gateway. The owner sets a QSortFilterProxyModel over a model
// whose items take check states, fills the rows, sets the current name and
// calls updateSelection; the user's choice arrives as nameActivated with the
// row's name and whether it is one of our own. GUI thread only.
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
    static constexpr int kOwnRole = Qt::UserRole + 1;
    // The names of our own choices' rows; the row shows them translated.
    static constexpr const char *kBestAvailable = "Best Available";
    static constexpr const char *kInternal = "internal";

    QString selectedGateway() const { return m_csSelectedGateway; }
    // Whether the remembered row is one of our own choices.
    bool selectedIsOwn() const { return m_bSelectedOwn; }
    int selectedIndex() const { return m_nSelectedIndex; }
    // The name of the row the box shows, or the text typed in it.
    QString currentName() const;
    // Shows the row of that name (of our own choices' when `own`); a name no
    // row holds is shown bounded.
    void setCurrentName(const QString &name, bool own = false);
    // Remembers the current name and its row, and sets the check marks of
    // the rows the proxy shows now.
    void updateSelection();

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void nameActivated(const QString &name, bool own);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    QSortFilterProxyModel *proxy() const;
    void fitPopupToNames();
    void setFilter(const QString &text);
    QString nameAt(int row) const;
    bool ownAt(int row) const;
    int rowOf(const QString &name, bool own) const;
    int rowShowing(const QString &text) const;

    int m_nSelectedIndex = -1;
    QString m_csSelectedGateway;
    bool m_bSelectedOwn = false;
    QString m_csSelectedText;  // the remembered name as the box shows it
};
