/*
 * Runs the purchase window, which gives equipment that has no holder yet to a warehouse or a
 * lessee. FormShow sets the SQL, opens the three lists and picks a first target. After that a
 * double-click in the left tree filters ADOQuery1, while one in the right tree narrows the units
 * in ADOQuery2 and rewrites the SQL of ADOQuery3. The current row of ADOQuery2 is the target:
 * TargetChange decides from it whether the purchase may run and whether a rent start date applies.
 * BtnOkClick gathers codes from the left list, hands them to ExecutePurchase and re-runs both
 * equipment lists.
 */
#include "movements/TNewInForm.h"

#include "core/AppContext.h"
#include "core/ProgramSettings.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/GridFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/ScanLocate.h"
#include "masterdata/CategoryTreeView.h"
#include "masterdata/TSheBeiWHForm.h"
#include "movements/MoveFormParts.h"
#include "movements/StockMovements.h"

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

// A complete Where clause whose alternatives sit inside one outer pair of parentheses.
// ResetStocked appends " and (...)" after it; without the outer pair that condition would bind to
// the last unit type alone.
const QString kTypeCondition =
    QStringLiteral(" Where ((单位资料表.单位类型='租赁单位') or (单位资料表.单位类型='客户仓库') or "
                   "(单位资料表.单位类型='内部仓库'))");
const QString kLeftTitle = QStringLiteral("未入库设备");
const QString kRightTitle = QStringLiteral("内部仓库和客户单位");

} // namespace

// An empty holder and a null holder both count as not in stock. The left join keeps equipment
// whose category number has no match in the category table; such a row comes with a null 类名称.
QString TNewInForm::NotInStockSql() {
    return QStringLiteral(
        "SELECT 设备资料表.*, 设备分类表.分类串, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
        "设备资料表.分类编号 = 设备分类表.类别号 Where (设备资料表.所在单位='') or (设备资料表.所在单位 is "
        "null)");
}

QString TNewInForm::TargetUnitSql() {
    return UnitListSql() + kTypeCondition;
}

// The text must end with the Where clause, since ResetStocked adds its extra condition directly
// behind it.
QString TNewInForm::StockedSql() {
    return TargetEquipmentSql() + kTypeCondition;
}

// Builds the widgets and connections without running a list query; the datasets get their SQL in
// FormShow. The window request is accepted but not used here.
TNewInForm::TNewInForm(AppContext& ctx, const WindowRequest&, QWidget* owner) : MoveWindow(ctx, owner) {
    setObjectName(QStringLiteral("NewInForm"));
    setWindowTitle(kPurchaseCaption);
    SetUpMoveWindow(*this);
    ADOQuery1 = new Dataset(ctx.connection(), this);
    ADOQuery2 = new Dataset(ctx.connection(), this);
    ADOQuery3 = new Dataset(ctx.connection(), this);

    // ---- left
    const MoveSide left = MakeMoveSide(this, kLeftTitle);
    TreeView1 =
        MakeCategoryTree(ctx.connection(), CategoryKind::Equipment, left.split, QStringLiteral("TreeView1"));
    const ListBox lb = MakeListBox(left.split, QStringLiteral("未入库设备清单"));
    PanelLeftCaption = lb.caption;
    PanelLeftCaption->setToolTip(QStringLiteral("未入库设备清单"));
    DBGridEh1 = MakeListGrid(lb.widget, ADOQuery1, QStringLiteral("DBGridEh1"), QString());
    {
        // Field name, heading, money flag and footer for each column. Heading and field differ in
        // two rows: 标示编号 appears as 设备标签 and 类名称 as 所属分类. The count in the footer belongs to 设备编码.
        const struct {
            const char* field;
            const char* title;
            bool money;
            FooterType footer;
        } cols[] = {{"设备编码", "设备编码", false, FooterType::Count},
                    {"设备名称", "设备名称", false, FooterType::None},
                    {"规格型号", "规格型号", false, FooterType::None},
                    {"标准租价", "标准租价", true, FooterType::None},
                    {"计量单位", "计量单位", false, FooterType::None},
                    {"标示编号", "设备标签", false, FooterType::None},
                    {"购置日期", "购置日期", false, FooterType::None},
                    {"购置价格", "购置价格", true, FooterType::None},
                    {"设备价值", "设备价值", true, FooterType::None},
                    {"类名称", "所属分类", false, FooterType::None}};
        for (const auto& c : cols)
            DBGridEh1->addColumn(
                ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title), 80, c.footer, c.money));
        FitEquipmentColumns(*DBGridEh1);
    }
    lb.layout->addWidget(DBGridEh1, 1);
    FinishMoveSide(left);

    // ---- right
    const MoveSide right = MakeMoveSide(this, kRightTitle);
    const UnitPicker units = MakeUnitPicker(right.split, ctx.connection(), ADOQuery2,
                                            QStringLiteral("TreeView2"), QStringLiteral("DBGridEh2"));
    TreeView2 = units.tree;
    DBGridEh2 = units.grid;
    const ListBox rb = MakeListBox(right.split, QStringLiteral("已入库或已租出设备清单"));
    PanelRightCaption = rb.caption;
    DBGridEh3 = MakeListGrid(rb.widget, ADOQuery3, QStringLiteral("DBGridEh3"),
                             QStringLiteral("右键菜单可以查看设备详细资料或账目"));
    AddHeldEquipmentColumns(*DBGridEh3);
    rb.layout->addWidget(DBGridEh3, 1);
    Edit1 = AddQuickSearchRow(rb, QStringLiteral("Edit1"));
    FinishMoveSide(right);

    // ---- middle
    const MoveMiddle middle = MakeMoveMiddle(this);
    ToolButtonBack = middle.back;
    for (const char* r : {"新购置->内部仓库", "新购置->租赁单位", "新购置->客户仓库"}) {
        QLabel* l = MakeBoldLabel(QString::fromUtf8(r), middle.widget);
        l->setIndent(4);
        middle.layout->addWidget(l);
    }
    middle.layout->addSpacing(10);
    const DateRow date = AddDateRow(middle, QStringLiteral("设置起租日期："));
    CheckBox1 = date.check; // follows the target
    LabelDate = date.label;
    DateTimePicker1 = date.picker;
    // Stays disabled until TargetChange meets a lessee as the current target.
    DateTimePicker1->setEnabled(false);
    LabelNoRight = AddNoRightLabel(middle);
    const OkPanel ok = AddOkPanel(middle, QStringLiteral("购置入库>>"));
    PanelOk = ok.panel;
    BtnOk = ok.button;
    middle.layout->addSpacing(20);
    LabelNotFound = new QLabel(QStringLiteral("未入库设备找不到时"), middle.widget);
    middle.layout->addWidget(LabelNotFound);
    LabelLink = new QLabel(QStringLiteral("<u>先进行设备维护</u>"), middle.widget);
    LabelLink->setObjectName(QStringLiteral("LabelLink"));
    // A QLabel has no clicked signal, so the mouse release is picked up in eventFilter.
    LabelLink->installEventFilter(this);
    middle.layout->addWidget(LabelLink);
    middle.layout->addStretch(1);

    const MoveStatusBar status = LayOutMoveWindow(this, left.widget, middle.widget, right.widget);
    StatusPanel1 = status.panel1;
    StatusPanel2 = status.panel2;
    LabelMsg = status.message;

    // ---- popup menus
    PopupMenuLeft = new QMenu(this);
    connect(PopupMenuLeft->addAction(QStringLiteral("查看设备详细资料")), &QAction::triggered, this,
            [this] { DetailsClick(true); });
    PopupMenuLeft->addSeparator();
    AddSelectAllAction(PopupMenuLeft, *DBGridEh1);
    AddSearchAction(PopupMenuLeft, *DBGridEh1, this);
    PopupMenuLeft->addSeparator();
    // The name given to FormatPrefix must stay the same as the one FormShow loads with, otherwise
    // a saved column layout is not found again. The same holds for the other two grids.
    AddSaveFormatAction(PopupMenuLeft, *DBGridEh1,
                        [this] { return FormatPrefix(QStringLiteral("未入库设备清单")); });
    DBGridEh1->setPopupMenu(PopupMenuLeft);
    AttachSaveFormatMenu(this, *DBGridEh2, [this] { return FormatPrefix(QStringLiteral("已入库单位清单")); });
    PopupMenuRight = new QMenu(this);
    connect(PopupMenuRight->addAction(QStringLiteral("查看设备详细资料")), &QAction::triggered, this,
            [this] { DetailsClick(false); });
    connect(PopupMenuRight->addAction(QStringLiteral("租金账目查询")), &QAction::triggered, this,
            [this] { OpenLedgerQuery(m_ctx, this); });
    PopupMenuRight->addSeparator()->setVisible(false);
    AddSelectAllAction(PopupMenuRight, *DBGridEh3)->setVisible(false);
    AddSearchAction(PopupMenuRight, *DBGridEh3, this);
    PopupMenuRight->addSeparator();
    AddSaveFormatAction(PopupMenuRight, *DBGridEh3,
                        [this] { return FormatPrefix(QStringLiteral("已入库设备清单")); });
    DBGridEh3->setPopupMenu(PopupMenuRight);

    // ---- behaviour
    InstallRowColouring(*DBGridEh3);
    OnCategoryDoubleClick(*TreeView1, this, [this](CategoryNode* n) { ShowCategoryLeft(n); });
    OnCategoryDoubleClick(*TreeView2, this, [this](CategoryNode* n) { ShowCategoryRight(n); });
    // Two separate reactions to the units grid: a double-click lists what that unit holds, while a
    // mere change of the current row re-evaluates the target.
    connect(DBGridEh2, &QAbstractItemView::doubleClicked, this, &TNewInForm::DBGridEh2DblClick);
    connect(ADOQuery2, &Dataset::currentChanged, this, [this](int) { TargetChange(); });
    ShowRowMessageOnClick(*DBGridEh3, *ADOQuery3, *LabelMsg);
    connect(Edit1, &QLineEdit::textChanged, this, &TNewInForm::Edit1Change);
    InstallScanLocate(Edit1, *ADOQuery3, [this](const QString& s) { LabelMsg->setText(s); });
    connect(BtnOk, &QPushButton::clicked, this, &TNewInForm::BtnOkClick);
    connect(ToolButtonBack, &QToolButton::clicked, this, &QDialog::reject);
    LabelMsg->clear();
}

// Detaches the grids while the datasets still exist. Both are children of the window and are
// destroyed after this body, so a grid left attached could outlive the dataset it points to.
TNewInForm::~TNewInForm() {
    for (DataGrid* g : {DBGridEh1, DBGridEh2, DBGridEh3})
        g->setDataset(nullptr);
}

// The button is not checked, so a release of any mouse button on the link counts. The event is
// passed on to the base class afterwards instead of being swallowed.
bool TNewInForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == LabelLink && e->type() == QEvent::MouseButtonRelease) LabelLinkClick();
    return QDialog::eventFilter(watched, e);
}

// The flag is set before the loading starts, so a failed first load shows its warning once and is
// not repeated when the window is shown again.
void TNewInForm::FormShow() {
    if (m_shown) return;
    m_shown = true;
    StatusPanel1->setText(QStringLiteral("操作员：") + m_ctx.CurrentUser);
    QString scope = QStringLiteral("可操作权限范围：") + m_ctx.ScopeLesseeName;
    // The second name is added when it differs: names A and B give "A;B", while A and A give just
    // "A".
    if (m_ctx.ScopeLesseeName != m_ctx.ScopeWarehouseName) scope += u';' + m_ctx.ScopeWarehouseName;
    StatusPanel2->setText(scope);
    DateTimePicker1->setDate(QDate::currentDate());
    // The link acts only while it shows the hand cursor.
    LabelLink->setCursor(m_ctx.HasRight(10) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    try {
        // The query gets its SQL here but is not opened; ShowCategoryLeft, reached through
        // RebuildLeftTree, opens it on first use.
        ADOQuery1->close();
        ADOQuery1->setSql(NotInStockSql());
        RebuildLeftTree();
        LoadEquipmentGridFormat(FormatPrefix(QStringLiteral("未入库设备清单")), *DBGridEh1);
        ADOQuery2->close();
        ADOQuery2->setSql(TargetUnitSql());
        ADOQuery2->open();
        TreeView2->RefreshTree();
        TreeView2->SelectFirstAndExpand();
        // When a permitted category was found, its lists are already loaded. Otherwise ADOQuery3
        // first gets its unrestricted SQL, so that it has a statement even if the tree has no
        // selected node and ShowCategoryRight returns at once.
        if (!SelectPermittedTarget()) {
            ResetStocked(QString());
            ShowCategoryRight(TreeView2->selectedNode());
        }
        LoadGridFormat(FormatPrefix(QStringLiteral("已入库单位清单")), *DBGridEh2);
        LoadEquipmentGridFormat(FormatPrefix(QStringLiteral("已入库设备清单")), *DBGridEh3);
        // Repeated here because ShowCategoryRight does not reach its own call when it is given no
        // node or when it fails.
        TargetChange();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Goes back to the first node, so a category chosen earlier is dropped together with its filter.
void TNewInForm::RebuildLeftTree() {
    TreeView1->RefreshTree();
    TreeView1->SelectFirstAndExpand();
    ShowCategoryLeft(TreeView1->selectedNode());
}

// Looks for the category of the operator's warehouse or lessee scope. Returns false for an empty
// tree or when nothing matches, and FormShow then falls back to the selected node.
bool TNewInForm::SelectPermittedTarget() {
    CategoryNode* root = TreeView2->rootNode();
    if (!root) return false;
    CategoryNode* found =
        FindPermittedCategory(*TreeView2, root, {m_ctx.ScopeWarehouseCode, m_ctx.ScopeLesseeCode});
    if (!found) return false;
    // This moves the highlight. The lists are tied to the double-click, so they have to be loaded
    // by the explicit call that follows.
    TreeView2->setCurrentItem(found);
    ShowCategoryRight(found);
    return true;
}

// Replaces the SQL and leaves the query closed; the caller opens it. The extra text must be empty
// or begin with " and". Old parameters are cleared first, so that the unit bound by a double-click
// does not linger when a category statement without parameters follows.
void TNewInForm::ResetStocked(const QString& extra, const Params* params) {
    ADOQuery3->close();
    ADOQuery3->clearParams();
    ADOQuery3->setSql(StockedSql() + extra);
    if (params)
        for (const Param& p : *params)
            ADOQuery3->setParam(p.name, p.value);
}

// Works on the rows already fetched: the query is opened once and later categories just change the
// filter, unlike the right side, which runs new SQL.
void TNewInForm::ShowCategoryLeft(CategoryNode* node) {
    if (!node) return;
    try {
        if (!ADOQuery1->isOpen()) ADOQuery1->open();
        ADOQuery1->setFilter(CategoryFilter(node->rec.ClassId));
        ADOQuery1->setFiltered(true);
        DBGridEh1->clearRowSelection();
        const QString name = node->rec.ClassName;
        // 全部 drops the filter altogether, so equipment without a matching category shows here too.
        if (name == QStringLiteral("全部")) {
            ADOQuery1->setFiltered(false);
            ADOQuery1->setFilter(QString());
            PanelLeftCaption->setText(kLeftTitle + QStringLiteral("【全部】"));
        } else {
            PanelLeftCaption->setText(kLeftTitle + QStringLiteral("清单【") + name + QStringLiteral("】"));
        }
        // Built from the stored class name and not from the node's present text, so the counts do
        // not pile up: 泵 with 12 rows reads "泵(12)" however often it is double-clicked. The count
        // is read after the filter has been changed.
        TreeView1->SetNodeText(node, QStringLiteral("%1(%2)").arg(name).arg(ADOQuery1->rowCount()));
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TNewInForm::ShowCategoryRight(CategoryNode* node) {
    if (!node) return;
    try {
        ShowUnitCategory(*DBGridEh2, *ADOQuery2, *DBGridEh3, *ADOQuery3, node->rec.ClassId);
        const QString name = node->rec.ClassName;
        // The dashes around the number make it match as a whole step of the path: ClassId 12 gives
        // '%-12-%', which finds "-3-12-" but neither "-112-" nor "-120-". 全部 adds no condition.
        if (name == QStringLiteral("全部"))
            ResetStocked(QString());
        else
            ResetStocked(QStringLiteral(" and (分类串 like '%-%1-%')").arg(node->rec.ClassId));
        PanelRightCaption->setText(CategoryListCaption(kRightTitle, name));
        ADOQuery3->open();
        ShowUnitNodeText(*TreeView2, node, name, *ADOQuery2, *ADOQuery3);
        // The unit list may now stand on another row, so permission and date row are brought into
        // line with it.
        TargetChange();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TNewInForm::DBGridEh2DblClick() {
    const QString unit = DoubleClickedUnit(*ADOQuery2);
    if (unit.isEmpty()) return;
    try {
        DBGridEh3->clearRowSelection();
        // The unit name is bound as a parameter, so a quote inside it cannot break the statement.
        const Params p{{QStringLiteral("unit"), unit}};
        ResetStocked(QStringLiteral(" and (设备资料表.所在单位=:unit)"), &p);
        ADOQuery3->open();
        // A filter still set on the list would hide part of what the unit holds.
        ADOQuery3->setFiltered(false);
        ADOQuery3->setFilter(QString());
        PanelRightCaption->setText(UnitListCaption(unit));
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Without a current unit the previous state stays as it is.
void TNewInForm::TargetChange() {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->recNo() < 0) return;
    const QString path = ADOQuery2->asString(QStringLiteral("分类串"));
    if (path.trimmed().isEmpty()) return; // a unit without a category path changes nothing
    SetTargetAllowed(PurchaseTargetPermitted(path, ScopeCodes::of(m_ctx)));
    // A lessee starts paying rent, so the box is ticked and the date can be edited; for either
    // warehouse type the box is cleared and the date greyed. BtnOkClick reads this box to fill
    // setStartDate.
    CheckBox1->setChecked(ADOQuery2->asString(QStringLiteral("单位类型")).trimmed() == kLessee);
    DateTimePicker1->setEnabled(CheckBox1->isChecked());
}

// The execute panel is disabled but stays visible, while the date row and the maintenance link are
// hidden and the no-right label appears. The units grid is left alone, so another target can still
// be chosen.
void TNewInForm::SetTargetAllowed(bool allowed) {
    PanelOk->setEnabled(allowed);
    LabelNoRight->setVisible(!allowed);
    // The casts give the braced list a single element type, which the loop needs in order to
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(LabelNotFound), static_cast<QWidget*>(LabelLink),
                       static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(LabelDate),
                       static_cast<QWidget*>(DateTimePicker1)})
        w->setVisible(allowed);
    SetGridBackground(*DBGridEh1, allowed);
    SetGridBackground(*DBGridEh3, allowed);
}

void TNewInForm::BtnOkClick() {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->recNo() < 0) return;
    if (!ADOQuery1->isOpen() || ADOQuery1->isEmpty() || ADOQuery1->recNo() < 0) return;
    PurchaseRequest req;
    req.target = ADOQuery2->asString(QStringLiteral("单位简称"));
    req.targetType = ADOQuery2->asString(QStringLiteral("单位类型"));
    // Needed even when several rows are marked: this code goes into the question and is the one
    // looked up in the right list afterwards.
    const QString code = ADOQuery1->asString(QStringLiteral("设备编码"));
    if (req.target.isEmpty() || code.isEmpty()) return;
    req.setStartDate = CheckBox1->isChecked();
    req.date = DateTimePicker1->date();
    req.user = m_ctx.CurrentUser;
    const auto& sel = DBGridEh1->selectedBookmarks();
    const int codeCol = ADOQuery1->fieldIndex(QStringLiteral("设备编码"));
    // Marks count from two upwards: three marked rows send three codes. With one mark or none, the
    // current row's code is sent, even if the single mark is on another row.
    if (sel.size() > 1) {
        // A bookmark that no longer leads to a row gives a negative index and is skipped.
        for (Dataset::Bookmark b : sel)
            if (const int r = ADOQuery1->rowOfBookmark(b); r >= 0)
                req.codes << ADOQuery1->valueAt(r, codeCol).toString();
    } else {
        req.codes << code;
    }
    // The date check comes before the question, and up to the confirmation nothing has been
    // written.
    if (const QString w = PurchaseDateProblem(req); !w.isEmpty()) {
        ShowWarning(w);
        return;
    }
    if (!AskOkCancel(PurchaseQuestion(req, code))) return;
    const MoveResult r = ExecutePurchase(m_ctx.connection(), req);
    // Both lists are re-run whatever happened.
    try {
        DBGridEh1->clearRowSelection();
        ADOQuery1->requery();
        ADOQuery3->requery();
        // ADOQuery3 still has the statement of the last category or unit shown, so the purchased
        // item can be found here when that covers its new holder.
        ADOQuery3->locate(QStringLiteral("设备编码"), code);
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
    // Held back until the lists are refreshed, so the message stands over current data, and a
    // failing refresh does not hide it.
    if (!r.ok()) ShowWarning(r.error);
}

void TNewInForm::LabelLinkClick() {
    // The cursor shape is the permission flag, set in FormShow; giving the label another cursor
    // elsewhere would change who can open the maintenance window.
    if (LabelLink->cursor().shape() != Qt::PointingHandCursor) return;
    {
        // The inner block destroys the maintenance window before the lists are read again.
        TSheBeiWHForm maintenance(m_ctx, {}, this);
        ExecModal(&maintenance);
    }
    try {
        // Equipment may have been added or reclassified there, so both the rows and the tree with
        // its counts are renewed.
        ADOQuery1->requery();
        RebuildLeftTree();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TNewInForm::Edit1Change(const QString& text) {
    QuickSearchTyped(*ADOQuery3, text);
}

// The flag picks the list whose current row is shown: the left menu passes true, the right one
// false.
void TNewInForm::DetailsClick(bool left) {
    Dataset* list = left ? ADOQuery1 : ADOQuery3;
    OpenEquipmentDetails(m_ctx, *list, this);
}

} // namespace zeph
