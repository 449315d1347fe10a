#include "QorVqUIGatewayCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>

#include "QorVqUINamedBox.h"
#include "QorVqUIPlacement.h"
#include "QorVqUISafeText.h"

QorVqUIGatewayCombo::QorVqUIGatewayCombo(QWidget *parent) : QComboBox(parent) {
    qorNameBox(this, tr("Gateway"));
    view()->setAccessibleName(tr("Gateways"));
    // QObject's filter lets every event through.
    view()->installEventFilter(this);
    // Long names that share a start and an end read apart by their start.
    view()->setTextElideMode(Qt::ElideRight);
    connect(this, QOverload<int>::of(&QComboBox::activated), this,
            [this](int row) { emit nameActivated(nameAt(row), ownAt(row)); });
}

QorVqUIGatewayCombo::~QorVqUIGatewayCombo() = default;

QSortFilterProxyModel *QorVqUIGatewayCombo::proxy() const {
    return qobject_cast<QSortFilterProxyModel *>(model());
}

void QorVqUIGatewayCombo::setFilter(const QString &text) {
    if (QSortFilterProxyModel *p = proxy())
        p->setFilterFixedString(text);
}

QString QorVqUIGatewayCombo::nameAt(int row) const {
    const QVariant name = itemData(row, kNameRole);
    return name.isValid() ? name.toString() : itemText(row);
}

bool QorVqUIGatewayCombo::ownAt(int row) const {
    return itemData(row, kOwnRole).toBool();
}

int QorVqUIGatewayCombo::rowOf(const QString &name, bool own) const {
    for (int i = 0; i < count(); ++i)
        if (ownAt(i) == own && nameAt(i) == name)
            return i;
    return -1;
}

// The current row when it shows the text, else the first row that does.
int QorVqUIGatewayCombo::rowShowing(const QString &text) const {
    if (currentIndex() >= 0 && itemText(currentIndex()) == text)
        return currentIndex();
    for (int i = 0; i < count(); ++i)
        if (itemText(i) == text)
            return i;
    return -1;
}

QString QorVqUIGatewayCombo::currentName() const {
    const QString text = currentText();
    const int row = rowShowing(text);
    return row >= 0 ? nameAt(row) : text;
}

void QorVqUIGatewayCombo::setCurrentName(const QString &name, bool own) {
    const int row = rowOf(name, own);
    if (row >= 0)
        setCurrentIndex(row);
    else
        setCurrentText(QorVqUISafeText::plain(name).text());
}

void QorVqUIGatewayCombo::updateSelection() {
    const QString text = currentText();
    const int row = rowShowing(text);
    if (row >= 0)
        m_nSelectedIndex = row;
    m_csSelectedText = text;
    m_csSelectedGateway = row >= 0 ? nameAt(row) : text;
    m_bSelectedOwn = row >= 0 && ownAt(row);
    // The full name, which the box may cut; our own words as they are drawn.
    setToolTip(QorVqUISafeText::toolTip(m_bSelectedOwn ? text : m_csSelectedGateway));
    const int rows = count();
    QSortFilterProxyModel *p = proxy();
    if (!p || !p->sourceModel())
        return;
    const bool best = m_bSelectedOwn && m_csSelectedGateway == QLatin1String(kBestAvailable);
    for (int j = 0; j < rows; ++j) {
        const QModelIndex source = p->mapToSource(p->index(j, 0));
        const bool checked = j == m_nSelectedIndex && !best;
        p->sourceModel()->setData(source, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

void QorVqUIGatewayCombo::showPopup() {
    setEditable(true);
    lineEdit()->setAccessibleName(accessibleName());
    // Making the box editable adds an inline completer that would rewrite
    // the typed fragment; the filter alone narrows the list.
    setCompleter(nullptr);
    const QString text = currentText().trimmed();
    setFilter(text.isEmpty() || text == m_csSelectedText ? QString() : text);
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
        const QVariant name = row.data(kNameRole);
        const bool named = name.isValid() && !row.data(kOwnRole).toBool();
        rows->setData(row, QorVqUISafeText::toolTip(named ? name.toString() : row.data().toString()),
                      Qt::ToolTipRole);
    }
}

void QorVqUIGatewayCombo::hidePopup() {
    QComboBox::hidePopup();
}

void QorVqUIGatewayCombo::focusOutEvent(QFocusEvent *event) {
    QWidget *focus = QApplication::focusWidget();
    if (focus != this && focus != view()) {
        setFilter(QString());
        setCurrentText(m_csSelectedText);
        // The remembered index may have been taken while a filter hid rows:
        // the remembered name's own row wins when there is one.
        int row = rowOf(m_csSelectedGateway, m_bSelectedOwn);
        if (row < 0)
            row = findText(m_csSelectedText, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row >= 0)
            m_nSelectedIndex = row;
        setCurrentIndex(m_nSelectedIndex);
        setEditable(false);
    }
    QComboBox::focusOutEvent(event);
}
