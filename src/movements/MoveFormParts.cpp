/*
 * Builds the panels, grids and menus of the equipment movement windows and holds the small list
 * actions behind them. The Make and Add functions create widgets under a given parent and hand
 * back plain structs of pointers, which own nothing; the Qt parent deletes the widgets. Filters,
 * captions and the row check work on the current state of the datasets passed in. Several handlers
 * keep references to a grid, list or label, so those objects must live as long as the connections
 * that use them.
 */
#include "movements/MoveFormParts.h"

#include "core/AppContext.h"
#include "core/ProgramSettings.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/GridFormat.h"
#include "gridtools/GridLayout.h"
#include "gridtools/LocateFindForm.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/Options.h"
#include "masterdata/CategoryTreeView.h"
#include "movements/StockMovements.h"
#include "movements/TSelectSheBeiForm.h"
#include "movements/TShebeiMesssageForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zeph {

// Call this before the window is shown, because changing the flags of a visible Qt window hides
// it.
void SetUpMoveWindow(QDialog& window) {
    window.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    window.setSizeGripEnabled(true);
    // Set before the maximised state, so this becomes the size the window returns to when
    // restored.
    window.resize(1400, 860);
    window.setWindowState(Qt::WindowMaximized);
}

QLabel* MakeBoldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

MoveSide MakeMoveSide(QWidget* parent, const QString& title) {
    MoveSide s;
    s.widget = new QWidget(parent);
    s.layout = new QVBoxLayout(s.widget);
    s.layout->setContentsMargins(2, 2, 2, 2);
    s.title = MakeBoldLabel(title, s.widget);
    s.layout->addWidget(s.title);
    s.split = new QSplitter(Qt::Vertical, s.widget);
    s.layout->addWidget(s.split, 1);
    return s;
}

// Runs after both parts are in the splitter, because sizes given for children that do not exist
// yet are ignored. The two numbers act as proportions once the splitter has its real height.
void FinishMoveSide(const MoveSide& side) {
    side.split->setSizes({260, 500});
}

CategoryTreeView* MakeCategoryTree(Connection& connection, CategoryKind kind, QWidget* parent,
                                   const QString& name) {
    auto* tree = new CategoryTreeView(connection, kind, parent);
    tree->setObjectName(name);
    tree->setToolTip(QStringLiteral("双击查看该类的设备"));
    return tree;
}

// The inner splitter is created as a child of the side's splitter and so becomes its next pane.
// Call this before MakeListBox to have the units above the equipment list.
UnitPicker MakeUnitPicker(QSplitter* split, Connection& connection, Dataset* list, const QString& treeName,
                          const QString& gridName) {
    auto* top = new QSplitter(Qt::Horizontal, split);
    UnitPicker u;
    u.tree = MakeCategoryTree(connection, CategoryKind::Units, top, treeName);
    u.grid = MakeListGrid(top, list, gridName, QStringLiteral("双击查看该单位的设备"));
    AddUnitColumns(*u.grid);
    return u;
}

ListBox MakeListBox(QSplitter* split, const QString& caption) {
    ListBox b;
    b.widget = new QWidget(split);
    b.layout = new QVBoxLayout(b.widget);
    b.layout->setContentsMargins(0, 0, 0, 0);
    b.caption = new QLabel(caption, b.widget);
    b.caption->setFrameShape(QFrame::Panel);
    b.layout->addWidget(b.caption);
    return b;
}

// The row goes to the end of the box's layout, so the caller must add the grid first for the
// search field to appear below it.
QLineEdit* AddQuickSearchRow(const ListBox& box, const QString& name) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("模糊搜索："), box.widget));
    auto* edit = new QLineEdit(box.widget);
    edit->setObjectName(name);
    row->addWidget(edit, 1);
    box.layout->addLayout(row);
    return edit;
}

MoveMiddle MakeMoveMiddle(QWidget* parent) {
    MoveMiddle m;
    m.widget = new QWidget(parent);
    m.widget->setFixedWidth(170);
    m.layout = new QVBoxLayout(m.widget);
    m.back = new QToolButton(m.widget);
    m.back->setText(QStringLiteral("返回"));
    m.layout->addWidget(m.back);
    m.layout->addWidget(new QLabel(QStringLiteral("本窗口业务："), m.widget));
    return m;
}

DateRow AddDateRow(const MoveMiddle& middle, const QString& labelText) {
    DateRow d;
    auto* row = new QHBoxLayout;
    d.check = new QCheckBox(middle.widget);
    // Disabling blocks only the user; the window can still tick the box from code.
    d.check->setEnabled(false);
    d.label = new QLabel(labelText, middle.widget);
    row->addWidget(d.check);
    row->addWidget(d.label, 1);
    middle.layout->addLayout(row);
    d.picker = new QDateEdit(QDate::currentDate(), middle.widget);
    d.picker->setCalendarPopup(true);
    d.picker->setDisplayFormat(LongDateFormat());
    middle.layout->addWidget(d.picker);
    return d;
}

QLabel* AddNoRightLabel(const MoveMiddle& middle) {
    auto* l = new QLabel(QStringLiteral("对当前单位权限不足 请在右边选目标单位"), middle.widget);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    l->hide();
    middle.layout->addWidget(l);
    return l;
}

OkPanel AddOkPanel(const MoveMiddle& middle, const QString& text) {
    OkPanel o;
    o.panel = new QWidget(middle.widget);
    auto* layout = new QVBoxLayout(o.panel);
    layout->setContentsMargins(0, 0, 0, 0);
    o.button = new QPushButton(text, o.panel);
    o.button->setObjectName(QStringLiteral("BtnOk"));
    o.button->setMinimumHeight(56);
    QFont f = o.button->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    o.button->setFont(f);
    layout->addWidget(o.button);
    middle.layout->addWidget(o.panel);
    return o;
}

// The handler takes the dataset from the grid at each call, so it keeps working after the grid
// gets another dataset. It replaces a handler set earlier on the same grid.
void InstallRowColouring(DataGrid& grid) {
    grid.onDrawColumnCell = [](DataGrid& g, int row, int, CellStyle& style) {
        Dataset* ds = g.dataset();
        if (!ds || !ds->isOpen()) return;
        const int h = ds->fieldIndex(QStringLiteral("所在单位"));
        const int t = ds->fieldIndex(QStringLiteral("单位类型"));
        const int s = ds->fieldIndex(QStringLiteral("起租日期"));
        // Without these three fields the row cannot be checked, so a grid on another kind of list
        // keeps its normal colours.
        if (h < 0 || t < 0 || s < 0) return;
        // Values are read by row number because painting covers rows other than the current one,
        // and moving the cursor for that would disturb the user's selection.
        const QString type = ds->valueAt(row, t).toString();
        const QString check =
            getErrorSBmessage(ds->valueAt(row, h).toString(), type, ds->valueAt(row, s).toString());
        // The check comes first, so a row held by a lessee that also fails it is red, not blue.
        // Selected rows get paler shades of the same two colours.
        if (!check.isEmpty())
            style.text = style.selected ? QColor(255, 160, 160) : QColor(Qt::red);
        else if (type.trimmed() == kLessee)
            style.text = style.selected ? QColor(170, 200, 255) : QColor(Qt::blue);
    };
}

QString RowMessageText(const Dataset& list) {
    const QString check = getErrorSBmessage(list);
    if (check.isEmpty()) return {};
    return QStringLiteral("“") + list.asString(QStringLiteral("设备编码")) + QStringLiteral("”的错误信息:") +
           check;
}

void ApplyQuickFilter(Dataset& list, const QString& typed) {
    if (!list.isOpen()) return;
    // The old filter is switched off and emptied before anything else, so an empty search text
    // ends with the full list. The new expression is in place before filtering is switched on
    // again.
    list.setFiltered(false);
    list.setFilter(QString());
    if (typed.isEmpty()) return;
    list.setFilter(TSelectSheBeiForm::QuickFilterExpr(typed));
    list.setFiltered(true);
}

// Compares the direct children first and then searches each child's branch to the bottom before
// the next one. With children A and B that do not match, a match three levels below A is returned
// before one directly below B.
CategoryNode* FindPermittedCategory(CategoryTreeView& tree, CategoryNode* node, const QStringList& ids) {
    if (!node) return nullptr;
    // Called directly to load the level below the children, since the recursion can only visit
    // nodes that already exist in the tree.
    tree.TreeView1Expanded(node);
    const auto matches = [&ids](const CategoryNode* c) {
        const QString id = QString::number(c->rec.ClassId);
        // Ids are compared as text after trimming: " 12 " matches category 12, but "012" does not.
        for (const QString& want : ids)
            if (!want.trimmed().isEmpty() && want.trimmed() == id) return true;
        return false;
    };
    for (int i = 0; i < node->childCount(); ++i)
        if (CategoryNode* c = CategoryTreeView::nodeOf(node->child(i)); c && matches(c)) return c;
    for (int i = 0; i < node->childCount(); ++i)
        if (CategoryNode* found = FindPermittedCategory(tree, CategoryTreeView::nodeOf(node->child(i)), ids))
            return found;
    return nullptr;
}

void AddUnitColumns(DataGrid& grid) {
    grid.addColumn(
        ListColumn(QStringLiteral("单位简称"), QStringLiteral("单位简称"), 110, FooterType::Count));
    grid.addColumn(ListColumn(QStringLiteral("单位类型"), QStringLiteral("单位类型"), 70));
    grid.addColumn(ListColumn(QStringLiteral("类名称"), QStringLiteral("所属分类"), 80));
}

void AddHeldEquipmentColumns(DataGrid& grid) {
    grid.addColumn(ListColumn(QStringLiteral("所在单位"), QStringLiteral("所在单位"), 90));
    grid.addColumn(ListColumn(QStringLiteral("设备编码"), QStringLiteral("设备编码"), 90, FooterType::Count));
    grid.addColumn(ListColumn(QStringLiteral("设备名称"), QStringLiteral("设备名称"), 100));
    grid.addColumn(ListColumn(QStringLiteral("规格型号"), QStringLiteral("规格型号"), 70));
    GridColumn start = ListColumn(QStringLiteral("起租日期"), QStringLiteral("起租日期"), 80);
    start.displayFormat = QStringLiteral("YYYY-MM-DD");
    grid.addColumn(start);
    grid.addColumn(
        ListColumn(QStringLiteral("本期租价"), QStringLiteral("本期租价"), 76, FooterType::None, true));
    FitEquipmentColumns(grid);
}

// Works in two passes: the first widens columns that would cut their sample text or title, the
// second takes that room back from the remaining visible columns. Widths only grow in the first
// pass and only shrink in the second.
void FitEquipmentColumns(DataGrid& grid) {
    static const QString name = QStringLiteral("静音柴油发电机组");
    static const QString amount = QStringLiteral("99,999,999.99");
    static const QString date = QStringLiteral("2026-12-31");
    const struct {
        const char* field;
        const QString& sample;
    } columns[] = {{"设备名称", name},   {"起租日期", date},   {"购置日期", date},   {"标准租价", amount},
                   {"本期租价", amount}, {"购置价格", amount}, {"设备价值", amount}, {"损赔金额", amount},
                   {"本期租金", amount}, {"本期总额", amount}};
    const int n = grid.columnCount();
    std::vector<bool> fitted(size_t(n), false);
    int grown = 0;
    for (const auto& c : columns) {
        // Fields this grid does not have are skipped, so one table serves all the equipment grids.
        const int i = grid.columnByField(QString::fromUtf8(c.field));
        if (i < 0) continue;
        const GridColumn& col = grid.column(i);
        // Marked even when the width turns out to be enough, so that the second pass never narrows
        // a column the samples protect.
        fitted[size_t(i)] = true;
        // the cell paints its text 7 pixels narrower than the column; the title needs its margins
        const int need = QFontMetrics(col.font.value_or(grid.contentFont())).horizontalAdvance(c.sample) + 10;
        const int title =
            QFontMetrics(col.titleFont.value_or(grid.titleFont())).horizontalAdvance(col.title) + 16;
        // For example, a column 80 wide whose sample needs 94 and title 70 becomes 94, adding 14
        // to the room taken. A column already wide enough keeps its width.
        const int width = std::max({col.width, need, title});
        if (width == col.width) continue;
        // A hidden column is widened too, but takes no room on screen and so does not count.
        if (col.visible) grown += width - col.width;
        grid.setColumnWidthValue(i, width);
    }
    // Once the grid has its size, the room they took comes from the other columns' spare width
    // (never below their title), so that the list needs no more scrolling than before.
    if (!grid.isVisible() || grown <= 0) return;
    // Totals the visible widths and finds what each unfitted column can give up.
    int total = 0, spare = 0;
    std::vector<int> own(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const GridColumn& col = grid.column(i);
        if (!col.visible) continue;
        total += col.width;
        if (fitted[size_t(i)]) continue;
        const int least =
            QFontMetrics(col.titleFont.value_or(grid.titleFont())).horizontalAdvance(col.title) + 16;
        // Spare width is what exceeds both the title and the footer text, and is 0 for a column
        // that is already too narrow.
        own[size_t(i)] = std::max(0, col.width - std::max(least, grid.footerWidthNeeded(i)));
        spare += own[size_t(i)];
    }
    // Takes back no more than the overflow and no more than the columns can spare. If everything
    // fits, the overflow is zero or negative and nothing shrinks; past this check spare is above
    // 0, so the division below is valid.
    const int over = std::min(total - grid.columnArea(), spare);
    if (over <= 0) return;
    for (int i = 0, taken = 0; i < n && taken < over; ++i) {
        if (own[size_t(i)] == 0) continue;
        // Each column gives up its share of the overflow, rounded up so that one pass is enough.
        // With spare widths 30, 20 and 10 and an overflow of 25, the shares are 13, 9 and 5; the
        // last is held to the 3 still missing, which makes 25.
        const int cut = std::min({own[size_t(i)], over - taken, (own[size_t(i)] * over + spare - 1) / spare});
        grid.setColumnWidthValue(i, grid.column(i).width - cut);
        taken += cut;
    }
}

void LoadEquipmentGridFormat(const QString& prefix, DataGrid& grid) {
    LoadGridFormat(prefix, grid);
    // Without a layout of the user's own the widths come from the even default rule, which cuts
    // names and amounts: fitted again. A saved layout is the user's choice and stays.
    if (OptionFile().read(grid.formatKey()).isEmpty()) FitEquipmentColumns(grid);
}

DataGrid* MakeListGrid(QWidget* parent, Dataset* list, const QString& name, const QString& hint) {
    auto* g = new DataGrid(parent);
    g->setObjectName(name);
    g->setDataset(list);
    g->setGridReadOnly(true);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setToolTip(hint);
    g->setFooterVisible(true);
    return g;
}

QColor ForbiddenBackground() {
    return ColorFromNumber(kColorInfoBk);
}

// Shares kColorInfoBk with ForbiddenBackground, so change the colour in both places.
void SetGridBackground(DataGrid& grid, bool allowed) {
    grid.setBackgroundColor(allowed ? kColorWhite : kColorInfoBk);
}

MoveStatusBar MakeMoveStatusBar(QWidget* parent) {
    MoveStatusBar s;
    s.bar = new QStatusBar(parent);
    s.bar->setSizeGripEnabled(false);
    s.panel1 = new QLabel(s.bar);
    s.panel1->setFixedWidth(150);
    s.panel2 = new QLabel(s.bar);
    s.panel2->setFixedWidth(400);
    auto* panel3 = new QLabel(s.bar);
    panel3->setFixedWidth(50);
    s.bar->addWidget(s.panel1);
    s.bar->addWidget(s.panel2);
    s.bar->addWidget(panel3);
    // The message label is placed over the bar rather than in a panel, as designed.
    s.message = new QLabel(s.bar);
    s.message->setObjectName(QStringLiteral("LabelMsg"));
    QPalette p = s.message->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    s.message->setPalette(p);
    // Repeats the fixed widths of the first two panels, so it must change with them. The label
    // belongs to no layout, hence the explicit position and size, and it is raised because it
    // overlaps the third panel.
    s.message->move(150 + 400 + 5, 4);
    s.message->resize(900, 18);
    s.message->raise();
    return s;
}

// The window must not have a layout yet, since a second one would not be installed. Adding the
// three panels to it also makes them children of the window.
MoveStatusBar LayOutMoveWindow(QWidget* window, QWidget* left, QWidget* middle, QWidget* right) {
    auto* panels = new QHBoxLayout;
    panels->setSpacing(2);
    panels->addWidget(left, 1);
    panels->addWidget(middle, 0);
    panels->addWidget(right, 1);
    const MoveStatusBar status = MakeMoveStatusBar(window);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(panels, 1);
    outer->addWidget(status.bar);
    return status;
}

// The handler is tied to the menu but keeps a reference to the grid, so the grid must still exist
// whenever the item can be chosen. Anything the prefix function captures must last as long.
QAction* AddSaveFormatAction(QMenu* menu, DataGrid& grid, std::function<QString()> prefix) {
    QAction* a = menu->addAction(QStringLiteral("保存格式"));
    QObject::connect(a, &QAction::triggered, menu,
                     [&grid, prefix = std::move(prefix)] { SaveFormatAsked(prefix(), grid); });
    return a;
}

void AttachSaveFormatMenu(QWidget* owner, DataGrid& grid, std::function<QString()> prefix) {
    auto* menu = new QMenu(owner);
    AddSaveFormatAction(menu, grid, std::move(prefix));
    grid.setPopupMenu(menu);
}

void SaveFormatAsked(const QString& prefix, DataGrid& grid) {
    if (AskOkCancel(QStringLiteral("确认将当前表的显示格式保存为默认吗？"))) SaveGridFormat(prefix, grid);
}

QAction* AddSearchAction(QMenu* menu, DataGrid& grid, QWidget* owner) {
    QAction* a = menu->addAction(QStringLiteral("查询筛选"));
    a->setCheckable(true);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut context looks at the widgets an action has been added to, so without this line
    // Ctrl+F would not work from the grid.
    grid.addAction(a);
    // Uses triggered rather than toggled: when code changes the tick through the action passed
    // along, this handler does not run again.
    QObject::connect(a, &QAction::triggered, owner,
                     [a, &grid, owner](bool on) { ToggleSearchWindow(on, grid, owner, a); });
    return a;
}

QAction* AddSelectAllAction(QMenu* menu, DataGrid& grid) {
    QAction* a = menu->addAction(QStringLiteral("全部选定"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid.addAction(a);
    QObject::connect(a, &QAction::triggered, &grid, [&grid] {
        // The dataset is looked up when the item is chosen, so a grid without one is simply left
        // alone.
        if (grid.dataset()) SelectAllRows(grid, *grid.dataset());
    });
    return a;
}

void OpenLedgerQuery(AppContext& ctx, QWidget* owner) {
    if (!ctx.HasRight(17)) {
        ShowWarning(QStringLiteral("抱歉，没有租金账目查询权！"));
        return;
    }
    // kind 1: opened over another window, in normal window state
    ctx.windows().open(WindowId::LedgerQuery, ctx, WindowRequest{1, {}}, owner);
}

// Switches the unit list to one category and resets the equipment list. Both selections are
// dropped before the filters change, because the rows they refer to may no longer be shown. The
// equipment list is neither opened nor reloaded here; that is left to the caller.
void ShowUnitCategory(DataGrid& unitGrid, Dataset& units, DataGrid& equipmentGrid, Dataset& equipment,
                      int classId) {
    unitGrid.clearRowSelection();
    if (!units.isOpen()) units.open();
    units.setFilter(CategoryFilter(classId));
    units.setFiltered(true);
    equipmentGrid.clearRowSelection();
    equipment.setFiltered(false);
    equipment.setFilter(QString());
}

QString CategoryListCaption(const QString& title, const QString& category) {
    return title + QStringLiteral("的设备清单【") + category + QStringLiteral("】");
}

QString UnitListCaption(const QString& unit) {
    return QStringLiteral("【") + unit + QStringLiteral("】的设备清单");
}

QString DoubleClickedUnit(const Dataset& units) {
    if (!units.isOpen() || units.isEmpty()) return {};
    return units.asString(QStringLiteral("单位简称")).trimmed();
}

// Runs on half-typed text, where an expression may be refused. The error is swallowed so that
// typing can go on, and filtering is switched off explicitly because the failure may come at any
// step of ApplyQuickFilter.
void QuickSearchTyped(Dataset& list, const QString& typed) {
    try {
        ApplyQuickFilter(list, typed);
    } catch (const std::exception&) {
        list.setFiltered(false);
    }
}

// The form lives on the stack and is destroyed once the modal call returns. The equipment code is
// read from the current row before the window opens.
void OpenEquipmentDetails(AppContext& ctx, Dataset& list, QWidget* owner) {
    if (!list.isOpen() || list.isEmpty() || list.recNo() < 0) return;
    TShebeiMesssageForm details(ctx, WindowRequest{0, list.asString(QStringLiteral("设备编码"))}, owner);
    ExecModal(&details);
}

// The context object limits the connection: when it is destroyed, the callback is no longer
// called. Pass the window whose members the callback uses.
void OnCategoryDoubleClick(CategoryTreeView& tree, QObject* context,
                           std::function<void(CategoryNode*)> show) {
    GuardDoubleClickCollapse(tree);
    QObject::connect(
        &tree, &QTreeWidget::itemDoubleClicked, context,
        [show = std::move(show)](QTreeWidgetItem* it, int) { show(CategoryTreeView::nodeOf(it)); });
}

// The text comes from the list's current row, not from the clicked index, so it relies on the grid
// moving the current row before clicked is emitted. A consistent row yields an empty text, which
// clears the previous message.
void ShowRowMessageOnClick(DataGrid& grid, const Dataset& list, QLabel& message) {
    QObject::connect(&grid, &QAbstractItemView::clicked, &message,
                     [&list, &message] { message.setText(RowMessageText(list)); });
}

} // namespace zeph
