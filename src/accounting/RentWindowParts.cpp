/*
 * Builds the widgets and wiring of a window with a category tree, a unit list and a detail grid,
 * and holds the scope, search and column-width rules that go with it. The functions keep no state
 * of their own: new widgets come back as results, in a struct or through pointer references, and
 * live under their Qt parents. Layout comes first, because the wiring needs a finished tree, grid
 * and search field. OpenRentUnitSide then fills the units and the tree, and SelectRentStartNode
 * relies on that filled tree. Later clicks, expansions and typed text reach the window's callbacks
 * through RunGuarded.
 */
#include "accounting/RentWindowParts.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "gridtools/LocateFindForm.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"
#include "masterdata/CategoryTreeView.h"
#include "masterdata/ListReport.h"
#include "printing/MvrPrinter.h"
#include "printing/PrintOption.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <deque>

namespace zeph {

// The left join keeps units whose category number matches no category; their path and category
// name are null. ShowCategoryUnits appends its where clause to this text, so it must not end in a
// clause of its own.
QString RentUnitSql() {
    return QStringLiteral(
        "SELECT 单位资料表.*, 单位分类表.分类串, 单位分类表.类名称 FROM 单位资料表 LEFT JOIN "
        "单位分类表 ON 单位资料表.分类编号 = 单位分类表.类别号");
}

QLabel* MakeRentCaption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumHeight(22);
    return l;
}

QVBoxLayout* MakeRentColumn(QWidget* side) {
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return layout;
}

RentUnitSide AddRentUnitSide(QDialog* window, QWidget* left, QVBoxLayout* layout, Connection& c,
                             Dataset* unitRows, const QList<GridColumn>& columns,
                             std::function<void()> saveFormat) {
    RentUnitSide side;
    layout->addWidget(MakeRentCaption(QStringLiteral("单位分类"), left));
    side.tree = new CategoryTreeView(c, CategoryKind::Units, left);
    side.tree->setToolTip(QStringLiteral("双击选择该类"));
    side.tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(side.tree, 3);
    auto* treeMenu = new QMenu(window);
    side.tree->addExpandAllAction(treeMenu);
    QAction* collapse = treeMenu->addAction(QStringLiteral("全闭合"));
    collapse->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    collapse->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with this context works while the widget holding the action, or a child of it,
    // has the focus. The action is therefore added to the tree as well as to the menu, or the keys
    // would do nothing with the focus in the tree.
    side.tree->addAction(collapse);
    QObject::connect(collapse, &QAction::triggered, side.tree, &CategoryTreeView::CollapseAll);
    side.tree->setPopupMenu(treeMenu);
    side.unitsCaption = MakeRentCaption(QStringLiteral("单位清单"), left);
    layout->addWidget(side.unitsCaption);
    side.units = new DataGrid(left);
    side.units->setObjectName(QStringLiteral("DBGridEh1"));
    side.units->setToolTip(QStringLiteral("双击选择该单位"));
    side.units->setDataset(unitRows);
    side.units->setGridReadOnly(true);
    for (const GridColumn& column : columns)
        side.units->addColumn(column);
    side.units->setFooterVisible(true);
    auto* unitMenu = new QMenu(window);
    QObject::connect(unitMenu->addAction(QStringLiteral("保存格式")), &QAction::triggered, window,
                     [saveFormat] { saveFormat(); });
    side.units->setPopupMenu(unitMenu);
    layout->addWidget(side.units, 2);
    return side;
}

QLabel* MakeRightsNotice(const QString& text, QWidget* parent) {
    auto* notice = new QLabel(text, parent);
    notice->setObjectName(QStringLiteral("PanelRightTS"));
    notice->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    notice->hide();
    return notice;
}

DataGrid* MakeRentDetailGrid(QWidget* parent, Dataset* rows) {
    auto* grid = new DataGrid(parent);
    grid->setObjectName(QStringLiteral("DBGridEh2"));
    grid->setToolTip(QStringLiteral("右键菜单可以报表输出"));
    grid->setDataset(rows);
    // A unit's rows or a month's entries, each of some forty columns, in an order no index gives:
    // a busy list is read as a window rather than whole before it shows.
    rows->setWindowFrom(kRentListWindowFrom);
    return grid;
}

void FinishRentDetailGrid(DataGrid& grid) {
    grid.setFooterVisible(true);
    // The style's smallest section size is the floor: where it is 10 the rows are 14 pixels high,
    // where it is 20 they are 20.
    grid.verticalHeader()->setDefaultSectionSize(qMax(14, grid.verticalHeader()->minimumSectionSize()));
    grid.setGridReadOnly(true);
}

// The palette is read at each call, so a changed application palette shows at the next paint.
QColor RentCellBackground(bool editable) {
    return editable ? QColor(Qt::white) : QApplication::palette().color(QPalette::ToolTipBase);
}

QWidget* MakeQuickSearchRow(QWidget* parent, QLineEdit*& edit, QWidget* tail) {
    auto* bottom = new QWidget(parent);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(new QLabel(QStringLiteral("模糊搜索："), bottom));
    edit = new QLineEdit(bottom);
    edit->setObjectName(QStringLiteral("Edit6"));
    edit->setMaximumWidth(180);
    row->addWidget(edit);
    if (tail) {
        row->addSpacing(16);
        // The layout moves `tail` under the new row widget, which owns it from then on.
        row->addWidget(tail, 1);
    } else {
        row->addStretch(1);
    }
    return bottom;
}

void LayOutRentWindow(QDialog* window, QWidget* left, QWidget* right, const QList<int>& sizes, QLabel*& user,
                      QLabel*& scope, QLabel*& message) {
    auto* split = new QSplitter(Qt::Horizontal, window);
    split->addWidget(left);
    split->addWidget(right);
    // Only the right side gets a stretch factor, so widening the window gives the extra width to
    // the detail grid and leaves the unit side as it was.
    split->setStretchFactor(1, 1);
    split->setSizes(sizes);

    auto* status = new QStatusBar(window);
    user = new QLabel(status);
    user->setFixedWidth(150);
    scope = new QLabel(status);
    scope->setFixedWidth(400);
    message = new QLabel(status);
    message->setObjectName(QStringLiteral("LabelMessage"));
    message->setStyleSheet(QStringLiteral("color: red;"));
    status->addWidget(user);
    status->addWidget(scope);
    status->addWidget(message, 1);
    status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(split, 1);
    layout->addWidget(status);
}

QAction* AddGuardedItem(QObject* context, QMenu* menu, const QString& text, const QString& lead,
                        std::function<void()> handler) {
    QAction* a = menu->addAction(text);
    // Text and handler are captured by value because the action outlives this call; `context` ends
    // the connection when it is destroyed.
    QObject::connect(a, &QAction::triggered, context, [lead, handler] { RunGuarded(lead, handler); });
    return a;
}

void AddSelectAndSearchItems(QWidget* window, QMenu* menu, DataGrid* grid, Dataset* rows, QAction*& selectAll,
                             QAction*& search) {
    menu->addSeparator();
    selectAll = AddGuardedItem(window, menu, QStringLiteral("全部选定"), QStringLiteral("全部选定失败："),
                               [grid, rows] { SelectAllRows(*grid, *rows); });
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // As with the tree's shortcut, the action must belong to the grid for Ctrl+A to work there
    // while the menu is closed.
    grid->addAction(selectAll);
    QAction* s = menu->addAction(QStringLiteral("查询筛选"));
    // The lambda below captures the local pointer `s` by value; `search` is a reference to the
    // caller's variable and need not be valid when the item is toggled later.
    search = s;
    s->setCheckable(true);
    s->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    s->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(s);
    QObject::connect(s, &QAction::toggled, window, [window, grid, s](bool on) {
        RunGuarded(QStringLiteral("查询筛选失败："),
                   [window, grid, s, on] { ToggleSearchWindow(on, *grid, window, s); });
    });
}

void AddReportItems(QWidget* window, QMenu* menu, const QString& exportText, std::function<void()> preview,
                    std::function<void()> print, std::function<void()> exportRows,
                    std::function<void()> saveFormat, QAction*& previewItem, QAction*& printItem,
                    QAction*& exportItem) {
    QMenu* report = menu->addMenu(QStringLiteral("报表输出"));
    previewItem = AddGuardedItem(window, report, QStringLiteral("打印预览"), QStringLiteral("打印预览失败："),
                                 std::move(preview));
    printItem = AddGuardedItem(window, report, QStringLiteral("开始打印"), QStringLiteral("打印失败："),
                               std::move(print));
    exportItem =
        AddGuardedItem(window, report, exportText, QStringLiteral("导出失败："), std::move(exportRows));
    menu->addSeparator();
    AddGuardedItem(window, menu, QStringLiteral("保存格式"), QStringLiteral("保存格式失败："),
                   std::move(saveFormat));
}

// The outer lambdas copy the callbacks, since they run long after this call. The inner ones may
// capture by reference because RunGuarded takes them while the outer lambda's copies and arguments
// are still alive.
void ConnectRentSelection(QWidget* window, CategoryTreeView* tree, DataGrid* units, QLineEdit* search,
                          std::function<void(CategoryNode*)> selectNode, std::function<void()> selectUnit,
                          std::function<void(const QString&)> searchChanged) {
    const QString readFailed = QStringLiteral("读取数据出错：");
    QObject::connect(
        tree, &QTreeWidget::itemDoubleClicked, window, [readFailed, selectNode](QTreeWidgetItem* it) {
            RunGuarded(readFailed, [&selectNode, it] { selectNode(CategoryTreeView::nodeOf(it)); });
        });
    QObject::connect(tree, &QTreeWidget::itemExpanded, window, [readFailed, tree](QTreeWidgetItem* it) {
        RunGuarded(readFailed, [tree, it] { tree->TreeView1Expanded(it); });
    });
    QObject::connect(units, &QAbstractItemView::doubleClicked, window,
                     [readFailed, selectUnit] { RunGuarded(readFailed, selectUnit); });
    QObject::connect(search, &QLineEdit::textChanged, window, [searchChanged](const QString& t) {
        RunGuarded(QStringLiteral("搜索失败："), [&searchChanged, &t] { searchChanged(t); });
    });
}

void OpenRentUnitSide(AppContext& ctx, QLabel* user, QLabel* scope, Dataset& unitRows, QLabel* unitsCaption,
                      CategoryTreeView& tree) {
    user->setText(QStringLiteral("操作员：") + ctx.CurrentUser);
    scope->setText(QStringLiteral("可操作权限范围：") + ctx.ScopeLesseeName);
    unitRows.setSql(RentUnitSql());
    unitRows.open();
    unitsCaption->setText(QStringLiteral("单位清单【全部】"));
    tree.RefreshTree();
    tree.SelectFirstAndExpand();
}

// Setting the current item does not select a category by itself, since ConnectRentSelection reacts
// to double clicks only; `select` is therefore called directly, and outside RunGuarded, so an
// error it throws reaches the caller.
void SelectRentStartNode(CategoryTreeView& tree, const QString& scopeCode,
                         const std::function<void(CategoryNode*)>& select) {
    CategoryNode* found = FindScopeNode(tree, scopeCode);
    CategoryNode* start = found ? found : tree.rootNode();
    if (!start) return;
    tree.setCurrentItem(start);
    select(start);
}

// The dashes on both sides keep ids apart: id 12 gives "%-12-%", which matches the path
// "-1-12-30-" but not "-1-112-".
QString CategoryPathPattern(const CategoryNode& node) {
    return QStringLiteral("%-") + QString::number(node.rec.ClassId) + QStringLiteral("-%");
}

// The pattern finds the id anywhere in the path, so units of deeper categories whose path runs
// through this one are listed too. Units without a category have a null path and drop out,
// although the full list of OpenRentUnitSide shows them.
void ShowCategoryUnits(Dataset& unitRows, QLabel* unitsCaption, DataGrid& units, const CategoryNode& node) {
    unitRows.close();
    unitRows.setSql(RentUnitSql() + QStringLiteral(" where 单位分类表.分类串 like :path"));
    unitRows.setParam(QStringLiteral("path"), CategoryPathPattern(node));
    unitRows.open();
    unitsCaption->setText(QStringLiteral("单位清单【") + node.rec.ClassName + QStringLiteral("】"));
    units.clearRowSelection();
}

void ClearQuickSearch(QLineEdit* search) {
    if (search->text().isEmpty()) return;
    // Clearing the field would emit textChanged and run the search callback; the blocker holds the
    // signal back until the function returns.
    const QSignalBlocker b(search);
    search->clear();
}

void ApplyQuickSearch(Dataset& rows, const QString& typed) {
    // The old filter is switched off before the text is looked at, so an emptied field leaves the
    // rows unfiltered and a new expression is set while none is active.
    rows.setFiltered(false);
    if (typed.isEmpty()) return;
    rows.setFilter(RentQuickFilter(typed));
    rows.setFiltered(true);
}

void RunRentReport(QWidget* window, AppContext& ctx, DataGrid* grid, Dataset* rows, const QString& title,
                   const QString& docTitle, bool print) {
    const ListReport report{grid, rows, ctx.FirmName, ctx.CurrentUser, title, {}};
    if (print)
        PrintListReport(window, report, docTitle);
    else
        PreviewListReport(window, report, docTitle);
}

// Searches level by level with a queue. With categories 1 and 2 below the root and 5 below 1, the
// code "5" compares 1 and 2 first, then loads the children of 1 and stops at 5 without loading
// those of 2. A code that matches nothing loads the whole tree before null is returned.
CategoryNode* FindScopeNode(CategoryTreeView& tree, const QString& scopeCode) {
    CategoryNode* root = tree.rootNode();
    bool ok = false;
    const int scopeId = scopeCode.trimmed().toInt(&ok);
    if (!root || !ok) return nullptr;
    std::deque<QTreeWidgetItem*> queue{root};
    while (!queue.empty()) {
        QTreeWidgetItem* n = queue.front();
        queue.pop_front();
        // Children are loaded on demand, so this must come before childCount, which would
        // otherwise miss those not yet read.
        tree.TreeView1Expanded(n);
        for (int i = 0; i < n->childCount(); ++i) {
            CategoryNode* child = CategoryTreeView::nodeOf(n->child(i));
            if (child && child->rec.ClassId == scopeId) return child;
            queue.push_back(n->child(i));
        }
    }
    return nullptr;
}

// With the path "-1-12-", the codes "12" and "1" are allowed and "2" is not, so rights on a
// category cover everything below it. A blank code allows nothing.
bool ScopeAllows(const QString& path, const QString& scopeCode) {
    const QString code = scopeCode.trimmed();
    return !code.isEmpty() && path.contains(u'-' + code + u'-');
}

QString RentQuickFilter(const QString& typed) {
    if (typed.isEmpty()) return {};
    QString quoted = typed;
    // Doubling comes before the text is put between quotes, so a typed quote stays part of the
    // literal: ab'c gives 设备编码 like '%AB''C%' or 名称简码 like '%ab''c%', and so on for the other
    // columns.
    quoted.replace(u'\'', QStringLiteral("''"));
    QString f = QStringLiteral("设备编码 like '%") + quoted.toUpper() + QStringLiteral("%'");
    for (const char* c : {"名称简码", "设备名称", "规格型号", "标示编号", "备注说明"})
        f += QStringLiteral(" or ") + QString::fromUtf8(c) + QStringLiteral(" like '%") + quoted +
             QStringLiteral("%'");
    return f;
}

int ReportPageWidth(const QString& caption) {
    // Checked before the probe is built, so no print job object is made without a printer. The
    // probe serves only to read the width and goes when the function returns.
    if (!PrinterInstalled()) return 0;
    TMvrPrinter probe(ReadPrintOptions(caption));
    return probe.PrintableWidthPx;
}

// Visible widths of 101, 51 and 201 on a page of 200 add up to 100, 150 and 350; the third breaks
// the loop and the result is 1. A column that exactly reaches the page width still fits.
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
        // Hidden columns add no width but do advance the position, so the result counts all
        // columns in display order: with the second of three hidden and both others fitting, it is
        // 2.
        ++position;
    }
    return last;
}

} // namespace zeph
