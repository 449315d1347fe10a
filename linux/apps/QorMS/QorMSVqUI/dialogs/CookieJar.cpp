/*
 * Reads and empties the jar through the base class, looping over a copied list.
 */
#include "CookieJar.h"

QList<QNetworkCookie> CookieJar::getAllCookies() const {
    return allCookies();
}

void CookieJar::deleteAllCookies() {
    const QList<QNetworkCookie> cookies = allCookies();
    for (const QNetworkCookie &cookie : cookies)
        deleteCookie(cookie);
}
