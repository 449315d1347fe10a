// CookieJar: the embedded web window's cookie store. The base class keeps its
// list protected; this one hands it out and can empty itself through the
// base's own per-cookie deletion. GUI thread only.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

class CookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit CookieJar(QObject *parent = nullptr) : QNetworkCookieJar(parent) {}

    QList<QNetworkCookie> getAllCookies() const;
    void deleteAllCookies();
};
