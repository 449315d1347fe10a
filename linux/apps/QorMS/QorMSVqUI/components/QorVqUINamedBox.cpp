#include "QorVqUINamedBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QStringList>

namespace {

const char kNamedBox[] = "qorNamedBox";

// Qt names a combo box by its current text on this platform; a screen reader
// then says the value and never what the box is for. A named box is named
// by its accessible name (or its label) and carries its text as its value.
class NamedBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedBoxAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const auto *box = static_cast<const QComboBox *>(widget());
        if (t == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }
    void doAction(const QString &action) override {
        if (action == showMenuAction() || action == pressAction())
            static_cast<QComboBox *>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *NamedBoxFactory(const QString &className, QObject *object) {
    Q_UNUSED(className);
    if (auto *box = qobject_cast<QComboBox *>(object); box && box->property(kNamedBox).toBool())
        return new NamedBoxAccessible(box);
    return nullptr;
}

}  // namespace

void qorNameBox(QComboBox *box, const QString &name) {
    static const bool installed = (QAccessible::installFactory(NamedBoxFactory), true);
    Q_UNUSED(installed);
    box->setAccessibleName(name);
    box->setProperty(kNamedBox, true);
    // An interface Qt made for the box before it was named is made anew.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
    if (iface && dynamic_cast<NamedBoxAccessible *>(iface) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}
