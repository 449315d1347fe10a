/*
 * Answers Qt's request for a widget's accessible interface with an alert whose name is read from a
 * property at each query, so a new text needs no new interface. Widgets without the marker
 * property get null, which leaves them to other factories.
 */
#include "QorVqUIAnnouncerAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget *announcer)
        : QAccessibleWidget(announcer, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->property(kQorAnnouncerSaid).toString() : QString();
    }
};

QAccessibleInterface *AnnouncerFactory(const QString &className, QObject *object) {
    Q_UNUSED(className);
    if (auto *widget = qobject_cast<QWidget *>(object); widget && widget->property(kQorAnnouncer).toBool())
        return new AnnouncerAccessible(widget);
    return nullptr;
}

}  // namespace

void qorInstallAnnouncerAccessible() {
    // The static's initialiser runs once, so repeated calls add no second factory.
    static const bool installed = (QAccessible::installFactory(AnnouncerFactory), true);
    Q_UNUSED(installed);
}
