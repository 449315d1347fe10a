/*
 * Keeps the gateway list, the preferred name and the row the user has chosen, and derives the
 * shown rows from them. update() brings in fresh names and resets the choice; onChosen records a
 * row; onSet and onRemove emit the request and at once run the matching response handler as if it
 * had succeeded. showRows() rewrites the row texts from m_names and m_selectedGw, so those two
 * must be up to date before it is called. Requests use the full names in m_names, not the row
 * texts.
 */
#include "QorVqUIPreferredGwDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGlobals.h"
#include "QorVqUISafeText.h"
#include "QorVqUISentence.h"
#include "qor_debug.h"

namespace {

// The leading space separates the marker from the name; shownName trims it off when it looks for
// the marker's words inside a name.
const QString kMarker = QStringLiteral(" (preferred)");

QByteArray Utf8(const QString &text) {
    return text.toUtf8();
}

}  // namespace

// "gw1" as the preferred gateway reads "gw1 (preferred)". A gateway that is itself called "gw1
// (Preferred)" is put in quotation marks, since the search ignores case, and when it is the
// preferred one the real marker follows the closing quote. The name goes in as a sentence value,
// so it stays apart from the marker's text.
QString QorVqUIPreferredGwDialog::shownName(const QString &name, bool preferred) {
    // A name of the marker's words is quoted: only the marker stands outside.
    const bool quoted = name.contains(kMarker.trimmed(), Qt::CaseInsensitive);
    const QString sentence = quoted ? QStringLiteral("\u201C%1\u201D") : QStringLiteral("%1");
    return QorVqUISentence::arg(preferred ? sentence + kMarker : sentence, {name}).text();
}

QorVqUIPreferredGwDialog::QorVqUIPreferredGwDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint) {
    m_pLayout = new QVBoxLayout(this);
    m_pCaption = new QLabel(tr("Available Gateways"), this);
    m_pCaption->setTextFormat(Qt::PlainText);
    m_pList = new QListView(this);
    m_pList->setAccessibleName(m_pCaption->text());
    m_pModel = new QStringListModel(this);
    m_pList->setModel(m_pModel);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pSet = new QPushButton(tr("Set As Preferred"), this);
    m_pRemove = new QPushButton(tr("Remove Preferred"), this);
    m_pClose = new QPushButton(tr("Close"), this);
    for (QPushButton *button : {m_pSet, m_pRemove, m_pClose})
        button->setStyleSheet(g_csSecondaryStyle);
    // Both stay off until update() or onChosen finds something they can act on.
    m_pSet->setEnabled(false);
    m_pRemove->setEnabled(false);
    m_pClose->setAutoDefault(true);
    m_pExplanation =
        new QLabel(tr("If a Gateway is set as Preferred, the Corvane App will automatically connect "
                      "to the Preferred Gateway at next connection attempt."),
                   this);
    m_pExplanation->setWordWrap(true);
    m_pExplanation->setAlignment(Qt::AlignLeft);

    m_pLayout->addWidget(m_pCaption);
    m_pLayout->addWidget(m_pList);
    auto *buttons = new QHBoxLayout();
    // The gaps are 100 pixels where the row has room and give way before a
    // button's text is cut (larger fonts, longer translations).
    buttons->addWidget(m_pSet);
    buttons->addSpacerItem(new QSpacerItem(100, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    buttons->addWidget(m_pRemove);
    buttons->addSpacerItem(new QSpacerItem(100, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    buttons->addWidget(m_pClose);
    m_pLayout->addLayout(buttons);
    m_pLayout->addWidget(m_pExplanation);

    setWindowTitle(QStringLiteral("Corvane: Preferred Gateway"));
    setStyleSheet(QLatin1String(kQorSilverFace));
    // The list and the buttons are the Tab stops: the window itself would be
    // one that shows no focus.
    setFixedSize(600, 500);

    connect(m_pList, &QListView::clicked, this, &QorVqUIPreferredGwDialog::onChosen);
    // currentChanged covers moves by key, while clicked covers a click on the row that is already
    // current, which changes nothing. A click on another row reaches onChosen twice with the same
    // result. The selection model is created by setModel, so this connection has to come after
    // that call.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &QorVqUIPreferredGwDialog::onChosen);
    connect(m_pSet, &QPushButton::clicked, this, &QorVqUIPreferredGwDialog::onSet);
    connect(m_pRemove, &QPushButton::clicked, this, &QorVqUIPreferredGwDialog::onRemove);
    connect(m_pClose, &QPushButton::clicked, this, &QorVqUIPreferredGwDialog::onClose);
}

// This name hides QWidget::update() within the class; a plain repaint of the dialog would need the
// qualified name.
void QorVqUIPreferredGwDialog::update(const QStringList &gateways, const QString &preferred) {
    QOR_DEBUG("QorVqUIPreferredGwDialog::update list size %d \n", gateways.size());
    m_pSet->setEnabled(false);
    m_clickedGw.clear();
    m_names = gateways;
    m_selectedGw = preferred;
    // A preferred gateway that is not in the list marks no row and cannot be removed here: with
    // "a" and "b" listed and "c" preferred, the button stays off.
    m_pRemove->setEnabled(!preferred.isEmpty() && m_names.contains(preferred));
    showRows();
    // The dialog opens in its list, the focus frame drawn (once it shows:
    // showing it clears the frame's flag).
    QTimer::singleShot(0, this, [this] {
        // This runs from the event loop, after the caller has had the chance to show the dialog.
        // With the dialog as the timer's context, the call is dropped if the dialog is destroyed
        // first.
        setAttribute(Qt::WA_KeyboardFocusChange);
        m_pList->setFocus(Qt::OtherFocusReason);
        m_pList->update();
    });
}

void QorVqUIPreferredGwDialog::showRows() {
    QStringList rows;
    for (const QString &name : m_names)
        rows << shownName(name, !m_selectedGw.isEmpty() && name == m_selectedGw);
    // A different number of rows means a new list from update(), the only place that assigns
    // m_names. Replacing the whole list resets the model and drops the current row and the
    // selection, which belonged to the old names.
    if (m_pModel->rowCount() != rows.size()) {
        m_pModel->setStringList(rows);
        return;
    }
    // Row by row, so that the current row and the selection stay.
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex index = m_pModel->index(i);
        // Only texts that differ are written. When the mark moves from the first of three gateways
        // to the second, rows 0 and 1 change and row 2 is left alone.
        if (m_pModel->data(index, Qt::DisplayRole).toString() != rows.at(i))
            m_pModel->setData(index, rows.at(i));
    }
}

// A click, or the list's current row moved by keys (or given at the first
// focus, unselected): that row is selected and chosen.
void QorVqUIPreferredGwDialog::onChosen(const QModelIndex &index) {
    // currentChanged passes an invalid index when the list loses its current row. The upper bound
    // protects the m_names lookup below.
    if (!index.isValid() || index.row() >= m_names.size())
        return;
    QOR_DEBUG("QorVqUIPreferredGwDialog::onChosen index %d \n", index.row());
    QItemSelectionModel *selection = m_pList->selectionModel();
    // select() does not move the current row, so it does not set off currentChanged and call this
    // slot again.
    if (!selection->isSelected(index))
        selection->select(index, QItemSelectionModel::ClearAndSelect);
    // The name is taken from m_names because the row's text may be shortened, quoted or marked.
    m_clickedGw = m_names.at(index.row());
    m_pSet->setEnabled(true);
    m_pRemove->setEnabled(!m_selectedGw.isEmpty());
}

void QorVqUIPreferredGwDialog::onSet() {
    QOR_DEBUG("QorVqUIPreferredGwDialog::onSet() clicked %s m_selectedGw %s\n", Utf8(m_clickedGw).constData(),
              Utf8(m_selectedGw).constData());
    // Return in the list calls this without looking at whether the button is enabled, so there may
    // be no chosen gateway yet.
    if (m_clickedGw.isEmpty())
        return;
    m_selectedGw = m_clickedGw;
    // Set before the signal, so that a receiver answering at once through onPreferredGwResp is
    // taken to answer the set request.
    m_bSetPending = true;
    emit setPreferredGw(m_selectedGw);
    onSetPreferredGwResp(true);
}

void QorVqUIPreferredGwDialog::onRemove() {
    QOR_DEBUG("QorVqUIPreferredGwDialog::onRemove() m_selectedGw %s\n", Utf8(m_selectedGw).constData());
    if (m_selectedGw.isEmpty())
        return;
    // m_selectedGw still holds the old gateway while the signal is delivered, so a directly
    // connected slot can read it with getSelectedGw(). The handler called next clears it.
    emit removePreferredGw();
    onRemovePreferredGwResp(true);
}

void QorVqUIPreferredGwDialog::onPreferredGwResp(bool res) {
    // The answer does not say which request it belongs to; the flag that onSet raised decides, and
    // it is lowered after one answer.
    if (m_bSetPending)
        onSetPreferredGwResp(res);
    else
        onRemovePreferredGwResp(res);
    m_bSetPending = false;
}

void QorVqUIPreferredGwDialog::onSetPreferredGwResp(bool res) {
    QOR_DEBUG("QorVqUIPreferredGwDialog::onSetPreferredGwResp() res %d m_selectedGw %s \n", res,
              Utf8(m_selectedGw).constData());
    if (!res) {
        m_pSet->setEnabled(true);
        m_pRemove->setEnabled(false);
        return;
    }
    // m_selectedGw already holds the new gateway when onSet calls this, so redrawing the rows is
    // enough to move the marker.
    showRows();
    m_pSet->setEnabled(true);
    m_pRemove->setEnabled(true);
}

void QorVqUIPreferredGwDialog::onRemovePreferredGwResp(bool res) {
    QOR_DEBUG("QorVqUIPreferredGwDialog::onRemovePreferredGwResp() res %d m_selectedGw %s \n", res,
              Utf8(m_selectedGw).constData());
    if (!res) {
        m_pSet->setEnabled(true);
        m_pRemove->setEnabled(true);
        return;
    }
    // onRemove has already cleared the name, so a later positive answer stops here as long as no
    // gateway has been preferred since.
    if (m_selectedGw.isEmpty() || !m_names.contains(m_selectedGw))
        return;
    m_selectedGw.clear();
    showRows();
    m_pSet->setEnabled(true);
    m_pRemove->setEnabled(false);
}

void QorVqUIPreferredGwDialog::onClose() {
    close();
}

void QorVqUIPreferredGwDialog::keyPressEvent(QKeyEvent *event) {
    // Return and Enter are kept from QDialog, which would click its default button whatever has
    // the focus. Here the focused widget decides, the list counting as the set button, and with
    // the focus elsewhere the key does nothing.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (m_pSet->hasFocus() || m_pList->hasFocus())
        onSet();
    else if (m_pRemove->hasFocus())
        onRemove();
    else if (m_pClose->hasFocus())
        onClose();
}
