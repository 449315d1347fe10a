// The host-information report tree: any report text, parsed with the
// library's ObjDB, given to QorVqUIStatusMgr::updateHipReportTree.
//
// The input is the report text. Promises: the tree never holds more items
// than a fixed number per element of the input (a patch entry, the largest
// case, adds one item, ten labels and ten values), building it again from the
// same report gives the same tree, and nothing secret reaches the log.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "ObjDB.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "fuzz_gui_support.h"

namespace {

// The two fixed top items, and at most this many items per element.
constexpr size_t kTopItems = 2;
constexpr size_t kItemsPerElement = 24;

// The tree's texts in order, one line per item, indented by depth.
void Outline(const QTreeWidgetItem *item, int depth, QString &out) {
    out += QString(depth, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i)
        Outline(item->child(i), depth + 1, out);
}

QString Outline(const QTreeWidget *tree) {
    QString out;
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
        Outline(tree->topLevelItem(i), 0, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(input.data(), static_cast<int>(input.size()));

    fuzz::LogCapture log;
    {
        QorVqUIStatusMgr mgr;
        ObjDB doc;
        if (qorParseReply(doc, text, "fuzz_gui_report_tree")) {
            mgr.updateHipReportTree(doc);
            const size_t items = static_cast<size_t>(fuzz::CountItems(mgr.getHipReportTree()));
            const size_t elements = fuzz::StartTags(text.toStdString());
            if (items > kTopItems + kItemsPerElement * elements) {
                fprintf(stderr, "%zu tree items from %zu elements\n", items, elements);
                abort();
            }
            const QString once = Outline(mgr.getHipReportTree());
            mgr.updateHipReportTree(doc);
            FUZZ_CHECK(once == Outline(mgr.getHipReportTree()));
        }
    }
    fuzz::CheckSecretNotLogged(input, log);
    return 0;
}
