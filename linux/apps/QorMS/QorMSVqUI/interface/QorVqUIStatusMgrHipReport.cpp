// QorVqUIStatusMgr: the host-information report tree. A read-only outline of
// the report's element names with each value as a child under its label;
// missing or malformed parts shorten the tree and never fail. Every text is
// shown as plain text: the report carries product and patch texts from
// outside. GUI thread only; the update lock is not taken here.
#include "QorVqUIStatusMgr.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTreeWidget>

#include "ObjDB.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"
#include "QorVqUIUtilsFunctions.h"

namespace {

// Appends a row as the last child of parent, which owns it; the returned pointer is borrowed and
// lasts until the tree is cleared. Rows appear in call order, so the order of calls in the
// builders is the order on screen.
QTreeWidgetItem *AddItem(QTreeWidgetItem *parent, const QString &text) {
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, QorVqUISafeText::plain(text).text());
    return item;
}

// A null name becomes an empty QString, which the loops below use as their stop sign.
QString NodeName(const qor_obj *node) {
    return QString::fromUtf8(qor_obj_get_name(node));
}

QString Attribute(const qor_obj *node, const char *key) {
    return QString::fromUtf8(qor_obj_get_attribute(node, key));
}

// A label and, under it, the node's child text (def when missing) when that
// text is not empty.
void AddLabelValue(QTreeWidgetItem *parent, const qor_obj *node, const char *tag, const QString &def) {
    // The label is added before the value is known, so an empty value shows as a bare label. With
    // "domain" absent and an empty def the row "domain" has no child; with def "n/a" it would have
    // one.
    QTreeWidgetItem *label = AddItem(parent, QString::fromLatin1(tag));
    const QString value = qorChildText(node, tag, def);
    if (!value.isEmpty())
        AddItem(label, value);
}

// Builds one multi-line text for a single row, for example "Name", then "  vendor = V", then "
// version = 1". A missing attribute leaves its line in place with nothing after the equals sign.
QString ProductText(const qor_obj *prod) {
    return NodeName(prod) + QStringLiteral("\n  vendor = ") + Attribute(prod, "vendor") +
           QStringLiteral("\n  version = ") + Attribute(prod, "version");
}

QString AntiMalwareText(const qor_obj *prod) {
    // The array order is the line order under the product name; a further attribute needs just
    // another entry here.
    static const char *const kAttributes[] = {"dateday", "datemon",  "dateyear", "defver", "engver",
                                              "osType",  "prodType", "vendor",   "version"};
    QString text = NodeName(prod);
    for (const char *key : kAttributes)
        text +=
            QStringLiteral("\n  ") + QString::fromLatin1(key) + QStringLiteral(" = ") + Attribute(prod, key);
    return text;
}

// The head every product shares: "entry", then "ProductInfo" with the
// product text. Null (after the "entry" item) when the entry lacks
// "ProductInfo" or "Prod", which ends the category's walk.
QTreeWidgetItem *AddProductHead(QTreeWidgetItem *list, qor_obj *entry, bool antiMalware, qor_obj **info) {
    // Added before the checks, so a product without its head still leaves a bare "entry" row
    // behind.
    QTreeWidgetItem *entryItem = AddItem(list, QStringLiteral("entry"));
    *info = qor_obj_get_child(entry, "ProductInfo");
    // info may be set even when the result is null, so callers have to judge by the returned item.
    qor_obj *prod = *info ? qor_obj_get_child(*info, "Prod") : nullptr;
    if (!prod)
        return nullptr;
    QTreeWidgetItem *infoItem = AddItem(entryItem, QStringLiteral("ProductInfo"));
    AddItem(infoItem, antiMalware ? AntiMalwareText(prod) : ProductText(prod));
    return infoItem;
}

// Walks the products, giving each one's "ProductInfo" item and node to
// tail; false when a product lacking its head ended the walk.
template <typename Tail>
bool WalkProducts(qor_obj_iter *products, QTreeWidgetItem *list, bool antiMalware, Tail tail) {
    qor_obj *entry = nullptr;
    // Ends on a nonzero result as well as on a null entry, so the body always has a node to work
    // with.
    while (qor_obj_iter_next_by_tag(products, "entry", &entry) == 0 && entry) {
        qor_obj *info = nullptr;
        QTreeWidgetItem *infoItem = AddProductHead(list, entry, antiMalware, &info);
        // Stops the whole walk instead of skipping one product. If the third of five lacks "Prod",
        // the first two are complete, the third is a bare "entry" row and the last two do not
        // appear.
        if (!infoItem)
            return false;
        tail(infoItem, info);
    }
    return true;
}

// Products ended by one label with its value under it.
void AddProducts(qor_obj_iter *products, QTreeWidgetItem *list, const char *label) {
    (void)WalkProducts(products, list, false, [label](QTreeWidgetItem *infoItem, qor_obj *info) {
        AddLabelValue(infoItem, info, label, QStringLiteral("n/a"));
    });
}

// Two values of a drive; false when one is empty, which ends the drive list.
bool AddDrive(QTreeWidgetItem *drivesItem, const qor_obj *drive) {
    // The row exists before its values are checked, so a drive that fails below stays visible in
    // part.
    QTreeWidgetItem *driveItem = AddItem(drivesItem, QStringLiteral("entry"));
    // With drive-name "sda1" and an empty enc-state, the row keeps drive-name and its value,
    // enc-state is not added, and the false result stops the caller before the next drive.
    for (const char *tag : {"drive-name", "enc-state"}) {
        const QString value = qorChildText(drive, tag, QStringLiteral("n/a"));
        if (value.isEmpty())
            return false;
        AddItem(AddItem(driveItem, QString::fromLatin1(tag)), value);
    }
    return true;
}

}  // namespace

// Replaces two numeric entities and nothing else: 174 is hexadecimal AE, the registered sign, and
// 252 is hexadecimal FC, the u with diaeresis. Other entities stay in the text as written.
QString QorVqUIStatusMgr::decodeHtmlEntities(const QString &text) {
    QString out = text;
    out.replace(QStringLiteral("&#174;"), QString(QChar(0x00AE)));
    out.replace(QStringLiteral("&#252;"), QString(QChar(0x00FC)));
    return out;
}

void QorVqUIStatusMgr::updateHipReportTree(const ObjDB &report) {
    // The tab that held the tree has gone with the settings window.
    if (!m_pReportTree)
        m_pReportTree = new QTreeWidget();
    QTreeWidget *tree = m_pReportTree;
    // Deletes the rows of the previous report, so item pointers kept from an earlier run are no
    // longer valid.
    tree->clear();
    tree->setWordWrap(true);
    tree->setHeaderHidden(true);
    tree->setStyleSheet(QStringLiteral("background-color:white"));
    tree->setAccessibleName(QCoreApplication::translate("HostProfileTab", "Host profile"));

    auto *generated = new QTreeWidgetItem(tree);
    generated->setText(0, QStringLiteral("generate-time"));
    // Without the element the label stays childless; the row itself is always there.
    if (qorDocHas(report, "generate-time"))
        AddItem(generated, qorDocText(report, "generate-time"));
    auto *categories = new QTreeWidgetItem(tree);
    categories->setText(0, QStringLiteral("categories"));

    qor_obj *node = report.GetObj("categories");
    qor_obj_iter *it = node ? qor_obj_iter_construct(node) : nullptr;
    if (!it)
        return;
    qor_obj *entry = nullptr;
    while (qor_obj_iter_next_by_tag(it, "entry", &entry) == 0 && entry) {
        const QString name = NodeName(entry);
        // An unnamed entry ends the loop, so categories after it are not shown. The break still
        // passes through the iterator's release below.
        if (name.isEmpty())
            break;
        addHipCategory(categories, entry, name);
    }
    qor_obj_iter_destruct(it);
    // Emitted once the categories are in place, also when the loop stopped early. A report from
    // which no categories iterator was obtained returns above and does not get here.
    emit hostProfileTreeReady(tree);
}

void QorVqUIStatusMgr::addHipCategory(QTreeWidgetItem *categories, qor_obj *entry, const QString &name) {
    // Handled ahead of the list lookup because this category is built from the entry's own
    // children and would be turned away below for having no "list".
    if (name == QLatin1String("host-info")) {
        addHipHostInfo(entry, AddItem(categories, name));
        return;
    }
    qor_obj *list = qor_obj_get_child(entry, "list");
    qor_obj_iter *products = list ? qor_obj_iter_construct(list) : nullptr;
    // Nothing has been added yet, so a category without a list leaves no row at all.
    if (!products)
        return;
    using Builder = void (QorVqUIStatusMgr::*)(qor_obj_iter *, QTreeWidgetItem *);
    // Maps a category name to its builder. These builders share one signature; patch-management is
    // kept out because it also needs the category node, and host-info because it takes no product
    // iterator.
    static const struct {
        const char *name;
        Builder build;
    } kBuilders[] = {
        {"anti-malware", &QorVqUIStatusMgr::addHipAntiMalware},
        {"disk-backup", &QorVqUIStatusMgr::addHipDiskBackup},
        {"disk-encryption", &QorVqUIStatusMgr::addHipDiskEncryption},
        {"firewall", &QorVqUIStatusMgr::addHipFirewall},
        {"data-loss-prevention", &QorVqUIStatusMgr::addHipDataLossPrevention},
    };
    bool done = false;
    for (const auto &b : kBuilders) {
        if (name == QLatin1String(b.name)) {
            // Two levels are created, the category and then "list" inside it, and the builder
            // fills the inner one.
            QTreeWidgetItem *listItem = AddItem(AddItem(categories, name), QStringLiteral("list"));
            (this->*b.build)(products, listItem);
            done = true;
            break;
        }
    }
    // A name found neither here nor in the table adds no row, so an unknown category is passed
    // over and the caller goes on with the next.
    if (!done && name == QLatin1String("patch-management"))
        addHipPatchManagement(products, entry, AddItem(categories, name));
    // The iterator belongs to this method on both paths; a builder advances it but must not
    // destroy it.
    qor_obj_iter_destruct(products);
}

void QorVqUIStatusMgr::addHipFirewall(qor_obj_iter *products, QTreeWidgetItem *list) {
    AddProducts(products, list, "is-enabled");
}

void QorVqUIStatusMgr::addHipDiskBackup(qor_obj_iter *products, QTreeWidgetItem *list) {
    AddProducts(products, list, "last-backup-time");
}

void QorVqUIStatusMgr::addHipDataLossPrevention(qor_obj_iter *products, QTreeWidgetItem *list) {
    (void)WalkProducts(products, list, false, [](QTreeWidgetItem *infoItem, qor_obj *info) {
        // The value sits beside its label here.
        AddItem(infoItem, QStringLiteral("is-enabled"));
        // Attached to infoItem and not to the label, which makes the two rows siblings.
        AddItem(infoItem, qorChildText(info, "is-enabled", QStringLiteral("n/a")));
    });
}

// Passing true selects the longer product text with the attributes listed in AntiMalwareText.
void QorVqUIStatusMgr::addHipAntiMalware(qor_obj_iter *products, QTreeWidgetItem *list) {
    (void)WalkProducts(products, list, true, [](QTreeWidgetItem *infoItem, qor_obj *info) {
        AddLabelValue(infoItem, info, "real-time-protection", QStringLiteral("n/a"));
        AddLabelValue(infoItem, info, "last-full-scan-time", QStringLiteral("n/a"));
    });
}

void QorVqUIStatusMgr::addHipDiskEncryption(qor_obj_iter *products, QTreeWidgetItem *list) {
    (void)WalkProducts(products, list, false, [](QTreeWidgetItem *infoItem, qor_obj *info) {
        qor_obj *drives = qor_obj_get_child(info, "drives");
        qor_obj_iter *it = drives ? qor_obj_iter_construct(drives) : nullptr;
        // Leaves the lambda, not the walk: a product without drives just lacks the "drives" row
        // and the next product is still handled.
        if (!it)
            return;
        QTreeWidgetItem *drivesItem = AddItem(infoItem, QStringLiteral("drives"));
        qor_obj *drive = nullptr;
        // The body is empty because AddDrive does the work inside the condition. It stands last so
        // that it runs only with a valid drive, and its false result ends the list.
        while (qor_obj_iter_next_by_tag(it, "entry", &drive) == 0 && drive && AddDrive(drivesItem, drive)) {
        }
        qor_obj_iter_destruct(it);
    });
}

void QorVqUIStatusMgr::addHipPatchManagement(qor_obj_iter *products, qor_obj *category,
                                             QTreeWidgetItem *item) {
    // Created here and not by addHipCategory, since the missing patches are to hang beside "list"
    // under the same category item.
    QTreeWidgetItem *list = AddItem(item, QStringLiteral("list"));
    // A product lacking its head hides the missing patches too.
    if (!WalkProducts(products, list, false, [](QTreeWidgetItem *infoItem, qor_obj *info) {
            AddLabelValue(infoItem, info, "is-enabled", QStringLiteral("n/a"));
        }))
        return;
    // Runs after the product walk, so the patches follow the list on screen.
    addHipMissingPatches(category, item);
}

void QorVqUIStatusMgr::addHipMissingPatches(qor_obj *category, QTreeWidgetItem *item) {
    qor_obj *patches = qor_obj_get_child(category, "missing-patches");
    if (!patches)
        return;
    // From here on the row stays even if no iterator can be had, while a category without the
    // element shows no such row.
    QTreeWidgetItem *patchesItem = AddItem(item, QStringLiteral("missing-patches"));
    qor_obj_iter *it = qor_obj_iter_construct(patches);
    if (!it)
        return;
    // Display order of a patch's fields. The names double as element tags and as visible labels,
    // so changing one changes both the lookup and the screen.
    static const char *const kFields[] = {
        "title",         "description",          "product",  "vendor",   "info-url",
        "kb-article-id", "security-bulletin-id", "severity", "category", "is-installed"};
    qor_obj *patch = nullptr;
    while (qor_obj_iter_next_by_tag(it, "entry", &patch) == 0 && patch) {
        QTreeWidgetItem *patchItem = AddItem(patchesItem, QStringLiteral("entry"));
        for (const char *field : kFields) {
            QTreeWidgetItem *label = AddItem(patchItem, QString::fromLatin1(field));
            const QString value = qorChildText(patch, field);
            // The label is already in place, so an empty field shows as a label without a value
            // and the remaining fields still follow.
            if (value.isEmpty())
                continue;
            // Title and description can be long, so they go into wrapping labels. Entities are
            // replaced in the description alone; a title shows them as received.
            if (qstrcmp(field, "title") == 0)
                addWrappedLabel(label, value);
            else if (qstrcmp(field, "description") == 0)
                addWrappedLabel(label, decodeHtmlEntities(value));
            else
                AddItem(label, value);
        }
    }
    qor_obj_iter_destruct(it);
}

// Shows text through a label laid over an empty row. The row has to be part of the tree before
// setItemWidget is called, which holds because the builders attach each parent before its
// children.
void QorVqUIStatusMgr::addWrappedLabel(QTreeWidgetItem *parent, const QString &text) {
    QTreeWidgetItem *item = AddItem(parent, QString());
    auto *label = new QorVqUITextLabel(m_pReportTree);
    // Set before the text, so markup in a patch description is shown literally and not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QorVqUISafeText::setText(label, text);
    // The tree takes ownership of the label here, so nothing in this class deletes it.
    m_pReportTree->setItemWidget(item, 0, label);
}

void QorVqUIStatusMgr::addHipHostInfo(qor_obj *category, QTreeWidgetItem *item) {
    // The empty default leaves a missing field as a bare label, unlike the interface fields below,
    // which show "n/a".
    for (const char *field : {"client-version", "os", "os-vendor", "domain", "host-name", "host-id"})
        AddLabelValue(item, category, field, QString());
    qor_obj *interfaces = qor_obj_get_child(category, "network-interface");
    if (!interfaces)
        return;
    QTreeWidgetItem *interfacesItem = AddItem(item, QStringLiteral("network-interface"));
    qor_obj_iter *it = qor_obj_iter_construct(interfaces);
    if (!it)
        return;
    qor_obj *iface = nullptr;
    while (qor_obj_iter_next_by_tag(it, "entry", &iface) == 0 && iface) {
        // An interface without a name still gets its row, with empty text; here an empty name does
        // not end the loop.
        QTreeWidgetItem *ifaceItem = AddItem(interfacesItem, NodeName(iface));
        AddLabelValue(ifaceItem, iface, "description", QStringLiteral("n/a"));
        AddLabelValue(ifaceItem, iface, "mac-address", QStringLiteral("n/a"));
        // IPv4 goes first, and a false result skips the IPv6 call through the short circuit.
        // Either failure ends the loop over interfaces, though rows already added remain.
        if (!addHipAddresses(iface, "ip-address", ifaceItem) ||
            !addHipAddresses(iface, "ipv6-address", ifaceItem))
            break;
    }
    qor_obj_iter_destruct(it);
}

// Returns whether the caller may go on. A missing address element counts as yes, an element
// present without entries as no.
bool QorVqUIStatusMgr::addHipAddresses(qor_obj *iface, const char *tag, QTreeWidgetItem *item) {
    qor_obj *addresses = qor_obj_get_child(iface, tag);
    if (!addresses)
        return true;
    // An address list without entries ends the host-info category.
    if (qor_obj_count_tags_matching(addresses, "entry") == 0)
        return false;
    // Added after the count check, so an empty address list leaves no label behind.
    QTreeWidgetItem *label = AddItem(item, QString::fromLatin1(tag));
    qor_obj_iter *it = qor_obj_iter_construct(addresses);
    if (!it)
        return true;
    qor_obj *address = nullptr;
    while (qor_obj_iter_next_by_tag(it, "entry", &address) == 0 && address) {
        const QString name = NodeName(address);
        // Cuts this address list short but still returns true, so the other address family and the
        // next interfaces are handled.
        if (name.isEmpty())
            break;
        AddItem(label, name);
    }
    qor_obj_iter_destruct(it);
    return true;
}
