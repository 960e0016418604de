#include "accounting/RentWindowParts.h"

#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/ToolBar.h"
#include "masterdata/CategoryTreeView.h"
#include "printing/MvrPrinter.h"
#include "printing/PrintOption.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <deque>

namespace zeph {

QToolButton* MakeRentToolButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text,
                                const QString& hint, QStyle::StandardPixmap icon) {
    return MakeToolButton(parent, row, name, text, icon, hint);
}

QLabel* MakeRentCaption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumHeight(22);
    return l;
}

CategoryNode* FindScopeNode(CategoryTreeView& tree, const QString& scopeCode) {
    CategoryNode* root = tree.rootNode();
    bool ok = false;
    const int scopeId = scopeCode.trimmed().toInt(&ok);
    if (!root || !ok) return nullptr;
    std::deque<QTreeWidgetItem*> queue{root};
    while (!queue.empty()) {
        QTreeWidgetItem* n = queue.front();
        queue.pop_front();
        tree.TreeView1Expanded(n);
        for (int i = 0; i < n->childCount(); ++i) {
            CategoryNode* child = CategoryTreeView::nodeOf(n->child(i));
            if (child && child->rec.ClassId == scopeId) return child;
            queue.push_back(n->child(i));
        }
    }
    return nullptr;
}

bool ScopeAllows(const QString& path, const QString& scopeCode) {
    const QString code = scopeCode.trimmed();
    return !code.isEmpty() && path.contains(u'-' + code + u'-');
}

QString RentQuickFilter(const QString& typed) {
    if (typed.isEmpty()) return {};
    QString quoted = typed;
    quoted.replace(u'\'', QStringLiteral("''"));
    QString f = QStringLiteral("设备编码 like '%") + quoted.toUpper() + QStringLiteral("%'");
    for (const char* c : {"名称简码", "设备名称", "规格型号", "标示编号", "备注说明"})
        f += QStringLiteral(" or ") + QString::fromUtf8(c) + QStringLiteral(" like '%") + quoted +
             QStringLiteral("%'");
    return f;
}

int ReportPageWidth(const QString& caption) {
    if (!PrinterInstalled()) return 0;
    TMvrPrinter probe(ReadPrintOptions(caption));
    return probe.PrintableWidthPx;
}

int ExportColumnLimit(const DataGrid& grid, int pageWidth) {
    int sum = 0;
    int last = 0;
    int position = 0;
    for (int i : grid.displayOrder()) {
        if (grid.column(i).visible) {
            sum += grid.columnWidthValue(i) - 1;
            if (sum > pageWidth) break;
            last = position;
        }
        ++position;
    }
    return last;
}

} // namespace zeph
