/*
 * Runs one window for the six movement kinds, with source units and their equipment on the left
 * and target units and their equipment on the right. The constructor builds widgets, datasets and
 * signal wiring; FormShow then fits them to the kind's data from MovementKindOf and fills the
 * lists. From there the current row of ADOQuery3 is the target, and the selected rows of
 * DBGridEh2, or its current row, are what moves. TargetChange and SyncDateCheck keep the
 * permission state and the date box in step with those rows. GatherRequest turns the window's
 * state into a MoveRequest, which BtnOkClick checks, confirms and executes, while VoucherClick
 * checks the same request and only prints.
 */
#include "movements/TInAndOutForm.h"

#include "core/AppContext.h"
#include "core/ProgramSettings.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/GridFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/ScanLocate.h"
#include "masterdata/CategoryTreeView.h"
#include "masterdata/TRenyuanWHForm.h"
#include "movements/MoveFormParts.h"
#include "movements/StockMovements.h"
#include "movements/TOneToTwoForm.h"
#include "movements/Voucher.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {

// These texts are keys as well as captions: FormShow lights a label when the kind's routes list
// contains exactly the same string. A label reworded here but not in the kind's data would stay
// grey.
const char* const kRoutes[] = {"内部仓库->租赁单位", "内部仓库->客户仓库", "客户仓库->租赁单位",
                               "租赁单位->客户仓库", "租赁单位->内部仓库", "客户仓库->内部仓库",
                               "租赁单位->维修单位", "客户仓库->维修单位", "维修单位->内部仓库",
                               "内部仓库->报废账目", "任意单位->任意单位"};

// Releasing a mouse button over the source equipment grid re-checks the date box.
class ReleaseWatcher : public QObject {
public:
    ReleaseWatcher(QObject* parent, std::function<void()> f) : QObject(parent), m_f(std::move(f)) {}
    // The filter sees the release before the grid does, and returning false lets the grid still
    // handle it. Returning true would swallow the click.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) m_f();
        return false;
    }

private:
    std::function<void()> m_f;
};

} // namespace

// In this class MovementKind is an integer field that hides the enum of the same name. A requested
// kind that IsMovementKind rejects becomes 0, rent out, because MovementKindOf accepts only 0 to 5
// and is called a few lines below. The caption is set here; the other texts that depend on the
// kind wait for FormShow.
TInAndOutForm::TInAndOutForm(AppContext& ctx, const WindowRequest& request, QWidget* owner)
    : MoveWindow(ctx, owner), MovementKind(IsMovementKind(request.kind) ? request.kind : 0),
      m_request(request) {
    setObjectName(QStringLiteral("InAndOutForm"));
    SetUpMoveWindow(*this);
    const MovementKindInfo& info = MovementKindOf(MovementKind);
    setWindowTitle(info.caption);

    // The numbering runs through the whole class: 1 lists source units, 2 source equipment, 3
    // target units and 4 target equipment. Their statements are set in FormShow, since they depend
    // on the kind's conditions.
    ADOQuery1 = new Dataset(ctx.connection(), this);
    ADOQuery2 = new Dataset(ctx.connection(), this);
    ADOQuery3 = new Dataset(ctx.connection(), this);
    ADOQuery4 = new Dataset(ctx.connection(), this);

    // ---- left panel
    const MoveSide left = MakeMoveSide(this, QString());
    LabelLeftTitle = left.title;
    const UnitPicker sources = MakeUnitPicker(left.split, ctx.connection(), ADOQuery1,
                                              QStringLiteral("TreeView1"), QStringLiteral("DBGridEh1"));
    TreeView1 = sources.tree;
    DBGridEh1 = sources.grid;
    const ListBox lb = MakeListBox(left.split, QString());
    PanelLeftCaption = lb.caption;
    DBGridEh2 = MakeListGrid(lb.widget, ADOQuery2, QStringLiteral("DBGridEh2"),
                             QStringLiteral("按住CTRL可多选，右键菜单可查看设备详细资料或拆分设备"));
    {
        // Here field is the query's column and title the heading. The two differ only for 标示编号,
        // which is shown as 设备标签, so lookups by name must use the field and not the visible
        // heading.
        const struct {
            const char* field;
            const char* title;
            int tag;
            bool money;
            FooterType footer;
        } cols[] = {{"所在单位", "所在单位", 0, false, FooterType::None},
                    {"设备编码", "设备编码", 3, false, FooterType::Count},
                    {"设备名称", "设备名称", 3, false, FooterType::None},
                    {"规格型号", "规格型号", 3, false, FooterType::None},
                    {"起租日期", "起租日期", 3, false, FooterType::None},
                    {"本期租价", "本期租价", 3, true, FooterType::None},
                    {"标示编号", "设备标签", 3, false, FooterType::None},
                    {"计量单位", "计量单位", 3, false, FooterType::None},
                    {"损赔金额", "损赔金额", 0, true, FooterType::None},
                    {"损赔说明", "损赔说明", 0, false, FooterType::None},
                    {"本期天数", "本期天数", 0, false, FooterType::None},
                    {"本期租金", "本期租金", 0, true, FooterType::None},
                    {"本期总额", "本期总额", 0, true, FooterType::None}};
        for (const auto& c : cols) {
            GridColumn col =
                ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title), 80, c.footer, c.money);
            col.tag = c.tag;
            if (QString::fromUtf8(c.field) == QStringLiteral("起租日期"))
                col.displayFormat = QStringLiteral("YYYY-MM-DD");
            DBGridEh2->addColumn(col);
        }
        FitEquipmentColumns(*DBGridEh2);
    }
    lb.layout->addWidget(DBGridEh2, 1);
    Edit1 = AddQuickSearchRow(lb, QStringLiteral("Edit1"));
    FinishMoveSide(left);

    // ---- right panel
    const MoveSide right = MakeMoveSide(this, QString());
    LabelRightTitle = right.title;
    const UnitPicker targets = MakeUnitPicker(right.split, ctx.connection(), ADOQuery3,
                                              QStringLiteral("TreeView2"), QStringLiteral("DBGridEh3"));
    TreeView2 = targets.tree;
    DBGridEh3 = targets.grid;
    const ListBox rb = MakeListBox(right.split, QString());
    PanelRightCaption = rb.caption;
    PanelRightCaption->setToolTip(QStringLiteral("设备清单"));
    DBGridEh4 = MakeListGrid(rb.widget, ADOQuery4, QStringLiteral("DBGridEh4"),
                             QStringLiteral("右键菜单可以查看设备详细资料或账目"));
    AddHeldEquipmentColumns(*DBGridEh4);
    rb.layout->addWidget(DBGridEh4, 1);
    Edit2 = AddQuickSearchRow(rb, QStringLiteral("Edit2"));
    FinishMoveSide(right);

    // ---- middle panel
    const MoveMiddle middle = MakeMoveMiddle(this);
    ToolButtonBack = middle.back;
    // The labels start disabled; FormShow enables those that belong to the kind and sets them in
    // bold.
    for (const char* r : kRoutes) {
        auto* l = new QLabel(QString::fromUtf8(r), middle.widget);
        l->setIndent(8);
        l->setEnabled(false);
        RouteLabels.push_back(l);
        middle.layout->addWidget(l);
    }
    middle.layout->addSpacing(10);
    // the check box follows the target or the selected rows, never the user
    const DateRow date = AddDateRow(middle, QString());
    CheckBoxDate = date.check;
    LabelDate = date.label;
    DateTimePicker1 = date.picker;
    LabelNoRight = AddNoRightLabel(middle);
    const OkPanel ok = AddOkPanel(middle, info.caption + QStringLiteral(">>"));
    PanelOk = ok.panel;
    BtnOk = ok.button;
    auto* staffRow = new QHBoxLayout;
    LabelStaff = new QLabel(QStringLiteral("选择人员："), middle.widget);
    EditStaff = new QLineEdit(middle.widget);
    // The field is read-only so that a name can come only from the picker opened by BtnStaffClick.
    EditStaff->setReadOnly(true);
    EditStaff->setObjectName(QStringLiteral("EditStaff"));
    BtnStaff = new QPushButton(QStringLiteral("..."), middle.widget);
    BtnStaff->setObjectName(QStringLiteral("BtnStaff"));
    BtnStaff->setFixedWidth(28);
    staffRow->addWidget(EditStaff, 1);
    staffRow->addWidget(BtnStaff);
    middle.layout->addWidget(LabelStaff);
    middle.layout->addLayout(staffRow);
    middle.layout->addStretch(1);

    const MoveStatusBar status = LayOutMoveWindow(this, left.widget, middle.widget, right.widget);
    StatusPanel1 = status.panel1;
    StatusPanel2 = status.panel2;
    LabelMsg = status.message;

    // ---- popup menus
    PopupMenuLeft = new QMenu(this);
    connect(PopupMenuLeft->addAction(QStringLiteral("查看设备详细资料")), &QAction::triggered, this,
            [this] { DetailsClick(true); });
    MenuSplit = PopupMenuLeft->addAction(QStringLiteral("拆分设备..."));
    connect(MenuSplit, &QAction::triggered, this, &TInAndOutForm::SplitClick);
    MenuVoucherPreview = PopupMenuLeft->addAction(QStringLiteral("预览停租凭单"));
    connect(MenuVoucherPreview, &QAction::triggered, this, [this] { VoucherClick(VoucherAction::Preview); });
    MenuVoucherPrint = PopupMenuLeft->addAction(QStringLiteral("打印停租凭单"));
    connect(MenuVoucherPrint, &QAction::triggered, this, [this] { VoucherClick(VoucherAction::Print); });
    PopupMenuLeft->addSeparator();
    AddSelectAllAction(PopupMenuLeft, *DBGridEh2);
    AddSearchAction(PopupMenuLeft, *DBGridEh2, this);
    PopupMenuLeft->addSeparator();
    AddSaveFormatAction(PopupMenuLeft, *DBGridEh2,
                        [this] { return FormatPrefix(QStringLiteral("设备清单左")); });
    connect(PopupMenuLeft, &QMenu::aboutToShow, this, &TInAndOutForm::PopupLeftOpening);
    DBGridEh2->setPopupMenu(PopupMenuLeft);

    PopupMenuRight = new QMenu(this);
    connect(PopupMenuRight->addAction(QStringLiteral("查看设备详细资料")), &QAction::triggered, this,
            [this] { DetailsClick(false); });
    MenuLedger = PopupMenuRight->addAction(QStringLiteral("租金账目查询"));
    connect(MenuLedger, &QAction::triggered, this, [this] { OpenLedgerQuery(m_ctx, this); });
    PopupMenuRight->addSeparator();
    AddSearchAction(PopupMenuRight, *DBGridEh4, this);
    PopupMenuRight->addSeparator();
    AddSaveFormatAction(PopupMenuRight, *DBGridEh4,
                        [this] { return FormatPrefix(QStringLiteral("设备清单右")); });
    DBGridEh4->setPopupMenu(PopupMenuRight);

    AttachSaveFormatMenu(this, *DBGridEh1, [this] { return FormatPrefix(QStringLiteral("单位清单左")); });
    AttachSaveFormatMenu(this, *DBGridEh3, [this] { return FormatPrefix(QStringLiteral("单位清单右")); });

    // ---- behaviour
    InstallRowColouring(*DBGridEh2);
    InstallRowColouring(*DBGridEh4);
    OnCategoryDoubleClick(*TreeView1, this, [this](CategoryNode* n) { ShowCategoryLeft(n); });
    OnCategoryDoubleClick(*TreeView2, this, [this](CategoryNode* n) { ShowCategoryRight(n); });
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, &TInAndOutForm::DBGridEh1DblClick);
    connect(DBGridEh3, &QAbstractItemView::doubleClicked, this, &TInAndOutForm::DBGridEh3DblClick);
    // No separate variable holds the target, so a move of the current row in this list has to
    // re-evaluate the user's permission and, for kinds with a start date, the date box.
    connect(ADOQuery3, &Dataset::currentChanged, this, [this](int) { TargetChange(); });
    ShowRowMessageOnClick(*DBGridEh2, *ADOQuery2, *LabelMsg);
    ShowRowMessageOnClick(*DBGridEh4, *ADOQuery4, *LabelMsg);
    // Selecting several rows need not change the current row, so the mouse release is what
    // triggers the check. For kinds without a stop date SyncDateCheck returns at once.
    DBGridEh2->viewport()->installEventFilter(new ReleaseWatcher(this, [this] { SyncDateCheck(); }));
    connect(Edit1, &QLineEdit::textChanged, this, &TInAndOutForm::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TInAndOutForm::Edit2Change);
    InstallScanLocate(Edit1, *ADOQuery2, [this](const QString& s) { LabelMsg->setText(s); });
    InstallScanLocate(Edit2, *ADOQuery4, [this](const QString& s) { LabelMsg->setText(s); });
    connect(BtnOk, &QPushButton::clicked, this, &TInAndOutForm::BtnOkClick);
    connect(BtnStaff, &QPushButton::clicked, this, &TInAndOutForm::BtnStaffClick);
    connect(ToolButtonBack, &QToolButton::clicked, this, &QDialog::reject);

    // creation
    LabelMsg->clear();
    StatusPanel1->setText(QStringLiteral("操作员：") + ctx.CurrentUser);
}

// Grids and datasets are children of the window and are destroyed after this body has run, the
// datasets having been created first. Detaching here keeps a grid from reaching into a dataset
// that is already gone.
TInAndOutForm::~TInAndOutForm() {
    for (DataGrid* g : {DBGridEh1, DBGridEh2, DBGridEh3, DBGridEh4})
        g->setDataset(nullptr);
}

// The result must end inside a where clause, because the callers append further " and (...)"
// conditions to it. A sourceCondition that closed the clause, for example with an order by, would
// break them.
QString TInAndOutForm::SourceSql() const {
    return SourceEquipmentSql() + MovementKindOf(MovementKind).sourceCondition;
}

QString TInAndOutForm::TargetSql() const {
    return TargetEquipmentSql() + MovementKindOf(MovementKind).targetCondition;
}

// Does its work on the first show only; a later show keeps lists, target and selection as they
// are. The order matters: titles come before the category calls, which build their captions from
// them, and m_staffShown and DateMode come before TargetChange, which decides from them what to
// display.
void TInAndOutForm::FormShow() {
    if (m_shown) return;
    m_shown = true;
    const MovementKindInfo& info = MovementKindOf(MovementKind);
    // 2. the kind
    for (QLabel* l : RouteLabels)
        l->setEnabled(false);
    LabelLeftTitle->setText(info.leftTitle);
    LabelRightTitle->setText(info.rightTitle);
    StatusPanel2->setText(QStringLiteral("可操作权限范围：") + ScopeNamesText(MovementKind, m_ctx));
    for (QLabel* l : RouteLabels) {
        if (!info.routes.contains(l->text())) continue;
        l->setEnabled(true);
        l->setIndent(4);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    // Kept as a field because SetTargetAllowed hides the staff widgets for a refused target and
    // needs to know later whether this kind shows them at all.
    m_staffShown = info.staffRequired;
    LabelStaff->setVisible(m_staffShown);
    EditStaff->setVisible(m_staffShown);
    BtnStaff->setVisible(m_staffShown);
    DateMode = info.dateMode;
    // The voucher documents a stop of rent, so its two entries appear only for kinds with a stop
    // date.
    MenuVoucherPreview->setVisible(DateMode == 2);
    MenuVoucherPrint->setVisible(DateMode == 2);
    // 3. button and date field
    BtnOk->setText(info.caption + QStringLiteral(">>"));
    if (DateMode == 1) {
        LabelDate->setText(QStringLiteral("设置起租日期:"));
        // The tooltip is also data: GatherRequest copies it into the request's dateLabel, which
        // the checks and the run read. It must stay exactly 起租日期 here and 停租日期 in the other
        // branch.
        DateTimePicker1->setToolTip(QStringLiteral("起租日期"));
    } else if (DateMode == 2) {
        LabelDate->setText(QStringLiteral("设置停租日期:"));
        DateTimePicker1->setToolTip(QStringLiteral("停租日期"));
    }
    const bool dated = DateMode != 0;
    CheckBoxDate->setVisible(dated);
    LabelDate->setVisible(dated);
    DateTimePicker1->setVisible(dated);
    try {
        // 4. left tree and lists
        TreeView1->RefreshTree();
        TreeView1->SelectFirstAndExpand();
        ADOQuery1->close();
        ADOQuery1->setSql(UnitListSql() + info.sourceCondition);
        ADOQuery2->close();
        // This statement has no category restriction yet; ShowCategoryLeft replaces it with a
        // narrowed one and opens the list. When the tree has no selected node that call returns at
        // once and the list stays closed, which is why other methods test isOpen first.
        ADOQuery2->setSql(SourceSql());
        ShowCategoryLeft(TreeView1->selectedNode());
        // 5.
        LoadGridFormat(FormatPrefix(QStringLiteral("单位清单左")), *DBGridEh1);
        LoadEquipmentGridFormat(FormatPrefix(QStringLiteral("设备清单左")), *DBGridEh2);
        // 6. right tree and lists
        TreeView2->RefreshTree();
        TreeView2->SelectFirstAndExpand();
        ADOQuery3->close();
        ADOQuery3->setSql(UnitListSql() + info.targetCondition);
        ADOQuery4->close();
        ADOQuery4->setSql(TargetSql());
        // 7. the category of the user's scope
        if (!ADOQuery3->isOpen()) ADOQuery3->open();
        const ScopeCodes s = ScopeCodes::of(m_ctx);
        QStringList ids;
        // Picks the scopes in which the right tree looks for its opening category: for kind 1 the
        // warehouse and lessee scopes, for kind 5 (the default branch) all four. This only decides
        // where the window starts. Whether a target may be used is decided separately by
        // TargetPermitted in TargetChange, so a new kind needs both places to agree.
        switch (MovementKind) {
        case 0:
            ids = {s.lessee};
            break;
        case 1:
            ids = {s.warehouse, s.lessee};
            break;
        case 2:
            ids = {s.repair};
            break;
        case 3:
            ids = {s.warehouse};
            break;
        case 4:
            ids = {s.scrap};
            break;
        default:
            ids = {s.warehouse, s.lessee, s.repair, s.scrap};
            break;
        }
        CategoryNode* found = nullptr;
        if (CategoryNode* root = TreeView2->rootNode()) found = FindPermittedCategory(*TreeView2, root, ids);
        if (found) {
            TreeView2->setCurrentItem(found);
            ShowCategoryRight(found);
        } else {
            // With no matching category in the tree, the node chosen by SelectFirstAndExpand is
            // shown instead, and TargetChange judges whatever row is then current.
            ADOQuery3->first();
            ShowCategoryRight(TreeView2->selectedNode());
        }
        // 8.
        LoadGridFormat(FormatPrefix(QStringLiteral("单位清单右")), *DBGridEh3);
        LoadEquipmentGridFormat(FormatPrefix(QStringLiteral("设备清单右")), *DBGridEh4);
        TargetChange();
        // Comes last because the category steps above reopen the equipment list and choose the
        // right tree's node, which would undo a preselection made earlier.
        SelectRequested();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Applies the target and equipment the caller asked for. The unit is sought in the category
// already shown and, if it is not there, once more from the tree's root. Codes are sought only in
// the opened source list, and those not found are skipped: for A, B and C with B absent, A becomes
// the current row and A and C are selected.
void TInAndOutForm::SelectRequested() {
    if (!m_request.unit.isEmpty()) {
        if (!ADOQuery3->locate(QStringLiteral("单位简称"), m_request.unit) && TreeView2->rootNode()) {
            TreeView2->setCurrentItem(TreeView2->rootNode());
            ShowCategoryRight(TreeView2->rootNode());
            ADOQuery3->locate(QStringLiteral("单位简称"), m_request.unit);
        }
        TargetChange();
    }
    if (m_request.codes.isEmpty()) return;
    std::vector<Dataset::Bookmark> marks;
    for (const QString& code : m_request.codes)
        if (ADOQuery2->locate(QStringLiteral("设备编码"), code)) marks.push_back(ADOQuery2->bookmark());
    if (marks.empty()) return;
    ADOQuery2->gotoBookmark(marks.front());
    // A single hit needs no selection, since GatherRequest and SyncDateCheck use the current row
    // unless more than one row is selected.
    if (marks.size() > 1) DBGridEh2->setSelectedBookmarks(marks);
    // Rows selected by code produce no mouse release, so the date box has to be brought up to date
    // here.
    SyncDateCheck();
}

// Shows a category's units and, through a freshly built statement, the equipment they hold.
// Starting again from SourceSql also drops the restriction to one unit that a double click in
// DBGridEh1 may have added. A null node, as from an empty tree, changes nothing.
void TInAndOutForm::ShowCategoryLeft(CategoryNode* node) {
    if (!node) return;
    try {
        ShowUnitCategory(*DBGridEh1, *ADOQuery1, *DBGridEh2, *ADOQuery2, node->rec.ClassId);
        const QString name = node->rec.ClassName;
        const QString title = LabelLeftTitle->text();
        QString sql = SourceSql();
        // 全部 stands for the whole tree and adds no condition. Otherwise the id is matched together
        // with its dashes, so that 12 becomes '%-12-%' and finds a path containing -12- but not
        // one containing only -112-. Without the dashes, ids that merely contain the digits would
        // match too.
        if (name != QStringLiteral("全部"))
            sql += QStringLiteral(" and (单位分类表.分类串 like '%-%1-%')").arg(node->rec.ClassId);
        // Remembered for the voucher, which prints it as sourceHint: a category's name here, a
        // unit's full name after a double click on the unit.
        m_leftHint = name;
        PanelLeftCaption->setText(CategoryListCaption(title, name));
        PanelLeftCaption->setToolTip(name);
        ADOQuery2->close();
        // An earlier double click on a unit may have left a value for :unit, a parameter this
        // statement does not have.
        ADOQuery2->clearParams();
        ADOQuery2->setSql(sql);
        ADOQuery2->open();
        // The reopened list has a new current row, so a tick derived from the old one would be out
        // of date.
        SyncDateCheck();
        ShowUnitNodeText(*TreeView1, node, name, *ADOQuery1, *ADOQuery2);
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// The right-hand counterpart of ShowCategoryLeft. It ends with TargetChange because another
// category can bring another current unit, and with it another permission.
void TInAndOutForm::ShowCategoryRight(CategoryNode* node) {
    if (!node) return;
    try {
        ShowUnitCategory(*DBGridEh3, *ADOQuery3, *DBGridEh4, *ADOQuery4, node->rec.ClassId);
        const QString name = node->rec.ClassName;
        const QString title = LabelRightTitle->text();
        QString sql = TargetSql();
        if (name != QStringLiteral("全部"))
            sql += QStringLiteral(" and (单位分类表.分类串 like '%-%1-%')").arg(node->rec.ClassId);
        PanelRightCaption->setText(CategoryListCaption(title, name));
        ADOQuery4->close();
        ADOQuery4->clearParams();
        ADOQuery4->setSql(sql);
        ADOQuery4->open();
        ShowUnitNodeText(*TreeView2, node, name, *ADOQuery3, *ADOQuery4);
        TargetChange();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Narrows the source equipment to the one unit. The name is passed as a parameter, so quotes in it
// cannot break the statement. The selection is cleared before the list closes, because its
// bookmarks belong to the old result.
void TInAndOutForm::DBGridEh1DblClick() {
    const QString unit = DoubleClickedUnit(*ADOQuery1);
    if (unit.isEmpty()) return;
    try {
        DBGridEh2->clearRowSelection();
        ADOQuery2->close();
        ADOQuery2->setSql(SourceSql() + QStringLiteral(" and (设备资料表.所在单位=:unit)"));
        ADOQuery2->clearParams();
        ADOQuery2->setParam(QStringLiteral("unit"), unit);
        ADOQuery2->open();
        // A local filter left on the list would hide part of the unit's equipment.
        ADOQuery2->setFiltered(false);
        ADOQuery2->setFilter(QString());
        m_leftHint = ADOQuery1->asString(QStringLiteral("单位全称"));
        PanelLeftCaption->setText(UnitListCaption(unit));
        PanelLeftCaption->setToolTip(ADOQuery1->asString(QStringLiteral("单位全称")));
        SyncDateCheck();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Shows what the current target holds. BtnOkClick also calls it after a run, so that the rows that
// arrived become visible. It reads ADOQuery3 without moving it, so the target and its permission
// stay the same.
void TInAndOutForm::DBGridEh3DblClick() {
    const QString unit = DoubleClickedUnit(*ADOQuery3);
    if (unit.isEmpty()) return;
    try {
        DBGridEh4->clearRowSelection();
        ADOQuery4->close();
        ADOQuery4->setSql(TargetSql() + QStringLiteral(" and (设备资料表.所在单位=:unit)"));
        ADOQuery4->clearParams();
        ADOQuery4->setParam(QStringLiteral("unit"), unit);
        ADOQuery4->open();
        ADOQuery4->setFiltered(false);
        ADOQuery4->setFilter(QString());
        PanelRightCaption->setText(UnitListCaption(unit));
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Derives permission from the target's 分类串. An empty unit list or a unit without a path counts as
// not allowed, so the button stays disabled until a usable target is current.
void TInAndOutForm::TargetChange() {
    if (!ADOQuery3->isOpen()) return;
    const QString path = ADOQuery3->isEmpty() ? QString() : ADOQuery3->asString(QStringLiteral("分类串"));
    if (path.trimmed().isEmpty()) {
        SetTargetAllowed(false);
        return;
    }
    SetTargetAllowed(TargetPermitted(MovementKind, path, ScopeCodes::of(m_ctx)));
    // Must follow SetTargetAllowed, which shows or hides the picker that isHidden tests here. For
    // a permitted lessee the box is ticked; for a warehouse, or a lessee outside the user's
    // scopes, it is cleared.
    if (DateMode == 1)
        CheckBoxDate->setChecked(ADOQuery3->asString(QStringLiteral("单位类型")).trimmed() == kLessee &&
                                 !DateTimePicker1->isHidden());
}

// Switches the window between usable and refused. Allowing a target brings back only what the kind
// uses: staff when m_staffShown is set, the date row when DateMode is 1 or 2.
void TInAndOutForm::SetTargetAllowed(bool allowed) {
    PanelOk->setEnabled(allowed);
    LabelNoRight->setVisible(!allowed);
    LabelStaff->setVisible(allowed && m_staffShown);
    EditStaff->setVisible(allowed && m_staffShown);
    BtnStaff->setVisible(allowed && m_staffShown);
    const bool dated = allowed && (DateMode == 1 || DateMode == 2);
    CheckBoxDate->setVisible(dated);
    LabelDate->setVisible(dated);
    DateTimePicker1->setVisible(dated);
    SetGridBackground(*DBGridEh2, allowed);
    SetGridBackground(*DBGridEh4, allowed);
}

// For stop-date kinds, ticks the box as soon as one affected row is held by a lessee: with holders
// of type 内部仓库, 租赁单位 and 客户仓库 the loop stops at the second. The choice between selection and
// current row must match GatherRequest, or the box would describe other rows than those that move.
void TInAndOutForm::SyncDateCheck() {
    if (DateMode != 2 || !ADOQuery2->isOpen()) return;
    const int typeCol = ADOQuery2->fieldIndex(QStringLiteral("单位类型"));
    const auto& sel = DBGridEh2->selectedBookmarks();
    bool ticked = false;
    if (sel.size() > 1) {
        // Read through the bookmarks without moving the current row.
        for (Dataset::Bookmark b : sel) {
            // A negative result means the bookmark has no row in the list, so it is passed over.
            const int row = ADOQuery2->rowOfBookmark(b);
            if (row >= 0 && ADOQuery2->valueAt(row, typeCol).toString().trimmed() == kLessee) {
                ticked = true;
                break;
            }
        }
    } else if (!ADOQuery2->isEmpty() && ADOQuery2->recNo() >= 0) {
        ticked = ADOQuery2->asString(QStringLiteral("单位类型")).trimmed() == kLessee;
    }
    CheckBoxDate->setChecked(ticked);
}

// Collects the window's state without judging it: a missing target or row simply leaves its fields
// empty for CheckMove to report. The stamp is left unset, which makes the run use the current
// time.
MoveRequest TInAndOutForm::GatherRequest(QString& currentCode) const {
    MoveRequest req;
    req.kind = MovementKind;
    req.caption = windowTitle();
    if (ADOQuery3->isOpen() && !ADOQuery3->isEmpty() && ADOQuery3->recNo() >= 0) {
        req.target = ADOQuery3->asString(QStringLiteral("单位简称"));
        req.targetType = ADOQuery3->asString(QStringLiteral("单位类型"));
    }
    req.staff = m_staffShown ? EditStaff->text() : QString();
    req.date = DateTimePicker1->date();
    // Both tests are needed, since a refused target hides the picker without always clearing the
    // tick. isHidden is used because it reports the widget's own setting, whereas isVisible would
    // also be false while the window itself is not yet on screen.
    req.dateLabel =
        !DateTimePicker1->isHidden() && CheckBoxDate->isChecked() ? DateTimePicker1->toolTip() : QString();
    req.user = m_ctx.CurrentUser;
    currentCode.clear();
    if (ADOQuery2->isOpen() && !ADOQuery2->isEmpty() && ADOQuery2->recNo() >= 0) {
        currentCode = ADOQuery2->asString(QStringLiteral("设备编码"));
        const auto rowAt = [this](int r) {
            const auto v = [&](const char* c) {
                return ADOQuery2->valueAt(r, ADOQuery2->fieldIndex(QString::fromUtf8(c))).toString();
            };
            return MoveRow{v("设备编码"), v("所在单位"), v("单位类型"), v("起租日期")};
        };
        const auto& sel = DBGridEh2->selectedBookmarks();
        // One selected row is treated like none, and the current row is taken. From two upwards
        // only the selected rows count, and currentCode, which may belong to a row outside them,
        // serves the question's wording.
        if (sel.size() > 1) {
            for (Dataset::Bookmark b : sel)
                if (const int r = ADOQuery2->rowOfBookmark(b); r >= 0) req.rows.push_back(rowAt(r));
        } else {
            req.rows.push_back(rowAt(ADOQuery2->recNo()));
        }
    }
    // A current row without a code voids the whole request, including rows that were selected.
    if (currentCode.isEmpty()) req.rows.clear();
    return req;
}

// Checks, asks, runs, refreshes and reports, in that order. Nothing is written before the question
// is accepted, and the request confirmed is the very one that runs, because it is gathered only
// once.
void TInAndOutForm::BtnOkClick() {
    QString currentCode;
    const MoveRequest req = GatherRequest(currentCode);
    if (const QString w = CheckMove(req); !w.isEmpty()) {
        ShowWarning(w);
        return;
    }
    if (!AskOkCancel(MoveQuestion(req, currentCode))) return;
    const MoveResult r = ExecuteMove(m_ctx.connection(), req);
    // The lists are refreshed whatever happened.
    try {
        // The old selection refers to rows that may have left the source list, so it goes before
        // the requery.
        DBGridEh2->clearRowSelection();
        ADOQuery2->requery();
        DBGridEh3DblClick();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
    // The outcome is shown after the refresh, which has its own handler, so a failing requery
    // cannot suppress it. An error does not mean that nothing moved: rows before the failing one
    // stay moved.
    if (!r.ok())
        ShowWarning(r.error);
    else
        ShowInfo(r.message);
}

// PickerMode has to be set before the window runs. Afterwards SelectedName replaces the field's
// text, whichever way the picker was closed.
void TInAndOutForm::BtnStaffClick() {
    TRenyuanWHForm picker(m_ctx, {}, this);
    picker.PickerMode = true;
    ExecModal(&picker);
    EditStaff->setText(picker.SelectedName());
}

void TInAndOutForm::Edit1Change(const QString& text) {
    QuickSearchTyped(*ADOQuery2, text);
}

void TInAndOutForm::Edit2Change(const QString& text) {
    QuickSearchTyped(*ADOQuery4, text);
}

// Decides on each opening whether the current row may be split: its 分类串 must lie in one of the
// user's four scopes, whatever the window's kind. The entry starts disabled so that the early
// returns leave it that way.
void TInAndOutForm::PopupLeftOpening() {
    MenuSplit->setEnabled(false);
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->recNo() < 0) return;
    const QString path = ADOQuery2->asString(QStringLiteral("分类串"));
    if (path.trimmed().isEmpty()) return;
    const ScopeCodes s = ScopeCodes::of(m_ctx);
    MenuSplit->setEnabled(InScope(path, s.warehouse) || InScope(path, s.lessee) || InScope(path, s.repair) ||
                          InScope(path, s.scrap));
}

// The caller has to read the code before the call, as the requery discards the current row. An
// empty code skips the search.
void TInAndOutForm::RequeryKeeping(Dataset& list, const QString& code) {
    list.requery();
    if (!code.isEmpty()) list.locate(QStringLiteral("设备编码"), code);
}

void TInAndOutForm::VoucherClick(VoucherAction action) {
    // The same gathering and checks as the execute button; then the voucher, and nothing moves.
    QString currentCode;
    const MoveRequest req = GatherRequest(currentCode);
    if (const QString w = CheckMove(req); !w.isEmpty()) {
        ShowWarning(w);
        return;
    }
    Voucher v;
    v.grid = DBGridEh2;
    v.data = ADOQuery2;
    v.rows = VoucherRows(*DBGridEh2, *ADOQuery2);
    v.firmName = m_ctx.FirmName;
    v.caption = windowTitle();
    v.sourceHint = m_leftHint;
    v.stopDate = DateTimePicker1->date();
    v.currentUser = m_ctx.CurrentUser;
    // Read without a test for a current row, because CheckMove has already turned away a request
    // without a target.
    v.targetFullName = ADOQuery3->asString(QStringLiteral("单位全称"));
    PrintVoucher(this, v, action);
}

// The split window works on the current row of ADOQuery2. Only a completed split requeries the
// lists, both of them, since the right one may show the same equipment; each then returns to the
// code that was current.
void TInAndOutForm::SplitClick() {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty()) return;
    TOneToTwoForm split(m_ctx, *ADOQuery2, this);
    ExecModal(&split);
    if (!split.SplitDone) return;
    try {
        RequeryKeeping(*ADOQuery2, ADOQuery2->asString(QStringLiteral("设备编码")));
        if (ADOQuery4->isOpen())
            RequeryKeeping(*ADOQuery4, ADOQuery4->isEmpty()
                                           ? QString()
                                           : ADOQuery4->asString(QStringLiteral("设备编码")));
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Serves both popup menus; the flag picks the list whose equipment is opened.
void TInAndOutForm::DetailsClick(bool left) {
    Dataset* list = left ? ADOQuery2 : ADOQuery4;
    OpenEquipmentDetails(m_ctx, *list, this);
}

} // namespace zeph
