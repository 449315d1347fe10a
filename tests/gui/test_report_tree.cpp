// The host-information report tree: reports flattened to an outline (two
// spaces per level, an item widget shown as "[label] text") and compared with
// golden outlines, the stop rules of a malformed report, plain-text labels,
// and the tree's single deletion whoever of the model and the tab goes first.
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "ObjDB.h"
#include "QorVqUIStatusMgr.h"

namespace {

// An unreadable file reads as an empty string: golden() rejects that for the report, and for the
// golden outline it gives an empty list that cannot equal a filled outline.
QString ReadFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString DataPath(const char *name) {
    return QStringLiteral(QOR_SOURCE_DIR "/tests/gui/data/") + QLatin1String(name);
}

void Flatten(QTreeWidget *tree, QTreeWidgetItem *item, int depth, QStringList &out) {
    QString text = item->text(0);
    // An item shown through a label widget is listed by the label's text, marked as such, and the
    // item's own text is dropped.
    if (auto *label = qobject_cast<QLabel *>(tree->itemWidget(item, 0)))
        text = QStringLiteral("[label] ") + label->text();
    // A line break is written as a backslash and an n, so each item stays on one line and a golden
    // file can be split at line ends. At depth 2, an item of a, line break, b becomes four blanks
    // and a\nb.
    out << QString(depth * 2, ' ') + text.replace('\n', QStringLiteral("\\n"));
    for (int i = 0; i < item->childCount(); ++i)
        Flatten(tree, item->child(i), depth + 1, out);
}

QStringList Outline(QTreeWidget *tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Flatten(tree, tree->topLevelItem(i), 0, out);
    return out;
}

bool Build(QorVqUIStatusMgr &mgr, const QString &text) {
    ObjDB doc;
    if (!doc.SetDoc(text.toUtf8().constData()))
        return false;
    mgr.updateHipReportTree(doc);
    return true;
}

QString Report(const QString &categories) {
    return QStringLiteral("<hip-report name=\"hip-report\"><categories>") + categories +
           QStringLiteral("</categories></hip-report>");
}

// The part of an outline under "categories".
QStringList Categories(QorVqUIStatusMgr &mgr) {
    QStringList all = Outline(mgr.getHipReportTree());
    const int at = all.indexOf("categories");
    // A missing node gives a marker line, so it cannot be taken for a node without children, which
    // gives an empty list. The result holds the categories alone only while that node is the last
    // at top level.
    return at < 0 ? QStringList{"<no categories>"} : all.mid(at + 1);
}

}  // namespace

class TestReportTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The spies store signal arguments as QVariant, for which the pointer type has to be
    // registered.
    void initTestCase() { qRegisterMetaType<QTreeWidget *>(); }

    void golden_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("golden");
        // hip_report_service.xml is the service's report as the agent relays it;
        // hip_report_products.xml has every category kind and the stop rules.
        QTest::newRow("service report")
            << DataPath("hip_report_service.xml") << DataPath("hip_report_service.outline");
        QTest::newRow("all categories")
            << DataPath("hip_report_products.xml") << DataPath("hip_report_products.outline");
    }
    void golden() {
        QFETCH(QString, report);
        QFETCH(QString, golden);
        QorVqUIStatusMgr mgr;
        QSignalSpy ready(&mgr, &QorVqUIStatusMgr::hostProfileTreeReady);
        const QString text = ReadFile(report);
        QVERIFY(!text.isEmpty());
        QVERIFY(Build(mgr, text));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).value<QTreeWidget *>(), mgr.getHipReportTree());
        const QStringList actual = Outline(mgr.getHipReportTree());
        const QStringList expected = ReadFile(golden).split('\n', Qt::SkipEmptyParts);
        // QCOMPARE names only the first difference between two lists, so the whole outline is
        // printed first; noquote() keeps its line breaks real.
        if (actual != expected)
            qWarning().noquote() << "actual outline:\n" + actual.join('\n');
        QCOMPARE(actual, expected);
        // Rebuilt from the same report: the same tree, not a second copy.
        QVERIFY(Build(mgr, text));
        QCOMPARE(Outline(mgr.getHipReportTree()), expected);
        QVERIFY(mgr.getHipReportTree()->isHeaderHidden());
        QVERIFY(mgr.getHipReportTree()->wordWrap());
        QCOMPARE(mgr.getHipReportTree()->styleSheet(), QString("background-color:white"));
    }

    void stopRules_data() {
        QTest::addColumn<QString>("categories");
        QTest::addColumn<QStringList>("outline");
        // Categories come in the order of the report, and host-info gets its six fixed children
        // even when the report gives none of them.
        QTest::newRow("report order")
            << "<entry name=\"firewall\"><list/></entry><entry name=\"host-info\"/>"
            << QStringList{"  firewall",    "    list",   "  host-info",   "    client-version", "    os",
                           "    os-vendor", "    domain", "    host-name", "    host-id"};
        // The first product stops the walk after its entry line, so the well-formed product b
        // behind it is not listed either.
        QTest::newRow("product without Prod hides later products")
            << "<entry name=\"firewall\"><list><entry><ProductInfo/></entry><entry><ProductInfo><Prod "
               "name=\"b\"/>"
               "</ProductInfo></entry></list></entry>"
            << QStringList{"  firewall", "    list", "      entry"};
        // Here the stop reaches beyond the list: the missing patch t is left out too.
        QTest::newRow("patch product without ProductInfo hides missing patches")
            << "<entry "
               "name=\"patch-management\"><list><entry/></list><missing-patches><entry><title>t</title>"
               "</entry></missing-patches></entry>"
            << QStringList{"  patch-management", "    list", "      entry"};
        // A category without a list is skipped and the walk goes on to anti-malware, unlike an
        // empty or missing name, which ends it.
        QTest::newRow("category without list adds nothing")
            << "<entry name=\"firewall\"/><entry name=\"anti-malware\"><list/></entry>"
            << QStringList{"  anti-malware", "    list"};
        // Names are matched with their case, so FIREWALL is as unknown as av. The empty list still
        // requires a categories node, since Categories() would otherwise return its marker.
        QTest::newRow("unknown and differently cased names")
            << "<entry name=\"FIREWALL\"><list/></entry><entry name=\"av\"><list/></entry>" << QStringList{};
        QTest::newRow("empty category name ends the walk")
            << "<entry name=\"\"><list/></entry><entry name=\"firewall\"><list/></entry>" << QStringList{};
        QTest::newRow("unnamed category ends the walk")
            << "<entry><list/></entry><entry name=\"firewall\"><list/></entry>" << QStringList{};
        // Missing attributes of Prod leave nothing after the equals sign, while the two times read
        // n/a. The doubled backslashes stand for the two characters Flatten() writes for a line
        // break.
        QTest::newRow("missing product values read n/a")
            << "<entry name=\"anti-malware\"><list><entry><ProductInfo><Prod "
               "name=\"p\"/></ProductInfo></entry></list>"
               "</entry>"
            << QStringList{
                   "  anti-malware",
                   "    list",
                   "      entry",
                   "        ProductInfo",
                   "          p\\n  dateday = \\n  datemon = \\n  dateyear = \\n  defver = \\n  engver = "
                   "\\n  osType = \\n  prodType = \\n  vendor = \\n  version = ",
                   "          real-time-protection",
                   "            n/a",
                   "          last-full-scan-time",
                   "            n/a"};
    }
    void stopRules() {
        QFETCH(QString, categories);
        QFETCH(QStringList, outline);
        QorVqUIStatusMgr mgr;
        QSignalSpy ready(&mgr, &QorVqUIStatusMgr::hostProfileTreeReady);
        QVERIFY(Build(mgr, Report(categories)));
        QCOMPARE(Categories(mgr), outline);
        QCOMPARE(ready.count(), 1);  // handed on even when the walk stopped
    }

    // The tree has its categories node even when the report has none, but it is then not announced
    // by hostProfileTreeReady.
    void withoutCategories() {
        QorVqUIStatusMgr mgr;
        QSignalSpy ready(&mgr, &QorVqUIStatusMgr::hostProfileTreeReady);
        QVERIFY(Build(mgr, "<hip-report><generate-time>now</generate-time></hip-report>"));
        QCOMPARE(Outline(mgr.getHipReportTree()), (QStringList{"generate-time", "  now", "categories"}));
        QCOMPARE(ready.count(), 0);
        // A document of another kind empties the tree built before: now disappears while the two
        // top-level items stay.
        QVERIFY(Build(mgr, "<response><type>status</type></response>"));
        QCOMPARE(Outline(mgr.getHipReportTree()), (QStringList{"generate-time", "categories"}));
    }

    void labelsArePlainText() {
        QorVqUIStatusMgr mgr;
        // The XML parser turns the references in the title into real angle brackets and quotes, so
        // the label receives an img tag and a link, which it must show as characters.
        QVERIFY(Build(
            mgr, Report("<entry name=\"patch-management\"><list/><missing-patches><entry>"
                        "<title>&lt;img src=x&gt;&lt;a href=&quot;file:///etc&quot;&gt;t&lt;/a&gt;</title>"
                        "</entry></missing-patches></entry>")));
        const QList<QLabel *> labels = mgr.getHipReportTree()->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->textFormat(), Qt::PlainText);
        QCOMPARE(labels[0]->text(), QString("<img src=x><a href=\"file:///etc\">t</a>"));
        QVERIFY(labels[0]->wordWrap());
    }

    void decodeHtmlEntities() {
        // References 174 and 252 become single characters wherever they stand; 175 is left as
        // written.
        QCOMPARE(QorVqUIStatusMgr::decodeHtmlEntities("Acme&#174; M&#252;nchen &#174;&#252; &#175;"),
                 QString::fromUtf8("Acme\xc2\xae M\xc3\xbcnchen \xc2\xae\xc3\xbc &#175;"));
    }

    // The Host Profile tab puts the tree into its layout and becomes its
    // parent; the tree is deleted once, by whichever goes first.
    void tabGoesFirst() {
        QorVqUIStatusMgr mgr;
        auto *tab = new QWidget;
        auto *layout = new QVBoxLayout(tab);
        // With tab as the context object, the connection ends when tab is deleted, so the second
        // build does not run the lambda with a dangling layout.
        connect(&mgr, &QorVqUIStatusMgr::hostProfileTreeReady, tab,
                [layout](QTreeWidget *t) { layout->addWidget(t); });
        QVERIFY(Build(mgr, Report("<entry name=\"host-info\"/>")));
        QPointer<QTreeWidget> first = mgr.getHipReportTree();
        // addWidget() made tab the parent, so deleting tab deletes the tree as well; the manager
        // has to notice, or its pointer would dangle.
        QCOMPARE(first->parentWidget(), tab);
        delete tab;
        QVERIFY(first.isNull());
        QVERIFY(mgr.getHipReportTree() == nullptr);
        // A later report gets a fresh tree.
        QSignalSpy ready(&mgr, &QorVqUIStatusMgr::hostProfileTreeReady);
        QVERIFY(Build(mgr, Report("<entry name=\"host-info\"/>")));
        QVERIFY(mgr.getHipReportTree() != nullptr);
        QCOMPARE(ready.count(), 1);
    }

    void modelGoesFirst() {
        auto *mgr = new QorVqUIStatusMgr;
        QWidget tab;
        auto *layout = new QVBoxLayout(&tab);
        connect(mgr, &QorVqUIStatusMgr::hostProfileTreeReady, &tab,
                [layout](QTreeWidget *t) { layout->addWidget(t); });
        QVERIFY(Build(*mgr, Report("<entry name=\"host-info\"/>")));
        QPointer<QTreeWidget> tree = mgr->getHipReportTree();
        // The manager deletes the tree although tab is its parent. Qt then takes the tree out of
        // its parent and layout, so tab's own destructor, which runs at the end of the slot, finds
        // nothing left to delete.
        delete mgr;
        QVERIFY(tree.isNull());
        QCOMPARE(layout->count(), 0);
    }
};

QTEST_MAIN(TestReportTree)
#include "test_report_tree.moc"
