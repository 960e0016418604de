/*
 * Shows the ledger entries of one month and lets a user with rights add, correct, delete, audit
 * and adjust them; the same window in query mode has its own title. A month fixes the year table,
 * then a category or a unit picked on the left sets the rights and reads the ledger grid on the
 * right. Each change of month, category or unit goes through ToolButtonSaveClick first, and a
 * refused save stops the change. Edits reach the table through the dataset hooks set in the
 * constructor, which guard audited entries and recompute figures. Deleting, auditing and adjusting
 * work by entry ID through routines outside the dataset.
 */
#include "accounting/TZulinPGLForm.h"

#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "accounting/RentWindowParts.h"
#include "core/AppContext.h"
#include "gridtools/DataGrid.h"
#include "gridtools/GridFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/RecordBinding.h"
#include "gridtools/ScanLocate.h"
#include "gridtools/SpreadsheetExport.h"
#include "gridtools/ToolBar.h"
#include "masterdata/CategoryTreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {

// These prefixes go in front of the error text a failed action shows. The save prefix is also used
// where an exception is caught inside the save itself.
const QString kSaveFailed = QStringLiteral("保存失败:");
const QString kReadFailed = QStringLiteral("读取数据出错：");
const QString kAdjustFailed = QStringLiteral("生成调整账目出错：");
const QString kCode = QStringLiteral("设备编码");
// The column holds the audit mark. IsAuditMark is asked of its text, so it is handled as text and
// not as a date to be formatted.
const QString kAudit = QStringLiteral("审核日期");
const QString kLessee = QStringLiteral("租赁单位");
// The columns a user corrects by hand; 设备编码 is chosen through its ellipsis button.
const QStringList kEditable{QStringLiteral("起租日期"), QStringLiteral("停租日期"),
                            QStringLiteral("核算日期"), QStringLiteral("调整天数"),
                            QStringLiteral("本期租价"), QStringLiteral("损赔金额"),
                            QStringLiteral("损赔说明"), QStringLiteral("租金计算")};
// What a picked equipment row gives the entry.
const QStringList kPicked{QStringLiteral("设备编码"), QStringLiteral("分类编号"), QStringLiteral("标示编号"),
                          QStringLiteral("设备名称"), QStringLiteral("规格型号"), QStringLiteral("备注说明"),
                          QStringLiteral("购置日期"), QStringLiteral("计量单位"), QStringLiteral("标准租价"),
                          QStringLiteral("购置价格"), QStringLiteral("设备价值"), QStringLiteral("名称简码")};

// The ledger query of a year table: every entry of the month with its lessee's category path.
// Written with outer joins from the entries, which keep every entry as the nested right joins
// of the design do and let the engine use the month index.
QString ledgerSql(const QString& table) {
    // A table name cannot be bound as a parameter, so it is joined into the text, while the month
    // is bound. The alias 租金表 lets the conditions and the sort order stay the same for every year
    // table. The text ends after a complete WHERE term, so a condition appended to it must begin
    // with " and ".
    return QStringLiteral("SELECT 租金表.*,单位分类表.分类串 FROM ") + table +
           QStringLiteral(" AS 租金表 LEFT JOIN 单位资料表 ON 单位资料表.单位简称 = 租金表.所在单位 "
                          "LEFT JOIN 单位分类表 ON 单位分类表.类别号 = 单位资料表.分类编号\n"
                          " WHERE (租金表.日期=:month) ");
}
// Joined directly after the optional condition, hence the leading blank.
const QString kLedgerOrder = QStringLiteral(" order by 租金表.单位类型,所在单位,设备编码 ");

// Builds the question asked before a bulk action. With fewer than two marked rows it names the
// current entry alone; with three marked, the current code A01 and the action 删除 it reads
// 确认将所选择的记录（A01等 3条）删除吗?
QString scopeQuestion(const QString& code, int selected, const QString& action) {
    if (selected < 2) return QStringLiteral("确认将\"%1\"%2吗?").arg(code, action);
    return QStringLiteral("确认将所选择的记录（%1等 %2条）%3吗?").arg(code).arg(selected).arg(action);
}

} // namespace

// Builds the widgets, then the hooks and connections, and reads no ledger. The requested month and
// unit are only stored here; SelectRequested uses them once FormShow has filled the lists.
TZulinPGLForm::TZulinPGLForm(AppContext& ctx, bool queryMode, const WindowRequest& request, QWidget* owner)
    : RentWindow(ctx, owner), m_queryMode(queryMode), m_requestMonth(request.month),
      m_requestUnit(request.unit) {
    setObjectName(QStringLiteral("ZulinPGLForm"));
    setWindowTitle(queryMode ? QStringLiteral("账目查询") : QStringLiteral("账目管理"));
    resize(1200, 720);
    // A request of kind 1 keeps the size set above; the other kinds open maximized.
    if (request.kind != 1) setWindowState(windowState() | Qt::WindowMaximized);

    // left: month, unit categories and units
    auto* left = new QWidget(this);
    QVBoxLayout* leftLayout = MakeRentColumn(left);
    auto* monthRow = new QHBoxLayout;
    monthRow->setContentsMargins(4, 2, 4, 2);
    monthRow->addWidget(new QLabel(QStringLiteral("选择年月："), left));
    ComboBox1 = new QComboBox(left);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    monthRow->addWidget(ComboBox1, 1);
    leftLayout->addLayout(monthRow);
    // The callback for saving the layout captures the window and reads DBGridEh1 when it runs, so
    // it may be handed over before DBGridEh1 is assigned below.
    const RentUnitSide side = AddRentUnitSide(
        this, left, leftLayout, ctx.connection(), ADOQuery1,
        {ListColumn(QStringLiteral("单位简称"), QStringLiteral("单位简称"), 100, FooterType::Count),
         ListColumn(QStringLiteral("类名称"), QStringLiteral("所属分类"), 100)},
        [this] {
            RunGuarded(QStringLiteral("保存格式失败："),
                       [this] { SaveFormatClick(DBGridEh1, GridPrefix(QStringLiteral("单位清单"))); });
        });
    TreeView1 = side.tree;
    // A double click already selects the category, so it must not fold or unfold the branch as
    // well.
    TreeView1->setExpandsOnDoubleClick(false);
    LabelUnits = side.unitsCaption;
    DBGridEh1 = side.units;

    // right: header, toolbar, ledger grid, quick search
    auto* right = new QWidget(this);
    QVBoxLayout* rightLayout = MakeRentColumn(right);
    LabelHeader = MakeRentCaption(QStringLiteral("租金明细"), right);
    LabelHeader->setObjectName(QStringLiteral("LabelHeader"));
    rightLayout->addWidget(LabelHeader);
    auto* barWidget = new QWidget(right);
    QHBoxLayout* bar = MakeToolBarRow(barWidget);
    ToolAppend = MakeToolButton(barWidget, bar, "ToolAppend", QStringLiteral("添加"), QStyle::SP_FileIcon,
                                QStringLiteral("添加一条账目"));
    ToolEdit = MakeToolButton(barWidget, bar, "ToolEdit", QStringLiteral("修改"),
                              QStyle::SP_FileDialogDetailedView, QStringLiteral("切换修改状态"));
    ToolEdit->setCheckable(true);
    ToolButtonSave = MakeToolButton(barWidget, bar, "ToolButtonSave", QStringLiteral("保存"),
                                    QStyle::SP_DialogSaveButton, QStringLiteral("保存修改的内容"));
    ToolButtonCancel = MakeToolButton(barWidget, bar, "ToolButtonCancel", QStringLiteral("放弃"),
                                      QStyle::SP_DialogCancelButton, QStringLiteral("放弃修改的内容"));
    ToolDelete = MakeToolButton(barWidget, bar, "ToolDelete", QStringLiteral("删除"), QStyle::SP_TrashIcon,
                                QStringLiteral("删除所选的账目"));
    ToolButtonSH = MakeToolButton(barWidget, bar, "ToolButtonSH", QStringLiteral("审核"),
                                  QStyle::SP_DialogApplyButton, QStringLiteral("对所选账目审核通过"));
    ToolButtonFanSH00 = new QToolButton(barWidget);
    ToolButtonFanSH00->setObjectName(QStringLiteral("ToolButtonFanSH00"));
    ToolButtonFanSH00->setAutoRaise(true);
    // The narrow button has no action of its own: a click opens the menu with 反审核 at once. Its
    // minimum height follows the audit button, so the two read as one control.
    ToolButtonFanSH00->setPopupMode(QToolButton::InstantPopup);
    ToolButtonFanSH00->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolButtonFanSH00->setFixedWidth(18);
    ToolButtonFanSH00->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    ToolButtonFanSH00->setMinimumHeight(ToolButtonSH->sizeHint().height());
    auto* fanMenu = new QMenu(ToolButtonFanSH00);
    NFanSH = fanMenu->addAction(QStringLiteral("反审核"));
    ToolButtonFanSH00->setMenu(fanMenu);
    bar->addWidget(ToolButtonFanSH00);
    ToolButton11 =
        MakeToolButton(barWidget, bar, "ToolButton11", QStringLiteral("返回"), QStyle::SP_ArrowBack);
    bar->addSpacing(16);
    PanelRightTS = MakeRightsNotice(QStringLiteral("对当前单位权限不足，请选目标单位！"), barWidget);
    bar->addWidget(PanelRightTS);
    bar->addStretch(1);
    rightLayout->addWidget(barWidget);

    DBGridEh2 = MakeRentDetailGrid(right, ADOQuery2);
    // Adds one ledger column and derives its behaviour from the field name. A column is read-only
    // unless it is in kEditable or is the equipment code, so a new editable field must be added to
    // that list too.
    auto col = [this](const char* field, const char* title, int width, FooterType footer, bool money) {
        const QString name = QString::fromUtf8(field);
        GridColumn c = ListColumn(name, QString::fromUtf8(title), width, footer, money);
        c.readOnly = !kEditable.contains(name) && name != kCode;
        // 审核日期 also ends in 日期 but carries the audit mark, so it is kept out of the date format.
        if (name.endsWith(QStringLiteral("日期")) && name != kAudit)
            c.displayFormat = QStringLiteral("YYYY-MM-DD");
        if (name == QLatin1String("租金计算"))
            c.pickList = {QStringLiteral("不含停租日"), QStringLiteral("含停租日")};
        if (name == kCode) c.ellipsis = true;
        DBGridEh2->addColumn(c);
    };
    // The first text is the field, the second the title, and they can differ: 核算日期 is shown as
    // 续核日期 and 损赔说明 as 备注说明. Code elsewhere looks columns up by field, so titles may change
    // freely.
    col("设备编码", "设备编码", 100, FooterType::Count, false);
    col("起租日期", "起租日期", 86, FooterType::None, false);
    col("停租日期", "停租日期", 86, FooterType::None, false);
    col("核算日期", "续核日期", 86, FooterType::None, false);
    col("本期天数", "天数", 50, FooterType::Sum, false);
    col("调整天数", "调整天数", 60, FooterType::None, false);
    col("本期租价", "本期租价", 80, FooterType::Avg, true);
    col("本期租金", "本期租金", 100, FooterType::Sum, true);
    col("损赔金额", "本期损赔", 80, FooterType::Sum, true);
    col("本期总额", "本期总额", 100, FooterType::Sum, true);
    col("损赔说明", "备注说明", 120, FooterType::None, false);
    col("租金计算", "租金计算", 80, FooterType::None, false);
    col("设备名称", "设备名称", 110, FooterType::None, false);
    col("规格型号", "规格型号", 90, FooterType::None, false);
    col("所在单位", "租赁单位", 90, FooterType::None, false);
    col("审核日期", "审核标记", 130, FooterType::None, false);
    col("生成时间", "生成时间", 140, FooterType::None, false);
    FinishRentDetailGrid(*DBGridEh2);
    // Colours a cell by the state of its row; the first match wins. An audited entry is green even
    // when its row check fails, a failing one is red, and a sound unaudited entry of type 租赁单位 is
    // blue. Selected cells keep their own style.
    DBGridEh2->onDrawColumnCell = [this](DataGrid&, int row, int column, CellStyle& style) {
        if (style.selected) return;
        if (EntryAudited(row))
            style.text = QColor(0, 128, 0);
        else if (!RowCheck(row).isEmpty())
            style.text = Qt::red;
        else if (ADOQuery2->valueAt(row, ADOQuery2->fieldIndex(QStringLiteral("单位类型"))).toString() ==
                 kLessee)
            style.text = Qt::blue;
        // in an editable grid the edit columns and the code are white, the rest in the information colour
        const bool white = RightsEffective() && !DBGridEh2->column(column).readOnly;
        // Rights alone decide the white background, not the pressed edit button, so the user sees
        // which columns could be edited before switching editing on.
        style.background = RentCellBackground(white);
    };
    rightLayout->addWidget(DBGridEh2, 1);

    rightLayout->addWidget(MakeQuickSearchRow(right, Edit6));

    // The two widths add up to the 1200 pixels of the initial window size.
    LayOutRentWindow(this, left, right, {240, 960}, StatusUser, StatusScope, LabelMessage);

    // popup of the ledger grid
    PopupMenu2 = new QMenu(this);
    NDetails = AddGuardedItem(this, PopupMenu2, QStringLiteral("查看设备详细资料"), kReadFailed,
                              [this] { DetailsClick(); });
    AddSelectAndSearchItems(this, PopupMenu2, DBGridEh2, ADOQuery2, NSelectAll, NSearch);
    NAdjust = AddGuardedItem(this, PopupMenu2, QStringLiteral("生成调整账"), kAdjustFailed,
                             [this] { AdjustClick(); });
    PopupMenu2->addSeparator();
    AddReportItems(
        this, PopupMenu2, QStringLiteral("导出Excel"), [this] { PreviewClick(); }, [this] { PrintClick(); },
        [this] { ExportClick(); },
        [this] { SaveFormatClick(DBGridEh2, GridPrefix(QStringLiteral("账目明细"))); }, NPreview, NPrint,
        NExport);
    DBGridEh2->setPopupMenu(PopupMenu2);

    // handlers
    connect(ToolAppend, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("添加失败:"), [this] { ToolAppendClick(); }); });
    // The button is checkable, so clicked passes the state after the click: true when editing was
    // just switched on.
    connect(ToolEdit, &QToolButton::clicked, this,
            [this](bool down) { RunGuarded(kSaveFailed, [this, down] { ToolEditClick(down); }); });
    connect(ToolButtonSave, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButtonSaveClick(); }); });
    connect(ToolButtonCancel, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("放弃失败:"), [this] { ToolButtonCancelClick(); }); });
    connect(ToolDelete, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("删除失败："), [this] { ToolDeleteClick(); }); });
    connect(ToolButtonSH, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("审核失败："), [this] { AuditClick(false); }); });
    connect(NFanSH, &QAction::triggered, this,
            [this] { RunGuarded(QStringLiteral("反审核失败："), [this] { AuditClick(true); }); });
    connect(ToolButton11, &QToolButton::clicked, this, [this] { reject(); });
    // activated comes only from a choice by the user. SelectMonth can therefore set the index from
    // code without starting the save and reread of ComboBox1CloseUp.
    connect(ComboBox1, &QComboBox::activated, this,
            [this] { RunGuarded(kReadFailed, [this] { ComboBox1CloseUp(); }); });
    ConnectRentSelection(
        this, TreeView1, DBGridEh1, Edit6, [this](CategoryNode* node) { TreeView1DblClick(node); },
        [this] { DBGridEh1DblClick(); }, [this](const QString& t) { Edit6Change(t); });
    InstallScanLocate(Edit6, *ADOQuery2, [this](const QString& s) { LabelMessage->setText(s); });
    // The signal comes for whichever column has an ellipsis; only the equipment code opens the
    // picker.
    connect(DBGridEh2, &DataGrid::ellipsisClicked, this, [this](int column) {
        if (DBGridEh2->column(column).fieldName != kCode) return;
        RunGuarded(QStringLiteral("选择设备出错："), [this] { PickEquipment(); });
    });

    // An audited entry is edited only by the audit and its undo: refused as soon as a cell editor
    // would open on it, before anything is typed into one (a date editor would otherwise drop the
    // typed digits without a word), and again when the entry would go into edit state.
    ADOQuery2->beforeEdit = [this](Dataset& ds) {
        // Returning false keeps the entry out of edit state, which is why PickEquipment tests
        // Editing() again after calling edit().
        if (IsAuditMark(ds.value(kAudit).toString())) {
            ShowWarning(QStringLiteral("已经审核通过，禁止修改！"));
            return false;
        }
        return true;
    };
    DBGridEh2->onBeforeCellEdit = [this](DataGrid&, int row) {
        // the entry being added or edited is no stored audited entry
        if (Editing() && row == ADOQuery2->recNo()) return true;
        if (!EntryAudited(row)) return true;
        ShowWarning(QStringLiteral("已经审核通过，禁止修改！"));
        return false;
    };
    // Presets a new entry from the month shown and the current row of the unit list. With a whole
    // category selected, the lessee is therefore the unit the left list stands on. With an empty
    // unit list the lessee fields stay blank, and the row check reports them.
    ADOQuery2->afterInsert = [this](Dataset& ds) {
        ds.setValue(QStringLiteral("日期"), m_month);
        ds.setValue(QStringLiteral("账目生成"), m_ctx.CurrentUser);
        if (ADOQuery1->isOpen() && !ADOQuery1->isEmpty()) {
            ds.setValue(QStringLiteral("所在单位"), ADOQuery1->value(QStringLiteral("单位简称")));
            ds.setValue(QStringLiteral("租金计算"), ADOQuery1->value(QStringLiteral("租金计算")));
            ds.setValue(QStringLiteral("单位类型"), ADOQuery1->value(QStringLiteral("单位类型")));
        }
    };
    // Last gate before an entry is written, for both new and edited ones. Returning false refuses
    // the post. The order matters: the audit state is checked before the figures are recomputed,
    // and the time stamp is set only for an entry that passed both.
    ADOQuery2->beforePost = [this](Dataset& ds) {
        if (ds.asString(kCode).isEmpty()) return false; // no equipment yet: the entry stays in edit
        if (ds.state() == Dataset::State::Edit) {
            try {
                // The row on screen may be older than the table, as another workstation can audit
                // the entry in the meantime, so the stored state is asked by ID. The check reports
                // by exception, turned here into a warning and a refusal. An entry without an ID
                // is not looked up.
                const Value id = ds.value(QStringLiteral("ID"));
                if (!isBlankValue(id)) CheckEntryNotAudited(ds.connection(), m_table, id.toInt());
            } catch (const std::exception& e) {
                ShowWarning(kSaveFailed + QString::fromUtf8(e.what()));
                return false;
            }
        }
        // The figures are computed again here because the last value typed may not have been
        // followed by a change of column.
        if (!RecomputeLedgerRow(ds)) return false;
        // the audit and its undo run through their routine, which keeps the stamp
        ds.setValue(QStringLiteral("生成时间"),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        return true;
    };
    ShowPostErrors();
    // The buttons depend on whether an entry is in edit state, so every state change of the
    // dataset refreshes them, whichever action caused it.
    connect(ADOQuery2, &Dataset::stateChanged, this, [this] { UpdateToolbar(); });
    connect(ADOQuery2, &Dataset::currentChanged, this, [this] { ShowRowMessage(); });
    connect(ADOQuery2, &Dataset::rowsReset, this, [this] { ShowRowMessage(); });
    // Entering a column of an entry being edited recomputes it, so the figures follow every change.
    connect(DBGridEh2->selectionModel(), &QItemSelectionModel::currentColumnChanged, this, [this] {
        // Only an entry in edit may be recomputed, since its fields are set; merely moving through
        // the columns must leave the other rows alone.
        if (!Editing()) return;
        RecomputeLedgerRow(*ADOQuery2);
        DBGridEh2->viewport()->update();
    });
    UpdateToolbar();
}

TZulinPGLForm::~TZulinPGLForm() {
    // These hooks capture the window. They are taken off first, so that nothing the dataset or
    // grid does during teardown calls back into a window being destroyed.
    ADOQuery2->beforeEdit = nullptr;
    DBGridEh2->onBeforeCellEdit = nullptr;
    ADOQuery2->afterInsert = nullptr;
    Unhook();
}

bool TZulinPGLForm::Editing() const {
    return EditingRow(*ADOQuery2);
}

// Qt can send a show event more than once, so m_opened limits the opening to the first one.
void TZulinPGLForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_opened) RunGuarded(kReadFailed, [this] { FormShow(); });
}

// Opens in a fixed order: the month must be set before the start node is selected, because reading
// the ledger needs m_month and m_table. The requested month and unit come last, as they replace
// the start selection.
void TZulinPGLForm::FormShow() {
    if (m_opened) return;
    // Set before the reads, so a failed opening is reported once and not repeated at the next
    // show.
    m_opened = true;
    OpenRentUnitSide(m_ctx, StatusUser, StatusScope, *ADOQuery1, LabelUnits, *TreeView1);
    LoadMonths();
    SelectStartNode();
    LoadGridFormat(GridPrefix(QStringLiteral("单位清单")), *DBGridEh1);
    LoadGridFormat(GridPrefix(QStringLiteral("账目明细")), *DBGridEh2);
    SelectRequested();
}

// The month goes first: SelectMonth closes the ledger and SelectStartNode fills the unit list
// again, in which the unit is then searched. A unit that is not found leaves the start category
// shown.
void TZulinPGLForm::SelectRequested() {
    if (!m_requestMonth.isEmpty()) {
        int index = ComboBox1->findText(m_requestMonth);
        if (index < 0) {
            // A month without entries is still shown, empty, rather than another month.
            ComboBox1->addItem(m_requestMonth);
            // The added month is the last item: with three months before, count() is now 4 and the
            // index 3.
            index = ComboBox1->count() - 1;
        }
        SelectMonth(index);
        SelectStartNode();
    }
    if (!m_requestUnit.isEmpty() && ADOQuery1->isOpen() &&
        ADOQuery1->locate(QStringLiteral("单位简称"), m_requestUnit))
        DBGridEh1DblClick();
}

// Fills the month list only while it is empty, dropping blanks and duplicates, and falls back to
// the current month when no history exists. Descending order puts the latest month at index 0,
// which is then selected.
void TZulinPGLForm::LoadMonths() {
    if (ComboBox1->count() == 0) {
        Dataset months(m_ctx.connection());
        months.setSql(QStringLiteral("SELECT 历史月份 from 历史月份表 ORDER BY 历史月份 DESC"));
        months.open();
        QStringList items;
        for (months.first(); !months.eof(); months.next()) {
            const QString m = months.asString(QStringLiteral("历史月份")).trimmed();
            if (!m.isEmpty() && !items.contains(m)) items << m;
        }
        if (items.isEmpty()) items << QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        ComboBox1->addItems(items);
    }
    SelectMonth(0);
}

// Sets the month and its table together; they must not be changed apart, since queries take both.
// An entry still in edit is cancelled, so a caller that wants to keep it saves first. The ledger
// is left closed until a category or unit is selected.
void TZulinPGLForm::SelectMonth(int index) {
    ComboBox1->setCurrentIndex(index);
    m_month = ComboBox1->currentText();
    m_table = LedgerTableNameOf(m_month);
    if (ADOQuery2->isOpen() && Editing()) ADOQuery2->cancel();
    ADOQuery2->close();
}

void TZulinPGLForm::ComboBox1CloseUp() {
    // The box already shows the newly chosen month when this runs. If the entry cannot be saved,
    // the box is put back to m_month, so it agrees with the rows still shown.
    if (!ToolButtonSaveClick()) {
        const QSignalBlocker b(ComboBox1);
        ComboBox1->setCurrentText(m_month);
        return;
    }
    SelectMonth(ComboBox1->currentIndex());
    SelectStartNode();
}

// Goes through the same handler as a double click, so rights, unit list, header and ledger are all
// set for the user's category.
void TZulinPGLForm::SelectStartNode() {
    SelectRentStartNode(*TreeView1, m_ctx.ScopeLesseeCode,
                        [this](CategoryNode* start) { TreeView1DblClick(start); });
}

// Reads the ledger of m_month from m_table, narrowed by a condition that is empty or begins with "
// and ". Values belong in params, not in the condition text. Quick search and filter are reset
// first, so that a search left from the previous selection hides no rows of the new one.
void TZulinPGLForm::OpenLedger(const QString& condition, const Params& params) {
    CloseDetailRows();
    ClearQuickSearch(Edit6);
    ADOQuery2->setFiltered(false);
    // A month listed without its year table (a restored or hand-edited file) has no entries.
    if (!LedgerTableExists(m_ctx.connection(), m_table)) {
        // Repaints the grid before the warning is shown, so the rows of the previous selection do
        // not stay on screen behind it.
        DBGridEh2->viewport()->update();
        ShowWarning(QStringLiteral("%1月的账目表\"%2\"不存在，没有可显示的账目。").arg(m_month, m_table));
        return;
    }
    ADOQuery2->setParam(QStringLiteral("month"), m_month);
    for (const Param& p : params)
        ADOQuery2->setParam(p.name, p.value);
    // For a unit the end of the statement becomes WHERE (租金表.日期=:month) and (租金表.所在单位=:unit)
    // followed by the order clause.
    ADOQuery2->setSql(ledgerSql(m_table) + condition + kLedgerOrder);
    ADOQuery2->open();
}

// Shows a category: its units on the left and their entries on the right. When the pending entry
// cannot be saved, nothing changes and the previous selection stays.
void TZulinPGLForm::TreeView1DblClick(CategoryNode* node) {
    if (!node) return;
    if (!ToolButtonSaveClick()) return;
    const QString name = node->rec.ClassName;
    m_selectionName = name;
    // rights first, on the node's path: a failed read below leaves no stale rights behind
    ApplyRights(node->rec.ClassPath);
    ShowCategoryUnits(*ADOQuery1, LabelUnits, *DBGridEh1, *node);
    // The node 全部 is read without a path condition. An entry whose lessee has no category gets a
    // null 分类串 from the outer joins, which no LIKE matches, so it is listed here but under no
    // other category.
    const bool all = name == QLatin1String("全部");
    LabelHeader->setText(m_month + QStringLiteral("租金明细【") + (all ? QStringLiteral("全部") : name) +
                         QStringLiteral("】"));
    if (all)
        OpenLedger({}, {});
    else
        OpenLedger(QStringLiteral(" and (单位分类表.分类串 like :path)"),
                   {{QStringLiteral("path"), CategoryPathPattern(*node)}});
    ShowUnitNodeText(*TreeView1, node, node->rec.ClassName, *ADOQuery1, *ADOQuery2);
}

// Shows the entries of the unit the left list stands on. Rights come from that unit's own category
// path, not from the category selected in the tree. The name is trimmed only for the blank test
// and compared as stored.
void TZulinPGLForm::DBGridEh1DblClick() {
    if (!ADOQuery1->isOpen() || ADOQuery1->isEmpty()) return;
    const QString name = ADOQuery1->asString(QStringLiteral("单位简称"));
    if (name.trimmed().isEmpty()) return;
    if (!ToolButtonSaveClick()) return;
    m_selectionName = name;
    ApplyRights(ADOQuery1->asString(QStringLiteral("分类串")));
    LabelHeader->setText(m_month + QStringLiteral("租金明细【") + name + QStringLiteral("】"));
    OpenLedger(QStringLiteral(" and (租金表.所在单位=:unit)"), {{QStringLiteral("unit"), name}});
}

// Runs at each new selection and switches editing off, so edit mode has to be chosen again for
// each unit or category. The notice about missing rights appears only in management mode, as the
// query window never edits.
void TZulinPGLForm::ApplyRights(const QString& path) {
    m_allowed = ScopeAllows(path, m_ctx.ScopeLesseeCode);
    // setChecked does not emit clicked, so ToolEditClick is not run by this; the toolbar is
    // brought in line by the call below.
    ToolEdit->setChecked(false);
    PanelRightTS->setVisible(!m_queryMode && !m_allowed);
    UpdateToolbar();
    DBGridEh2->viewport()->update();
}

// Derives every button and the grid's read-only state from rights, the edit button and the dataset
// state. Whatever changes one of these must call it afterwards.
void TZulinPGLForm::UpdateToolbar() {
    const bool effective = RightsEffective();
    const bool editing = Editing();
    // An entry in edit counts as edit mode even when the edit button is up. After 添加 the grid is
    // therefore writable, while deleting and auditing stay disabled until the entry is saved or
    // given up.
    const bool editMode = ToolEdit->isChecked() || editing;
    // Auditing needs right 16 on top of the rights to the selection; AuditClick tests the same
    // pair before acting.
    const bool auditRight = effective && m_ctx.HasRight(16);
    ToolAppend->setEnabled(effective);
    ToolEdit->setEnabled(effective);
    ToolButtonSave->setEnabled(editing);
    ToolButtonCancel->setEnabled(editing);
    ToolDelete->setEnabled(effective && !editMode);
    ToolButtonSH->setEnabled(auditRight && !editMode);
    ToolButtonFanSH00->setEnabled(auditRight && !editMode);
    NFanSH->setEnabled(auditRight && !editMode);
    NAdjust->setEnabled(effective);
    DBGridEh2->setGridReadOnly(!(effective && editMode));
    // Qt's own selection stays off, because the bulk actions take their rows from the grid's
    // bookmarks, read in ScopeIds.
    DBGridEh2->setSelectionMode(QAbstractItemView::NoSelection);
}

// The button has already toggled when this runs, so each refusal must set it back. Switching
// editing off saves the pending entry, and if that fails the button is pressed again and the entry
// stays open.
void TZulinPGLForm::ToolEditClick(bool down) {
    if (!RightsEffective()) {
        ToolEdit->setChecked(false);
        return;
    }
    if (!down && !ToolButtonSaveClick()) {
        ToolEdit->setChecked(true);
        return;
    }
    UpdateToolbar();
    if (down && ADOQuery2->isOpen() && !ADOQuery2->isEmpty()) {
        // the cursor goes to the first edit column, its editor open (unless the entry is audited:
        // the refusal then comes with the first key typed into it)
        const int col = DBGridEh2->columnByField(kEditable.front());
        // recNo can be below zero when there is no current row; the first row is used then.
        const QModelIndex idx = DBGridEh2->model()->index(qMax(0, ADOQuery2->recNo()), col);
        DBGridEh2->setCurrentIndex(idx);
        DBGridEh2->setFocus();
        if (!EntryAudited(idx.row())) DBGridEh2->edit(idx);
    }
    DBGridEh2->viewport()->update();
}

// Returns true when the entry was saved or none was in edit, and false when the save was refused.
// Callers that would leave the entry must stop on false, because the user's changes are still in
// it.
bool TZulinPGLForm::ToolButtonSaveClick() {
    if (!Editing()) return true;
    // Text still in an open cell editor is not in the entry yet and would be missing from the
    // save.
    CommitOpenEditor();
    bool ok = false;
    try {
        ok = SaveLedgerEntry(*ADOQuery2, m_table);
    } catch (const std::exception& e) {
        // a refused save keeps the user's changes in the entry
        ShowWarning(kSaveFailed + QString::fromUtf8(e.what()));
        ok = false;
    }
    // Runs after a refused save as well, so buttons, colours and row message match the entry that
    // stayed in edit.
    UpdateToolbar();
    DBGridEh2->viewport()->update();
    ShowRowMessage();
    return ok;
}

void TZulinPGLForm::ToolButtonCancelClick() {
    if (Editing()) ADOQuery2->cancel();
    UpdateToolbar();
    DBGridEh2->viewport()->update();
}

// Adds an entry after saving the pending one and opens the editor on the equipment code, the field
// without which beforePost refuses the entry. The afterInsert hook has filled month, user and
// lessee by then.
void TZulinPGLForm::ToolAppendClick() {
    if (!RightsEffective() || !ADOQuery2->isOpen()) return;
    if (!ToolButtonSaveClick()) return;
    ADOQuery2->append();
    UpdateToolbar();
    const int col = DBGridEh2->columnByField(kCode);
    const QModelIndex idx = DBGridEh2->model()->index(ADOQuery2->recNo(), col);
    DBGridEh2->setCurrentIndex(idx);
    DBGridEh2->setFocus();
    DBGridEh2->edit(idx);
}

// Puts the chosen equipment into the current entry. The full row is read by its code, since the
// picker returns only the code.
void TZulinPGLForm::PickEquipment() {
    if (!RightsEffective() || !ADOQuery2->isOpen()) return;
    const QString code = m_ctx.windows().pickEquipment(m_ctx, this);
    if (code.isEmpty()) return;
    Dataset equipment(m_ctx.connection());
    equipment.setSql(QStringLiteral("select * from 设备资料表 where 设备编码=:code"));
    equipment.setParam(QStringLiteral("code"), code);
    equipment.open();
    if (equipment.isEmpty()) return;
    // Edit state is entered only after a valid choice, so closing the picker without one leaves
    // the entry untouched.
    if (!Editing()) ADOQuery2->edit();
    if (!Editing()) return; // refused (an audited entry)
    // Kept before the loop, which overwrites the code the price decision below depends on.
    const QString before = ADOQuery2->asString(kCode);
    for (const QString& name : kPicked)
        ADOQuery2->setValue(name, equipment.value(name));
    // The standard price is taken for a different code or a blank price. Picking a01 again over
    // A01 keeps a price corrected by hand, while picking A02 replaces it with the standard price
    // of A02.
    if (before.compare(code, Qt::CaseInsensitive) != 0 ||
        isBlankValue(ADOQuery2->value(QStringLiteral("本期租价"))))
        ADOQuery2->setValue(QStringLiteral("本期租价"), equipment.value(QStringLiteral("标准租价")));
    // a code editor still open shows the picked code, so closing it writes nothing back
    if (auto* editor = qobject_cast<QLineEdit*>(DBGridEh2->indexWidget(DBGridEh2->currentIndex())))
        editor->setText(ADOQuery2->asString(kCode));
    DBGridEh2->viewport()->update();
    ShowRowMessage();
}

bool TZulinPGLForm::EntryAudited(int row) const {
    return IsAuditMark(ADOQuery2->valueAt(row, ADOQuery2->fieldIndex(kAudit)).toString());
}

// Gives the IDs a bulk action works on. Fewer than two marked rows means the current row, so a
// single mark counts as none; with two or more, the marked rows count and a mark without a row in
// the list is skipped. The caller must make sure the ledger is open and not empty.
std::vector<LedgerId> TZulinPGLForm::ScopeIds(int* selected) const {
    const int idCol = ADOQuery2->fieldIndex(QStringLiteral("ID"));
    std::vector<LedgerId> ids;
    const auto& marks = DBGridEh2->selectedBookmarks();
    *selected = int(marks.size());
    if (marks.size() < 2) {
        ids.push_back(ADOQuery2->value(idCol).toInt());
        return ids;
    }
    for (Dataset::Bookmark b : marks) {
        const int row = ADOQuery2->rowOfBookmark(b);
        if (row >= 0) ids.push_back(ADOQuery2->valueAt(row, idCol).toInt());
    }
    return ids;
}

// Reads the list again and returns to the entry by ID, since its row number may have changed. The
// marks are cleared first because they belong to the rows of the previous read.
void TZulinPGLForm::ReloadAt(LedgerId id) {
    DBGridEh2->clearRowSelection();
    ADOQuery2->requery();
    ADOQuery2->locate(QStringLiteral("ID"), Value(id));
    DBGridEh2->viewport()->update();
    ShowRowMessage();
}

void TZulinPGLForm::ToolDeleteClick() {
    if (!RightsEffective() || !ADOQuery2->isOpen() || ADOQuery2->isEmpty() || Editing()) return;
    // Tests only the current entry, as it is shown in the list. Other marked entries are judged by
    // the delete routine, which hands back the audited ones.
    if (IsAuditMark(ADOQuery2->asString(kAudit))) {
        ShowWarning(QStringLiteral("该记录已经审核，不能删除！"));
        return;
    }
    int selected = 0;
    const std::vector<LedgerId> ids = ScopeIds(&selected);
    if (!AskOkCancel(scopeQuestion(ADOQuery2->asString(kCode), selected, QStringLiteral("删除")))) return;
    std::vector<LedgerId> audited;
    const int deleted = DeleteLedgerEntries(m_ctx.connection(), m_table, ids, &audited,
                                            LesseeScope::of(m_ctx.ScopeLesseeCode));
    // The list is read again when something was deleted and also when audited entries were met,
    // since the rows shown are out of date in both cases.
    if (deleted > 0 || !audited.empty()) {
        DBGridEh2->clearRowSelection();
        ADOQuery2->requery();
        DBGridEh2->viewport()->update();
        ShowRowMessage();
    }
    // audited meanwhile by another workstation: the list showed it unaudited
    if (deleted == 0 && !audited.empty()) ShowWarning(QStringLiteral("该记录已经审核，不能删除！"));
}

// Audits or, with undo, takes the audit back, for the same set of entries a delete would use. It
// writes through its own routine and not through the dataset, whose beforeEdit hook would refuse
// the undo.
void TZulinPGLForm::AuditClick(bool undo) {
    if (!RightsEffective() || !m_ctx.HasRight(16) || !ADOQuery2->isOpen() || ADOQuery2->isEmpty() ||
        Editing())
        return;
    const QString action = undo ? QStringLiteral("取消审核") : QStringLiteral("审核通过");
    // Read before the action so that ReloadAt can return to the same entry afterwards.
    const LedgerId current = ADOQuery2->value(QStringLiteral("ID")).toInt();
    int selected = 0;
    const std::vector<LedgerId> ids = ScopeIds(&selected);
    if (!AskOkCancel(scopeQuestion(ADOQuery2->asString(kCode), selected, action))) return;
    AuditLedgerEntries(m_ctx.connection(), m_table, ids, m_ctx.CurrentUser, QDate::currentDate(), undo, {},
                       LesseeScope::of(m_ctx.ScopeLesseeCode));
    ReloadAt(current);
}

// Writes adjustment entries for the chosen rows into a target month worked out from the current
// entry's month and today's date. Audited entries are not refused here.
void TZulinPGLForm::AdjustClick() {
    if (!RightsEffective() || !ADOQuery2->isOpen() || ADOQuery2->isEmpty()) return;
    // The menu item stays enabled during an edit, unlike delete and audit, so the pending entry is
    // saved first and the adjustment works from stored values.
    if (!ToolButtonSaveClick()) return;
    const QString target =
        AdjustmentTargetMonth(ADOQuery2->asString(QStringLiteral("日期")), QDate::currentDate());
    int selected = 0;
    const std::vector<LedgerId> ids = ScopeIds(&selected);
    const QString action = QStringLiteral("生成本月(%1)的调整账").arg(target);
    if (!AskOkCancel(scopeQuestion(ADOQuery2->asString(kCode), selected, action))) return;
    const int written = AppendAdjustmentEntries(m_ctx.connection(), m_table, ids, target, m_ctx.CurrentUser,
                                                {}, LesseeScope::of(m_ctx.ScopeLesseeCode));
    if (written <= 0) return;
    // A target month not yet in the list is put at the top. Signals are blocked and the shown text
    // set again, so the box stays on the month whose entries are on screen.
    if (ComboBox1->findText(target) < 0) {
        const QSignalBlocker b(ComboBox1);
        const QString shown = ComboBox1->currentText();
        ComboBox1->insertItem(0, target);
        ComboBox1->setCurrentText(shown);
    }
    ShowInfo(QStringLiteral("生成调整账目（%1条）完毕！").arg(written));
}

void TZulinPGLForm::Edit6Change(const QString& text) {
    if (!ADOQuery2->isOpen()) return;
    ApplyQuickSearch(*ADOQuery2, text);
}

namespace {

// The row check on an entry's values, read through `value` (stored row or edit buffer).
template <class Get> QString ledgerRowCheck(Get value) {
    // Collects one message per fault, so an empty result means a sound row. An entry without code
    // and start date gives 设备编码空；没起租日期； while a missing lessee name and a missing lessee type
    // share one message.
    QString check;
    if (value("设备编码").toString().isEmpty()) check += QStringLiteral("设备编码空；");
    if (value("所在单位").toString().trimmed().isEmpty() || value("单位类型").toString().trimmed().isEmpty())
        check += QStringLiteral("设备所在单位不正确；");
    if (isBlankValue(value("起租日期"))) check += QStringLiteral("没起租日期；");
    return check;
}

} // namespace

// Checks any row by its number, as needed while the grid paints rows other than the current one.
QString TZulinPGLForm::RowCheck(int row) const {
    return ledgerRowCheck([this, row](const char* name) {
        return ADOQuery2->valueAt(row, ADOQuery2->fieldIndex(QString::fromUtf8(name)));
    });
}

// Checks the current entry through value(), so that changes not yet saved are judged too. Without
// a current row there is nothing to report.
QString TZulinPGLForm::getErrorSBmessage() const {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->recNo() < 0) return {};
    return ledgerRowCheck([this](const char* name) { return ADOQuery2->value(QString::fromUtf8(name)); });
}

// For month 2024-05 the title begins 2024-05期租金明细表, followed by the selected category or unit. The
// second name contains the window title, so management and query mode pass different ones.
void TZulinPGLForm::ReportClick(bool print) {
    if (!ADOQuery2->isOpen()) return;
    RunRentReport(this, m_ctx, DBGridEh2, ADOQuery2,
                  m_month + QStringLiteral("期租金明细表（") + m_selectionName + QStringLiteral("）"),
                  windowTitle() + QStringLiteral("租金明细表"), print);
}

void TZulinPGLForm::PreviewClick() {
    ReportClick(false);
}

void TZulinPGLForm::PrintClick() {
    ReportClick(true);
}

// An empty file name ends the export before anything is written. The column limit is worked out
// from the report page width kept under the window title, so it can differ between the two modes.
void TZulinPGLForm::ExportClick() {
    const QString file = ChooseExportFile(this, m_month + QStringLiteral("期租金表（") + m_selectionName +
                                                    QStringLiteral("）.xls"));
    if (file.isEmpty()) return;
    const int limit = ExportColumnLimit(*DBGridEh2, ReportPageWidth(windowTitle()));
    ExportGridToSpreadsheet(file, ADOQuery2, *DBGridEh2, limit);
}

} // namespace zeph
