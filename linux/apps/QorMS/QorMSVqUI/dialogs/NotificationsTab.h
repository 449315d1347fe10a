// NotificationsTab: the settings window's "Notifications" tab, a list of the
// notifications the GUI has received, each with its time of arrival. A click
// on a row that came from a balloon asks for the balloon again. Only the
// newest kMaxRows are kept (the oldest row goes first), and of each notice
// its first kMaxChars characters of title and message. GUI thread only.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QDateTime;
class QTableWidget;

class NotificationsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 300;
    static constexpr int kMaxChars = 4096;

    explicit NotificationsTab(QWidget *parent = nullptr);

    // Time of arrival as "M/d/yyyy, h:mmap".
    static QString formatArrival(const QDateTime &when);

public Q_SLOTS:
    void addNotification(bool balloon, const QString &title, const QString &gateway, const QString &message);

Q_SIGNALS:
    void balloonNotification(QString gateway, QString message);
    void popupNotification(QString message);

private Q_SLOTS:
    void onCellClicked(int row, int column);

private:
    struct Entry {
        bool balloon = false;
        QString gateway;
        QString message;
    };

    QTableWidget *m_pTable;
    QVector<Entry> m_rows;  // one per table row, in the same order
};
