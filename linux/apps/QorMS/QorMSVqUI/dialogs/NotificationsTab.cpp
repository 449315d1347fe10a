/*
 * Keeps a capped list of notifications in two parallel stores: the table holds the shown title and
 * time, and m_rows holds what is needed to raise a balloon again. addNotification changes both
 * together, and onCellClicked uses the clicked row as the index into m_rows.
 */
#include "NotificationsTab.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include "QorVqUISafeText.h"

NotificationsTab::NotificationsTab(QWidget *parent) : QWidget(parent) {
    m_pTable = new QTableWidget(0, 2, this);
    m_pTable->setStyleSheet(QStringLiteral("background-color:white"));
    m_pTable->setAccessibleName(tr("Notifications"));
    m_pTable->setColumnWidth(0, 466);
    m_pTable->setColumnWidth(1, 233);
    m_pTable->horizontalHeader()->hide();
    m_pTable->verticalHeader()->hide();
    m_pTable->setShowGrid(false);
    // The two columns fill the fixed-width window; no sideways scrolling.
    m_pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_pTable, &QTableWidget::cellClicked, this, &NotificationsTab::onCellClicked);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pTable, 1);  // the list takes the window's height
}

// The C locale keeps the am/pm marker fixed whatever the user's locale.
QString NotificationsTab::formatArrival(const QDateTime &when) {
    return QLocale::c().toString(when, QStringLiteral("M/d/yyyy, h:mmap"));
}

void NotificationsTab::addNotification(bool balloon, const QString &title, const QString &gateway,
                                       const QString &message) {
    // Makes room before adding: at 300 rows one is removed, and the new row brings the count back
    // to 300. Both stores must lose their first entry together, or later clicks would find another
    // notification's message.
    while (m_pTable->rowCount() >= kMaxRows) {
        m_pTable->removeRow(0);
        m_rows.removeFirst();
    }
    const int row = m_pTable->rowCount();
    m_pTable->insertRow(row);
    m_pTable->setItem(row, 0, new QTableWidgetItem(QorVqUISafeText::plain(title.left(kMaxChars)).text()));
    m_pTable->setItem(row, 1, new QTableWidgetItem(formatArrival(QDateTime::currentDateTime())));
    m_rows.append(Entry{balloon, gateway.left(kMaxChars), message.left(kMaxChars)});
}

void NotificationsTab::onCellClicked(int row, int column) {
    Q_UNUSED(column);
    if (row < 0 || row >= m_rows.size())
        return;
    const Entry &entry = m_rows.at(row);
    // Rows that did not come from a balloon, or have no message, ignore the click.
    if (entry.message.isEmpty() || !entry.balloon)
        return;
    // The signal takes its strings by value, so a slot that adds a notification cannot change them
    // through m_rows.
    emit balloonNotification(entry.gateway, entry.message);
}
