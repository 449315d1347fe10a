#include "QorVqUIGatewayCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>

#include "QorVqUIPlacement.h"
#include "QorVqUISafeText.h"

QorVqUIGatewayCombo::QorVqUIGatewayCombo(QWidget *parent) : QComboBox(parent) {
    // QObject's filter lets every event through.
    view()->installEventFilter(this);
    // Long names that share a start and an end read apart by their start.
    view()->setTextElideMode(Qt::ElideRight);
}

QorVqUIGatewayCombo::~QorVqUIGatewayCombo() = default;

QSortFilterProxyModel *QorVqUIGatewayCombo::proxy() const {
    return qobject_cast<QSortFilterProxyModel *>(model());
}

void QorVqUIGatewayCombo::setFilter(const QString &text) {
    if (QSortFilterProxyModel *p = proxy())
        p->setFilterFixedString(text);
}

void QorVqUIGatewayCombo::updateSelection() {
    m_csSelectedGateway = currentText();
    setToolTip(QorVqUISafeText::toolTip(m_csSelectedGateway));  // the full name, which the box may cut
    const int rows = count();
    for (int i = 0; i < rows; ++i) {
        if (itemText(i) == m_csSelectedGateway) {
            m_nSelectedIndex = i;
            break;
        }
    }
    QSortFilterProxyModel *p = proxy();
    if (!p || !p->sourceModel())
        return;
    const bool best = m_csSelectedGateway == QLatin1String("Best Available");
    for (int j = 0; j < rows; ++j) {
        const QModelIndex source = p->mapToSource(p->index(j, 0));
        const bool checked = j == m_nSelectedIndex && !best;
        p->sourceModel()->setData(source, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

void QorVqUIGatewayCombo::showPopup() {
    setEditable(true);
    // Making the box editable adds an inline completer that would rewrite
    // the typed fragment; the filter alone narrows the list.
    setCompleter(nullptr);
    const QString text = currentText().trimmed();
    setFilter(text.isEmpty() || text == m_csSelectedGateway ? QString() : text);
    fitPopupToNames();
    QComboBox::showPopup();
}

void QorVqUIGatewayCombo::fitPopupToNames() {
    // The list is as wide as its longest name, within the screen; a name cut
    // even so is told in full by its tooltip.
    QAbstractItemView *list = view();
    QAbstractItemModel *rows = model();
    if (!list || !rows)
        return;
    const int wanted = list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                       2 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    const QRect area = qorAvailableAreaFor(QRect(mapToGlobal(QPoint(0, 0)), size()));
    list->setMinimumWidth(area.isEmpty() ? wanted : qMin(wanted, area.width()));
    for (int i = 0; i < rows->rowCount(); ++i) {
        const QModelIndex row = rows->index(i, 0);
        rows->setData(row, QorVqUISafeText::toolTip(row.data(Qt::DisplayRole).toString()), Qt::ToolTipRole);
    }
}

void QorVqUIGatewayCombo::hidePopup() {
    QComboBox::hidePopup();
}

void QorVqUIGatewayCombo::focusOutEvent(QFocusEvent *event) {
    QWidget *focus = QApplication::focusWidget();
    if (focus != this && focus != view()) {
        setFilter(QString());
        setCurrentText(m_csSelectedGateway);
        // The remembered index may have been taken while a filter hid rows:
        // the remembered text's own row wins when there is one.
        const int row = findText(m_csSelectedGateway, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row >= 0)
            m_nSelectedIndex = row;
        setCurrentIndex(m_nSelectedIndex);
        setEditable(false);
    }
    QComboBox::focusOutEvent(event);
}
