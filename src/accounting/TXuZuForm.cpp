/*
 * Runs a maximized window that lists equipment on hire, recomputes its rent at an accounting date
 * and renews it. Picking a category or unit on the left reopens the equipment query, records the
 * matching scope in m_listScope and sets m_allowed from the user's rights. Edits live in ADOQuery2
 * and are computed again as they are saved. Each bulk action first saves the open row, then runs
 * an engine routine through WithProgress on a scope or list of codes, and last reads the list
 * again. Changing the date marks the figures stale, and renewal computes them before it goes on.
 */
#include "accounting/TXuZuForm.h"

#include "accounting/Renewal.h"
#include "accounting/RentComputation.h"
#include "accounting/RentWindowParts.h"
#include "core/AppContext.h"
#include "data/Money.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DateBox.h"
#include "gridtools/GridFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/Options.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/ProgressDialog.h"
#include "gridtools/RecordBinding.h"
#include "gridtools/ScanLocate.h"
#include "gridtools/SpreadsheetExport.h"
#include "gridtools/ToolBar.h"
#include "masterdata/CategoryTreeView.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zeph {

namespace {

const QString kSaveFailed = QStringLiteral("保存失败:");
const QString kCode = QStringLiteral("设备编码");
const QString kLessee = QStringLiteral("租赁单位");
// The columns a user corrects by hand.
const QStringList kEditable{QStringLiteral("起租日期"), QStringLiteral("调整天数"),
                            QStringLiteral("本期租价"), QStringLiteral("损赔金额"),
                            QStringLiteral("损赔说明")};

} // namespace

TXuZuForm::TXuZuForm(AppContext& ctx, const WindowRequest&, QWidget* owner) : RentWindow(ctx, owner) {
    setObjectName(QStringLiteral("XuZuForm"));
    setWindowTitle(QStringLiteral("核算续租"));
    resize(1280, 760);
    setWindowState(windowState() | Qt::WindowMaximized);

    // left: unit categories and units
    auto* left = new QWidget(this);
    const RentUnitSide side = AddRentUnitSide(
        this, left, MakeRentColumn(left), ctx.connection(), ADOQuery1,
        {ListColumn(QStringLiteral("单位简称"), QStringLiteral("单位简称"), 110, FooterType::Count),
         ListColumn(QStringLiteral("租金计算"), QStringLiteral("租金计算"), 70),
         ListColumn(QStringLiteral("类名称"), QStringLiteral("所属分类"), 80)},
        [this] { SaveFormatClick(DBGridEh1, GridPrefix(QStringLiteral("单位清单"))); });
    TreeView1 = side.tree;
    GuardDoubleClickCollapse(*TreeView1);
    LabelUnits = side.unitsCaption;
    DBGridEh1 = side.units;

    // right: header, toolbar, accounting date, equipment grid
    auto* right = new QWidget(this);
    auto* rightLayout = MakeRentColumn(right);
    LabelEquipment = MakeRentCaption(QStringLiteral("设备清单"), right);
    rightLayout->addWidget(LabelEquipment);
    auto* barWidget = new QWidget(right);
    QHBoxLayout* bar = MakeToolBarRow(barWidget);
    ToolButtonCal = MakeToolButton(barWidget, bar, "ToolButtonCal", QStringLiteral("计算"),
                                   QStyle::SP_BrowserReload, QStringLiteral("全部计算一遍"));
    ToolEdit = MakeToolButton(barWidget, bar, "ToolEdit", QStringLiteral("修改"),
                              QStyle::SP_FileDialogDetailedView, QStringLiteral("切换修改状态"));
    ToolEdit->setCheckable(true);
    ToolButton5 = MakeToolButton(barWidget, bar, "ToolButton5", QStringLiteral("保存"),
                                 QStyle::SP_DialogSaveButton, QStringLiteral("保存当前修改的内容"));
    ToolButton9 = MakeToolButton(barWidget, bar, "ToolButton9", QStringLiteral("放弃"),
                                 QStyle::SP_DialogCancelButton, QStringLiteral("放弃最新的修改内容"));
    ToolButtonXuZu = MakeToolButton(barWidget, bar, "ToolButtonXuZu", QStringLiteral("续租"),
                                    QStyle::SP_MediaSeekForward, QStringLiteral("对所选择设备进行续租处理"));
    ToolButton11 =
        MakeToolButton(barWidget, bar, "ToolButton11", QStringLiteral("返回"), QStyle::SP_ArrowBack);
    bar->addSpacing(16);
    bar->addWidget(new QLabel(QStringLiteral("核算日期："), barWidget));
    DateTimePickerHS = new DateBox(barWidget);
    DateTimePickerHS->setObjectName(QStringLiteral("DateTimePickerHS"));
    DateTimePickerHS->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Today's date is shown before the date handlers are connected further down, so this first
    // value does not set m_needsComputing through them.
    DateTimePickerHS->showDate(QDate::currentDate());
    bar->addWidget(DateTimePickerHS);
    PanelRightTS = MakeRightsNotice(QStringLiteral("对当前租赁单位权限不足，请选目标单位！"), barWidget);
    bar->addWidget(PanelRightTS);
    bar->addStretch(1);
    rightLayout->addWidget(barWidget);

    DBGridEh2 = MakeRentDetailGrid(right, ADOQuery2);
    // One place to build a grid column: the last flag says whether the user may edit it and is
    // stored inverted as readOnly, which the cell painter also reads. Title and field can differ:
    // field 损赔说明 appears under the heading 备注说明, so code that looks a column up must use the field
    // name.
    auto col = [this](const char* field, const char* title, int width, FooterType footer, bool money,
                      bool editable) {
        GridColumn c = ListColumn(QString::fromUtf8(field), QString::fromUtf8(title), width, footer, money);
        c.readOnly = !editable;
        if (QString::fromUtf8(field) == QStringLiteral("起租日期"))
            c.displayFormat = QStringLiteral("YYYY-MM-DD");
        DBGridEh2->addColumn(c);
    };
    col("设备编码", "设备编码", 90, FooterType::Count, false, false);
    col("起租日期", "起租日期", 86, FooterType::None, false, true);
    col("本期天数", "天数", 50, FooterType::Sum, false, false);
    col("调整天数", "调整天数", 60, FooterType::None, false, true);
    col("本期租价", "本期租价", 80, FooterType::Avg, true, true);
    col("本期租金", "本期租金", 90, FooterType::Sum, true, false);
    col("损赔金额", "本期损赔", 80, FooterType::Sum, true, true);
    col("本期总额", "本期总额", 90, FooterType::Sum, true, false);
    col("损赔说明", "备注说明", 120, FooterType::None, false, true);
    col("设备名称", "设备名称", 120, FooterType::None, false, false);
    col("规格型号", "规格型号", 90, FooterType::None, false, false);
    col("所在单位", "所在单位", 90, FooterType::None, false, false);
    FinishRentDetailGrid(*DBGridEh2);
    // A row is bad when its holder or holder type is blank, or when being at a 租赁单位 and having a
    // start date disagree. A lessee row without a start date gives true != false, so it is red;
    // with one it gives true != true, so it is blue. A row at another type of unit with no start
    // date keeps the normal colour. getErrorSBmessage puts the same conditions into words, so the
    // two must change together.
    DBGridEh2->onDrawColumnCell = [this](DataGrid&, int row, int column, CellStyle& style) {
        const QString holderType =
            ADOQuery2->valueAt(row, ADOQuery2->fieldIndex(QStringLiteral("单位类型"))).toString();
        const bool hasStart =
            !isBlankValue(ADOQuery2->valueAt(row, ADOQuery2->fieldIndex(QStringLiteral("起租日期"))));
        const QString holder =
            ADOQuery2->valueAt(row, ADOQuery2->fieldIndex(QStringLiteral("所在单位"))).toString();
        const bool bad = holder.trimmed().isEmpty() || holderType.trimmed().isEmpty() ||
                         (holderType == kLessee) != hasStart;
        // Selected cells keep the grid's own selection colours; overriding them here would hide
        // which rows a renewal will take.
        if (!style.selected) {
            if (bad)
                style.text = Qt::red;
            else if (holderType == kLessee)
                style.text = Qt::blue;
            // with rights, the editable columns white; every other column in the information colour
            const bool editable = m_allowed && !DBGridEh2->column(column).readOnly;
            style.background = RentCellBackground(editable);
        }
    };
    rightLayout->addWidget(DBGridEh2, 1);
    rightLayout->addWidget(BuildSetupPanel(right));
    // Mouse events over the cells go to the viewport of an item view, not to the view itself, so
    // the filter that watches for the mouse release has to sit here.
    DBGridEh2->viewport()->installEventFilter(this);

    rightLayout->addWidget(MakeQuickSearchRow(
        right, Edit6,
        new QLabel(
            QStringLiteral("续租做什么?是按核算日期生成此前的租金账，并设置该日(或次日)为新的起租日期。"),
            right)));

    LayOutRentWindow(this, left, right, {300, 980}, StatusUser, StatusScope, LabelMessage);

    // popup of the equipment grid
    PopupMenu2 = new QMenu(this);
    const QString readFailed = QStringLiteral("读取数据出错：");
    NDetails = AddGuardedItem(this, PopupMenu2, QStringLiteral("查看设备详细资料"), readFailed,
                              [this] { DetailsClick(); });
    NSplit = AddGuardedItem(this, PopupMenu2, QStringLiteral("拆分设备..."), QStringLiteral("拆分失败："),
                            [this] { SplitClick(); });
    AddSelectAndSearchItems(this, PopupMenu2, DBGridEh2, ADOQuery2, NSelectAll, NSearch);
    PopupMenu2->addSeparator();
    QMenu* ledger = PopupMenu2->addMenu(QStringLiteral("租金账目"));
    NLedgerManage = AddGuardedItem(this, ledger, QStringLiteral("租金账目管理"), readFailed,
                                   [this] { LedgerClick(false); });
    NLedgerQuery = AddGuardedItem(this, ledger, QStringLiteral("租金账目查询"), readFailed,
                                  [this] { LedgerClick(true); });
    AddReportItems(
        this, PopupMenu2, QStringLiteral("输出为Excel"), [this] { ReportClick(false); },
        [this] { ReportClick(true); }, [this] { ExportClick(); },
        [this] {
            SaveFormatClick(DBGridEh2, GridPrefix(QStringLiteral("设备清单")));
            // Looks again at whether a layout is stored after the save dialog has run. Once one
            // is, a resize no longer shares out the widths and the stored ones stay in force.
            m_defaultWidths = OptionFile().read(DBGridEh2->formatKey()).isEmpty();
        },
        NPreview, NPrint, NExport);
    DBGridEh2->setPopupMenu(PopupMenu2);

    // handlers
    connect(ToolButtonCal, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButtonCalClick(); }); });
    // The clicked signal of a checkable button carries the state after the click, so down is true
    // when the user has just switched edit mode on.
    connect(ToolEdit, &QToolButton::clicked, this,
            [this](bool down) { RunGuarded(kSaveFailed, [this, down] { ToolEditClick(down); }); });
    connect(ToolButton5, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButton5Click(); }); });
    connect(ToolButton9, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("放弃失败:"), [this] { ToolButton9Click(); }); });
    connect(ToolButtonXuZu, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("生成账目出错："), [this] { ToolButtonXuZuClick(); }); });
    connect(ToolButton11, &QToolButton::clicked, this, [this] { reject(); });
    ConnectRentSelection(
        this, TreeView1, DBGridEh1, Edit6, [this](CategoryNode* node) { TreeView1DblClick(node); },
        [this] { DBGridEh1DblClick(); }, [this](const QString& t) { Edit6Change(t); });
    InstallScanLocate(Edit6, *ADOQuery2, [this](const QString& s) { LabelMessage->setText(s); });
    // Both signals lead to a handler that only sets a flag, so one change reported twice has the
    // same effect as a change reported once.
    connect(DateTimePickerHS, &DateBox::userChanged, this,
            [this](const QDate& d) { DateTimePickerHSChange(d); });
    connect(DateTimePickerHS, &QDateTimeEdit::dateChanged, this,
            [this](const QDate& d) { DateTimePickerHSChange(d); });

    // Every save computes the row at the accounting date first; a refusal keeps the edit.
    ADOQuery2->beforePost = [this](Dataset& ds) {
        try {
            ComputeRent(ds, QDateTime(AccountingDate(), QTime(0, 0)));
            return true;
        } catch (const std::exception& e) {
            ShowWarning(kSaveFailed + QString::fromUtf8(e.what()));
            return false;
        }
    };
    ShowPostErrors();
    connect(ADOQuery2, &Dataset::stateChanged, this, [this] { UpdateToolbar(); });
    // Moving to another row refreshes both the message line and the batch setting fields. A reset
    // of the rows is hooked separately below, so a list read again updates them too.
    connect(ADOQuery2, &Dataset::currentChanged, this, [this] {
        ShowRowMessage();
        SetupFieldsFollowRow();
    });
    connect(ADOQuery2, &Dataset::rowsReset, this, [this] {
        ShowRowMessage();
        SetupFieldsFollowRow();
    });
    // The computed columns follow every change: entering a column of a row being edited computes it.
    connect(DBGridEh2->selectionModel(), &QItemSelectionModel::currentColumnChanged, this, [this] {
        // In browse state nothing has been changed, and computing would write into a row the user
        // is only looking at.
        if (ADOQuery2->state() != Dataset::State::Edit) return;
        RunGuarded(QStringLiteral("租金计算错误："), [this] {
            ComputeRent(*ADOQuery2, QDateTime(AccountingDate(), QTime(0, 0)));
            DBGridEh2->viewport()->update();
        });
    });
    UpdateToolbar();
}

TXuZuForm::~TXuZuForm() {
    Unhook();
}

// Accepting and rejecting a dialog both end in done(), so this one override covers 返回 and the
// other ways to close. Text still in an open cell editor is handed over before the base class
// closes the window.
void TXuZuForm::done(int result) {
    CommitOpenEditor();
    RentWindow::done(result);
}

// Supplies the date for each calculation, renewal, report title and file name. A date box without
// a valid date falls back to today, so callers need not test the result.
QDate TXuZuForm::AccountingDate() const {
    const QDate d = DateTimePickerHS->shownDate();
    return d.isValid() ? d : QDate::currentDate();
}

void TXuZuForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A window can be shown more than once, for example after being hidden. The flag keeps the
    // first-time loading from running again and resetting the user's selection.
    if (!m_opened) FormShow();
}

void TXuZuForm::FormShow() {
    if (m_opened) return;
    m_opened = true;
    // The tree has to be filled before a start node can be chosen in it. Choosing the node calls
    // TreeView1DblClick, which loads the units and the equipment, so the window opens with a list
    // already shown.
    OpenRentUnitSide(m_ctx, StatusUser, StatusScope, *ADOQuery1, LabelUnits, *TreeView1);
    SelectRentStartNode(*TreeView1, m_ctx.ScopeLesseeCode,
                        [this](CategoryNode* start) { TreeView1DblClick(start); });
    // The prefixes must be the same ones the save format handlers in the constructor use;
    // otherwise a saved layout would never be found again.
    LoadGridFormat(GridPrefix(QStringLiteral("单位清单")), *DBGridEh1);
    LoadGridFormat(GridPrefix(QStringLiteral("设备清单")), *DBGridEh2);
    WidenForFooters();
    // Without a stored layout the columns share the grid's width. The window is shown before the
    // window manager maximizes it, so they are shared again when the grid takes its final width,
    // until the user sizes a column by hand.
    m_defaultWidths = OptionFile().read(DBGridEh2->formatKey()).isEmpty();
    // The resize filter goes on the grid itself, while the press filter goes on the header's
    // viewport, which is where the header receives the mouse. They are installed after
    // m_defaultWidths is set, so the first event they see acts on a settled value.
    DBGridEh2->installEventFilter(this);
    DBGridEh2->horizontalHeader()->viewport()->installEventFilter(this);
}

// Shared by the category and the unit selection. The condition is pasted between the base query
// and its ordering, so it must be empty or a complete where clause with a leading space. Values
// travel as parameters and not in the text. The caller must set m_listScope to the same condition
// afterwards, because the bulk calculation works from that scope and not from the rows on screen.
void TXuZuForm::OpenEquipment(const QString& condition, const Params& params) {
    CloseDetailRows();
    for (const Param& p : params)
        ADOQuery2->setParam(p.name, p.value);
    ADOQuery2->setSql(rentEquipmentBaseSql() + condition + rentEquipmentOrder());
    ADOQuery2->open();
    // A new list starts without the old search text and unfiltered. A filter left on would make
    // ListedScope return only the codes that filter keeps.
    ClearQuickSearch(Edit6);
    ADOQuery2->setFiltered(false);
    WidenForFooters();
}

// Widens columns and never narrows them: a column of 90 whose footer needs 96 becomes 96, while
// one that needs 60 stays at 90. It can therefore be called after every load without undoing a
// wider column, and it must follow any step that sets widths afresh.
void TXuZuForm::WidenForFooters() {
    // A sum grows with the rows listed and computed (nine digits on a large file): its column
    // widens to show it whole rather than cut.
    for (int i = 0; i < DBGridEh2->columnCount(); ++i)
        if (const int need = DBGridEh2->footerWidthNeeded(i); need > DBGridEh2->columnWidthValue(i))
            DBGridEh2->setColumnWidthValue(i, need);
}

// Loads both grids for a category. The scope is recorded right after the matching query is opened,
// so the two describe the same rows, and rights are then judged by the path of the category. 全部
// takes a branch of its own because it needs no condition.
void TXuZuForm::TreeView1DblClick(CategoryNode* node) {
    if (!node) return;
    const QString name = node->rec.ClassName;
    m_selectionName = name;
    ShowCategoryUnits(*ADOQuery1, LabelUnits, *DBGridEh1, *node);
    if (name == QStringLiteral("全部")) {
        OpenEquipment({}, {});
        m_listScope = EquipmentScope::all();
        LabelEquipment->setText(QStringLiteral("设备清单【全部】"));
    } else {
        // The units of the category first: the engine then reads only their rows, by the index
        // of 所在单位, instead of joining every equipment row to test its category.
        OpenEquipment(
            QStringLiteral(" where (设备资料表.所在单位 in (select 单位简称 from 单位资料表 inner join "
                           "单位分类表 on 单位分类表.类别号 = 单位资料表.分类编号 where "
                           "单位分类表.分类串 like :path))"),
            {{QStringLiteral("path"), CategoryPathPattern(*node)}});
        m_listScope = EquipmentScope::ofCategory(node->rec.ClassId);
        LabelEquipment->setText(QStringLiteral("设备清单【") + name + QStringLiteral("】"));
    }
    ApplyRights(node->rec.ClassPath);
    ShowUnitNodeText(*TreeView1, node, node->rec.ClassName, *ADOQuery1, *ADOQuery2);
}

// Narrows the right side to the equipment of the current unit. An empty unit list or a blank name
// is ignored and leaves the present list alone. The rights come from the unit's own 分类串, which may
// lie deeper than the category chosen in the tree.
void TXuZuForm::DBGridEh1DblClick() {
    if (ADOQuery1->isEmpty()) return;
    const QString name = ADOQuery1->asString(QStringLiteral("单位简称"));
    if (name.trimmed().isEmpty()) return;
    // Name and path are both read from the unit row before anything is reopened; the path is
    // needed later for the rights.
    const QString path = ADOQuery1->asString(QStringLiteral("分类串"));
    m_selectionName = name;
    OpenEquipment(QStringLiteral(" where (设备资料表.所在单位=:unit)"), {{QStringLiteral("unit"), name}});
    m_listScope = EquipmentScope::ofUnit(name);
    ApplyRights(path);
    LabelEquipment->setText(QStringLiteral("【") + name + QStringLiteral("】的设备清单"));
}

// Runs on each new selection. It drops edit mode even when the rights stay the same, so a
// different list starts read-only and the user has to press 修改 again.
void TXuZuForm::ApplyRights(const QString& path) {
    m_allowed = ScopeAllows(path, m_ctx.ScopeLesseeCode);
    PanelRightTS->setVisible(!m_allowed);
    ReleaseEditMode();
    UpdateToolbar();
    DBGridEh2->viewport()->update();
}

// Undoes what ToolEditClick switches on. setChecked does not emit clicked, so releasing the button
// here does not call ToolEditClick again.
void TXuZuForm::ReleaseEditMode() {
    ToolEdit->setChecked(false);
    if (DBGridEh2->blockSelection()) DBGridEh2->setBlockSelection(false);
    DBGridEh2->setGridReadOnly(true);
    PanelSetup->hide();
}

// Called for every state change of the dataset and after changes of rights or edit mode, so it has
// to give the same result when repeated. Save and cancel follow the dataset state, the other
// buttons follow the rights.
void TXuZuForm::UpdateToolbar() {
    const bool editing = EnableSaveCancel(*ADOQuery2, ToolButton5, ToolButton9);
    ToolButtonCal->setEnabled(m_allowed);
    ToolEdit->setEnabled(m_allowed);
    NSplit->setEnabled(m_allowed);
    // Renewal works on selected rows, but edit mode replaces row selection with cell blocks, so
    // the button stays off until 修改 is released.
    ToolButtonXuZu->setEnabled(m_allowed && !ToolEdit->isChecked());
    // a save or cancel that ends the editing while the button is up returns to row selection
    if (!editing && !ToolEdit->isChecked()) {
        if (DBGridEh2->blockSelection()) DBGridEh2->setBlockSelection(false);
        DBGridEh2->setGridReadOnly(true);
    }
}

void TXuZuForm::ToolEditClick(bool down) {
    if (!m_allowed) {
        ToolEdit->setChecked(false);
        return;
    }
    // Leaving edit mode saves first. If the save is refused, the button is pressed in again, so
    // the user stays in edit mode with the unsaved row.
    if (!down && !ToolButton5Click()) {
        ToolEdit->setChecked(true);
        return;
    }
    if (!down) {
        ReleaseEditMode();
        UpdateToolbar();
        DBGridEh2->viewport()->update();
        return;
    }
    // Edit mode leaves row selection: cells are edited one by one or set as a block.
    DBGridEh2->setBlockSelection(true);
    DBGridEh2->setGridReadOnly(false);
    UpdateToolbar();
    // the cursor goes to the first visible editable column, its editor open
    int col = -1;
    // Walks the columns as displayed and not as defined, because the user may have moved them. If
    // no visible column can be edited, col stays -1 and no editor is opened.
    for (int i : DBGridEh2->displayOrder())
        if (DBGridEh2->column(i).visible && !DBGridEh2->isColumnHidden(i) && DBGridEh2->isColumnEditable(i)) {
            col = i;
            break;
        }
    // With no current row recNo is negative, and the first row is used instead.
    const int row = qMax(0, ADOQuery2->recNo());
    if (!ADOQuery2->isEmpty() && col >= 0) {
        const QModelIndex idx = DBGridEh2->model()->index(row, col);
        DBGridEh2->setCurrentIndex(idx);
        DBGridEh2->setFocus();
        DBGridEh2->edit(idx);
    }
    DBGridEh2->viewport()->update();
}

// Returns true also when there is nothing to save, so callers can use it as a gate: false means an
// edit was refused and the calling action must stop. The open editor is committed before post();
// otherwise the text being typed would be missing from the saved row.
bool TXuZuForm::ToolButton5Click() {
    if (ADOQuery2->state() == Dataset::State::Browse) return true;
    CommitOpenEditor();
    const bool ok = ADOQuery2->post();
    DBGridEh2->viewport()->update();
    return ok;
}

void TXuZuForm::ToolButton9Click() {
    if (ADOQuery2->state() != Dataset::State::Browse) ADOQuery2->cancel();
    DBGridEh2->viewport()->update();
}

template <class Run>
RunResult TXuZuForm::WithProgress(const QString& label, const QString& cancelText, int total, Run run) {
    // The range ends at 1 or more, since a progress dialog with a range of 0 to 0 shows a busy bar
    // instead of progress. An empty cancel text leaves out the cancel button, which the renewal
    // makes use of.
    ProgressDialog progress(label, cancelText, 0, qMax(total, 1), this);
    progress.setWindowModality(Qt::WindowModal);
    // Runs of 1000 rows or more show the dialog at once; shorter ones wait half a second, so a
    // quick run does not flash a window.
    progress.setMinimumDuration(total >= 1000 ? 0 : 500);
    progress.setAutoClose(true);
    progress.setAutoReset(false);
    RunResult result = run([&](int done, int all) {
        // The dialog is drawn and its cancel button heard every 64 rows; the list itself is not
        // touched during the run and read again once after it.
        if (done % 64 == 0 || done == all) {
            if (progress.maximum() != all) progress.setMaximum(qMax(all, 1));
            progress.setValue(done);
            // Clicks reach the window only once the modal dialog shows (its 取消 among them), so
            // nothing starts a second run inside this one.
            QApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        }
        // The result tells the engine routine whether to go on: false once the user has cancelled.
        // A cancel click is heard only at an update, so up to 64 further rows may pass before it
        // takes effect.
        return !progress.wasCanceled();
    });
    progress.setValue(progress.maximum());
    return result;
}

// Tells the bulk calculation which rows to cover. Without a filter it is the condition the list
// was opened with; with one it is the codes of the rows still showing, so hidden rows are not
// computed.
EquipmentScope TXuZuForm::ListedScope() const {
    if (!ADOQuery2->filtered()) return m_listScope;
    QStringList codes;
    const int col = ADOQuery2->fieldIndex(kCode);
    codes.reserve(ADOQuery2->rowCount());
    for (int r = 0; r < ADOQuery2->rowCount(); ++r)
        codes << ADOQuery2->valueAt(r, col).toString();
    return EquipmentScope::ofCodes(codes);
}

QStringList TXuZuForm::CodesOf(const std::vector<Dataset::Bookmark>& rows) const {
    QStringList codes;
    const int col = ADOQuery2->fieldIndex(kCode);
    // A bookmark whose row is no longer in the list gives a negative row and is skipped, so the
    // result can be shorter than the input.
    for (Dataset::Bookmark b : rows)
        if (const int r = ADOQuery2->rowOfBookmark(b); r >= 0) codes << ADOQuery2->valueAt(r, col).toString();
    return codes;
}

// Brings the list back in line with the database after a bulk run. Row positions may shift, so
// callers remember the current equipment by its code before the run and pass it here; an empty
// code means there was no current row. Row selection is cleared, so anything that needs it must be
// collected beforehand.
void TXuZuForm::RereadRows(const QString& currentCode) {
    DBGridEh2->clearRowSelection();
    ADOQuery2->requery();
    if (!currentCode.isEmpty()) ADOQuery2->locate(kCode, currentCode);
    WidenForFooters();
    DBGridEh2->viewport()->update();
    ShowRowMessage();
}

void TXuZuForm::ToolButtonCalClick() {
    if (!m_allowed || !ADOQuery2->isOpen()) return;
    if (!ToolButton5Click()) return;
    const QString current = ADOQuery2->isEmpty() ? QString() : ADOQuery2->asString(kCode);
    const EquipmentScope scope = ListedScope();
    const QDate d = AccountingDate();
    // The routine reads the rows it computes under the write lock: values another workstation
    // saved since the list was read are computed, not overwritten.
    const RunResult r =
        WithProgress(QStringLiteral("正在计算..."), QStringLiteral("取消"), ADOQuery2->rowCount(),
                     [&](const RowProgress& p) { return ComputeAllRows(m_ctx.connection(), scope, d, p); });
    // Done before the result is examined, because a cancelled or failed run may already have
    // stored some rows and the list should show them.
    RereadRows(current);
    if (r.cancelled) {
        ShowInfo(QStringLiteral("计算已取消（已计算%1个设备）。").arg(r.done));
        return;
    }
    if (!r.complete) {
        ShowWarning(kSaveFailed + QStringLiteral("\"%1\"").arg(r.failedCode) + r.warning);
        return;
    }
    // Reached only after a complete run. After a cancel or a failure the flag keeps its value, and
    // that is how the renewal learns that the figures are still stale.
    m_needsComputing = false;
}

// Renews the selected equipment, or the current row when nothing is selected. The order is fixed:
// save the open edit, check the date, collect codes, compute if the date has changed, check the
// request, ask, then run. A failure at any step ends the renewal before RenewUnits is called.
void TXuZuForm::ToolButtonXuZuClick() {
    if (!m_allowed || !ADOQuery2->isOpen() || ADOQuery2->isEmpty()) return;
    if (!ToolButton5Click()) return;
    const QDate d = AccountingDate();
    if (const QString problem = BillableDateProblem(d, QDate::currentDate()); !problem.isEmpty()) {
        ShowWarning(problem);
        return;
    }
    // The scope as codes, taken before "计算" reads the list again.
    const std::vector<Dataset::Bookmark> selected = DBGridEh2->selectedBookmarks();
    QStringList codes = CodesOf(selected);
    const QString current = ADOQuery2->asString(kCode);
    // With no selection the codes hold just the current one, while selected.size() stays 0; the
    // question below gets both the current code and that 0 and can so word the two cases
    // differently.
    if (selected.empty()) codes = QStringList{current};
    if (m_needsComputing) {
        ToolButtonCalClick();
        // ToolButtonCalClick returns nothing, so the flag is tested again: still set means the
        // calculation was cancelled or failed and has already told the user why.
        if (m_needsComputing) return;
    }
    RenewalRequest request{EquipmentScope::ofCodes(codes), d, m_ctx.CurrentUser, m_ctx.ScopeLesseeCode};
    // Checked on the rows as stored now, before the question; the run checks again under the
    // write lock, and that check decides.
    const RenewalCheck check = CheckRenewal(m_ctx.connection(), request);
    if (!check.ok) {
        ShowWarning(check.warning);
        return;
    }
    if (!AskOkCancel(renewalQuestion(current, int(selected.size())))) return;
    const RunResult r =
        WithProgress(QStringLiteral("正在续租..."), QString(), int(codes.size()),
                     [&](const RowProgress& p) { return RenewUnits(m_ctx.connection(), request, p); });
    RereadRows(current);
    if (!r.complete) {
        ShowWarning(r.warning);
        return;
    }
    ShowInfo(renewalDoneText(r.done));
}

void TXuZuForm::Edit6Change(const QString& text) {
    ApplyQuickSearch(*ADOQuery2, text);
}

// Stored figures belong to the date they were computed for. Nothing is computed here; the work
// waits until the user presses 计算 or 续租.
void TXuZuForm::DateTimePickerHSChange(const QDate&) {
    m_needsComputing = true;
}

// Builds the message from independent tests, so several can apply at once: a row with a blank
// holder type and a start date gets both the first and the last text. An empty result means there
// is nothing to report or no row to judge.
QString TXuZuForm::getErrorSBmessage() const {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->asString(kCode).isEmpty()) return {};
    const QString holder = ADOQuery2->asString(QStringLiteral("所在单位"));
    const QString type = ADOQuery2->asString(QStringLiteral("单位类型"));
    const bool hasStart = !isBlankValue(ADOQuery2->value(QStringLiteral("起租日期")));
    QString text;
    if (holder.trimmed().isEmpty() || type.trimmed().isEmpty())
        text += QStringLiteral("设备所在单位不正确；");
    if (type == kLessee && !hasStart)
        text += QStringLiteral("设备在租赁单位，但没有起租日期，有待续租或返修回库；");
    if (type != kLessee && hasStart) text += QStringLiteral("设备不在租赁单位，但有起租日期；");
    return text;
}

void TXuZuForm::SplitClick() {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->recNo() < 0) return;
    if (!m_ctx.windows().split(m_ctx, *ADOQuery2, this)) return;
    // Splitting can change the rows of the list, so it is read again and the cursor is put back by
    // code. When the split window returns false, nothing is read again.
    const QString code = ADOQuery2->asString(kCode);
    ADOQuery2->requery();
    ADOQuery2->locate(kCode, code);
}

void TXuZuForm::LedgerClick(bool query) {
    if (!m_ctx.HasRight(query ? 17 : 9)) {
        ShowWarning(query ? QStringLiteral("抱歉，没有租金账目查询权！")
                          : QStringLiteral("抱歉，没有租金账目管理权！"));
        return;
    }
    // kind 1: the ledger window opens in normal window state, not maximized
    m_ctx.windows().open(query ? WindowId::LedgerQuery : WindowId::LedgerManage, m_ctx, WindowRequest{1, {}},
                         this);
}

QWidget* TXuZuForm::BuildSetupPanel(QWidget* parent) {
    PanelSetup = new QFrame(parent);
    PanelSetup->setObjectName(QStringLiteral("PanelSetup"));
    static_cast<QFrame*>(PanelSetup)->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(PanelSetup);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    auto button = [this](const char* name) {
        auto* b = new QToolButton(PanelSetup);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("确定"));
        b->setToolTip(QStringLiteral("多选后可以批量设置"));
        b->setEnabled(false);
        return b;
    };
    // A price or damage field keeps only text that reads as a number: anything else goes back to
    // the last text it accepted.
    auto numeric = [](QLineEdit* e) {
        QObject::connect(e, &QLineEdit::textChanged, e, [e](const QString& t) {
            if (t.trimmed().isEmpty() || Money::parse(t)) {
                // The last accepted text is kept as a property of the field itself. Before any
                // text is accepted the property is unset and reads as empty, so a wrong first
                // entry leaves an empty field.
                e->setProperty("accepted", t);
                return;
            }
            // Without the blocker, putting the old text back would emit textChanged and run this
            // handler again from inside itself.
            const QSignalBlocker b(e);
            e->setText(e->property("accepted").toString());
        });
    };
    SetupDate = new DateBox(PanelSetup);
    SetupDate->setObjectName(QStringLiteral("SetupDate"));
    SetupDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    SetupDate->showDate(QDate());
    SetupDate->setFixedWidth(120);
    SetupDateText = new QLineEdit(PanelSetup);
    SetupDateText->setObjectName(QStringLiteral("SetupDateText"));
    SetupDateText->setMaximumWidth(100);
    SetupPrice = new QLineEdit(PanelSetup);
    SetupPrice->setObjectName(QStringLiteral("SetupPrice"));
    numeric(SetupPrice);
    SetupDamage = new QLineEdit(PanelSetup);
    SetupDamage->setObjectName(QStringLiteral("SetupDamage"));
    numeric(SetupDamage);
    SetupNote = new QLineEdit(PanelSetup);
    SetupNote->setObjectName(QStringLiteral("SetupNote"));
    BtnSetDate = button("BtnSetDate");
    BtnSetPrice = button("BtnSetPrice");
    BtnSetDamage = button("BtnSetDamage");
    BtnSetNote = button("BtnSetNote");

    auto* dateBox = new QWidget(PanelSetup);
    auto* dateRow = new QHBoxLayout(dateBox);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->setSpacing(4);
    dateRow->addWidget(SetupDate);
    dateRow->addWidget(SetupDateText);
    dateRow->addStretch(1);
    // Two rows of two settings, each label, field and its "确定".
    const struct {
        const char* label;
        QWidget* field;
        QToolButton* button;
    } rows[] = {{"批量设置起租日期：", dateBox, BtnSetDate},
                {"批量设置本期租价：", SetupPrice, BtnSetPrice},
                {"批量设置损赔金额：", SetupDamage, BtnSetDamage},
                {"批量设置备注说明：", SetupNote, BtnSetNote}};
    for (int i = 0; i < 4; ++i) {
        // Each setting takes three grid columns, and the second of a row starts at column 4.
        // Settings 0 and 1 land in row 0 at columns 0 and 4, settings 2 and 3 in row 1 at the same
        // columns. Column 3 remains as the gap, and columns 1 and 5, which hold the fields, share
        // the spare width.
        const int r = i / 2, c = (i % 2) * 4;
        grid->addWidget(new QLabel(QString::fromUtf8(rows[i].label), PanelSetup), r, c);
        grid->addWidget(rows[i].field, r, c + 1);
        grid->addWidget(rows[i].button, r, c + 2);
    }
    grid->setColumnMinimumWidth(3, 24);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(5, 1);
    PanelSetup->hide();

    // The date picker only fills the text field next to it; BlockSetClick reads that text and not
    // the picker, so a date can also be typed or cleared there.
    connect(SetupDate, &DateBox::userChanged, this, [this](const QDate& d) {
        SetupDateText->setText(d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString());
    });
    const QStringList& cols = blockSettingColumns();
    // SetupButton looks up the button members, so this loop must come after the four buttons are
    // created. The column name is captured by value because the handler outlives the loop.
    for (const QString& column : cols)
        connect(SetupButton(column), &QToolButton::clicked, this,
                [this, column] { RunGuarded(kSaveFailed, [this, &column] { BlockSetClick(column); }); });
    return PanelSetup;
}

// The array is in the order of blockSettingColumns() and must stay so, as must the one in
// SetupButton; reordering one alone would send a value to the wrong column. A column without a
// batch setting gives null, which callers use as a test.
QLineEdit* TXuZuForm::SetupField(const QString& column) const {
    const int i = int(blockSettingColumns().indexOf(column));
    QLineEdit* const fields[] = {SetupDateText, SetupPrice, SetupDamage, SetupNote};
    return i < 0 ? nullptr : fields[i];
}

QToolButton* TXuZuForm::SetupButton(const QString& column) const {
    const int i = int(blockSettingColumns().indexOf(column));
    QToolButton* const buttons[] = {BtnSetDate, BtnSetPrice, BtnSetDamage, BtnSetNote};
    return i < 0 ? nullptr : buttons[i];
}

// Overwrites the batch fields with the values of the current row, including text the user has
// typed there. Code that still needs the typed text must read it before anything moves or re-reads
// the rows.
void TXuZuForm::SetupFieldsFollowRow() {
    if (!PanelSetup || !ADOQuery2->isOpen() || ADOQuery2->isEmpty() || ADOQuery2->recNo() < 0) return;
    const Value start = ADOQuery2->value(QStringLiteral("起租日期"));
    const QDate d = isBlankValue(start) ? QDate() : start.toDate();
    SetupDate->showDate(d);
    SetupDateText->setText(d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString());
    SetupPrice->setText(ADOQuery2->asString(QStringLiteral("本期租价")));
    SetupDamage->setText(ADOQuery2->asString(QStringLiteral("损赔金额")));
    SetupNote->setText(ADOQuery2->asString(QStringLiteral("损赔说明")));
}

// Returns the rows of a selected cell block, or nothing when the selection is not one. The column
// numbers are passed back in ascending order if the caller asks for them, and are left untouched
// when there is no block.
std::vector<Dataset::Bookmark> TXuZuForm::BlockRows(QList<int>* columns) const {
    std::vector<Dataset::Bookmark> rows;
    if (!DBGridEh2->blockSelection() || !ADOQuery2->isOpen()) return rows;
    const QModelIndexList cells = DBGridEh2->selectedCells();
    QSet<int> rowSet, colSet;
    for (const QModelIndex& i : cells) {
        rowSet.insert(i.row());
        colSet.insert(i.column());
    }
    // A block: every cell of a rectangle, more than one cell (a plain click selects one).
    if (cells.size() < 2 || qsizetype(rowSet.size()) * colSet.size() != cells.size()) return rows;
    const int top = *std::min_element(rowSet.begin(), rowSet.end());
    const int bottom = *std::max_element(rowSet.begin(), rowSet.end());
    // The count alone would accept rows 2 and 4 of one column, since 2 x 1 equals 2 cells. Here 4
    // - 2 + 1 is 3 and not 2, so a block with a gap between its rows is refused.
    if (bottom - top + 1 != rowSet.size()) return rows;
    for (int r = top; r <= bottom && r < ADOQuery2->rowCount(); ++r)
        rows.push_back(ADOQuery2->bookmarkAt(r));
    if (columns) {
        *columns = colSet.values();
        std::sort(columns->begin(), columns->end());
    }
    return rows;
}

bool TXuZuForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == DBGridEh2 && e->type() == QEvent::Resize && m_defaultWidths) {
        // Sharing out the width ignores what the footers need, so the widening has to come second.
        ApplyDefaultWidths(*DBGridEh2);
        WidenForFooters();
    }
    if (watched == DBGridEh2->horizontalHeader()->viewport() && e->type() == QEvent::MouseButtonPress)
        m_defaultWidths = false;
    if (watched == DBGridEh2->viewport() && e->type() == QEvent::MouseButtonRelease) {
        // A Ctrl+click picks rows, never a block of cells.
        m_ctrlPick = static_cast<QMouseEvent*>(e)->modifiers() & Qt::ControlModifier;
        // after the grid has taken the release and set its selection
        QMetaObject::invokeMethod(
            this, [this] { GridMouseUp(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, e);
}

// Decides whether the batch panel appears. All buttons are switched off first, then only those
// whose column lies in the block are switched on. A block over four columns, one of which has a
// setting, enables a single button; if none has one, the panel stays hidden.
void TXuZuForm::GridMouseUp() {
    for (const QString& column : blockSettingColumns())
        SetupButton(column)->setEnabled(false);
    bool show = false;
    QList<int> columns;
    if (m_allowed && !DBGridEh2->gridReadOnly() && !m_ctrlPick && !BlockRows(&columns).empty()) {
        for (int c : columns) {
            QToolButton* b = SetupButton(DBGridEh2->column(c).fieldName);
            if (!b) continue;
            b->setEnabled(true);
            show = true;
        }
    }
    if (show) SetupFieldsFollowRow();
    PanelSetup->setVisible(show);
}

void TXuZuForm::BlockSetClick(const QString& column) {
    if (!m_allowed || !ADOQuery2->isOpen() || ADOQuery2->isEmpty()) return;
    QLineEdit* field = SetupField(column);
    if (!field) return;
    // The text is taken before the question and the save, because saving or re-reading the row can
    // refill the field with the stored value.
    const QString text = field->text();
    if (!AskOkCancel(blockSettingQuestion(ADOQuery2->asString(kCode), column, text))) return;
    // a row being edited is saved first, with its own checks
    if (!ToolButton5Click()) return;
    const QString current = ADOQuery2->asString(kCode);
    // The block is read before RereadRows clears the selection. If no block is left, the setting
    // applies to the current row alone.
    QStringList codes = CodesOf(BlockRows());
    if (codes.isEmpty() && ADOQuery2->recNo() >= 0) codes << current;
    const QDate d = AccountingDate();
    const RunResult r = WithProgress(
        QStringLiteral("正在批量设置..."), QStringLiteral("取消"), int(codes.size()),
        [&](const RowProgress& p) { return SetBlockColumn(m_ctx.connection(), codes, column, text, d, p); });
    // the list as stored, on the row that was current
    RereadRows(current);
    // A run can end early in three ways with different messages: cancelled by the user, refused as
    // a whole with its own warning, or failed at one piece of equipment, which is then named.
    if (!r.complete) {
        // the fields followed the re-read row: the text typed stays for another try
        field->setText(text);
        if (r.cancelled)
            ShowInfo(QStringLiteral("批量设置已取消（已设置%1个设备）。").arg(r.done));
        else if (r.refused)
            ShowWarning(r.warning);
        else
            ShowWarning(kSaveFailed + QStringLiteral("\"%1\"").arg(r.failedCode) + r.warning);
    }
}

void TXuZuForm::ReportClick(bool print) {
    if (!ADOQuery2->isOpen()) return;
    // the report walks the rows: a row being edited is saved first
    if (!ToolButton5Click()) return;
    // The title joins the month of the accounting date and the selected category or unit: a March
    // date with 全部 selected gives a title ending in -03期租金核算表（全部）.
    RunRentReport(this, m_ctx, DBGridEh2, ADOQuery2,
                  AccountingDate().toString(QStringLiteral("yyyy-MM")) + QStringLiteral("期租金核算表（") +
                      m_selectionName + QStringLiteral("）"),
                  windowTitle() + QStringLiteral("租金核算表"), print);
    DBGridEh2->viewport()->update();
}

void TXuZuForm::ExportClick() {
    // An edit that cannot be saved stops the export before a file is chosen, so the sheet does not
    // contain values that were refused.
    if (!ToolButton5Click()) return;
    const QString name = AccountingDate().toString(QStringLiteral("yyyy-MM")) + QStringLiteral("期租金表（") +
                         m_selectionName + QStringLiteral("）.xls");
    const QString file = ChooseExportFile(this, name);
    if (file.isEmpty()) return;
    // every column: this list is exported without a column limit
    ExportGridToSpreadsheet(file, ADOQuery2, *DBGridEh2, 0);
    DBGridEh2->viewport()->update();
}

} // namespace zeph
