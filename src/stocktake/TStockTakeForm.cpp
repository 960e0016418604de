/*
 * Runs the stock-take window around one optional StockTake, m_take, which holds the scans while
 * three list models mirror its rows for the grids. Start and open both end in display(), which
 * replaces m_take and refills the models. After that each Enter in the scan box goes through
 * eventFilter to ScanEntered, which passes the text to the stock-take and applies the answer to
 * the models. The counts above the lists come from the models and the button states from m_take,
 * so both are refreshed after a change. Unsaved scans are guarded by mayDrop(), asked before
 * m_take is replaced and before the window closes.
 */
#include "stocktake/TStockTakeForm.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/Dataset.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/SpreadsheetExport.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "stocktake/StockTakeListModel.h"
#include "stocktake/StockTakeReport.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace zeph {

namespace {

const QString kCaption = QStringLiteral("设备盘点");
using Col = StockTakeListModel::Column;

// Colours of the answers: green for a piece where it belongs, orange for one held elsewhere,
// red for an unknown code, blue for a code scanned before.
QString answerStyle(ScanKind kind) {
    // Set ahead of the switch so that a kind without a case of its own still yields a valid style
    // sheet.
    const char* back = "#2e7d32";
    switch (kind) {
    case ScanKind::Expected:
        back = "#2e7d32";
        break;
    case ScanKind::Elsewhere:
        back = "#ef6c00";
        break;
    case ScanKind::Unknown:
    case ScanKind::Missing:
        back = "#c62828";
        break;
    case ScanKind::Repeated:
        back = "#1565c0";
        break;
    }
    return QStringLiteral("QLabel { background: %1; color: white; padding: 6px; }").arg(QLatin1String(back));
}

// A short beep for a piece in place; a piece out of place or an unknown code beeps three times,
// a repeated code twice, so the clerk hears a problem without looking up.
void beeps(ScanKind kind) {
    const int n = kind == ScanKind::Expected ? 1 : kind == ScanKind::Repeated ? 2 : 3;
    QApplication::beep();
    // The first beep is immediate and the others are timed, so the call returns at once and the
    // next scan is not held up. With n = 3 they come 150 ms and 300 ms later; with n = 1 the loop
    // does not run.
    for (int i = 1; i < n; ++i)
        QTimer::singleShot(150 * i, qApp, [] { QApplication::beep(); });
}

// Common setup of the three read-only lists. Click focus keeps them out of the Tab order, and the
// parent owns the view, so nobody deletes it by hand.
QTableView* makeGrid(QWidget* parent, StockTakeListModel* model, const QString& name) {
    auto* v = new QTableView(parent);
    v->setObjectName(name);
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setFocusPolicy(Qt::ClickFocus);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setDefaultSectionSize(22);
    v->horizontalHeader()->setStretchLastSection(true);
    v->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    v->horizontalHeader()->setDefaultSectionSize(110);
    return v;
}

} // namespace

// One hook shared by all windows of the process, created with beeps() on first use. It is returned
// by reference, so an assignment stays in force until another one replaces it; an empty function
// silences the window, because showAnswer tests it before the call.
std::function<void(ScanKind)>& TStockTakeForm::SoundHook() {
    static std::function<void(ScanKind)> hook = beeps;
    return hook;
}

// The request is not used. build() has to come first, since the load below fills combo boxes that
// it creates.
TStockTakeForm::TStockTakeForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : QDialog(owner), m_ctx(ctx) {
    setObjectName(QStringLiteral("TStockTakeForm"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(1180, 720);
    build();
    RunGuarded(QStringLiteral("读取数据出错："), [this] {
        // The "is null" part is needed because in SQL a null type compared with <> is not true,
        // and units without a type would drop out. Such a unit reads as an empty type here and
        // lands in the last group.
        Dataset units(m_ctx.connection());
        // Yards first, then lessees, then the other holders; deleted units hold nothing to count.
        units.setSql(QStringLiteral(
            "select 单位简称,单位类型 from 单位资料表 where 单位类型<>'已经删除' or 单位类型 is null "
            "order by 单位类型 desc,单位简称"));
        units.open();
        // Sorting by the type's text does not give the wanted order of groups, so the rows are
        // dealt into three lists and joined. Each list keeps the query's order, so yards and
        // lessees stay sorted by name.
        QStringList yards, lessees, rest;
        for (int r = 0; r < units.rowCount(); ++r) {
            const QString name = units.valueAt(r, 0).toString();
            const QString type = units.valueAt(r, 1).toString();
            (type == QStringLiteral("内部仓库")   ? yards
             : type == QStringLiteral("租赁单位") ? lessees
                                                  : rest)
                << name;
        }
        ComboUnit->addItems(yards + lessees + rest);
        // Filling an empty combo box selects its first item. Clearing the index and the text makes
        // the clerk choose a unit, and BtnStartClick then warns on an empty box instead of
        // counting whichever unit came first.
        ComboUnit->setCurrentIndex(-1);
        ComboUnit->setEditText(QString());
        RefreshSaved();
    });
    updateButtons();
    updateCounts();
}

TStockTakeForm::~TStockTakeForm() = default;

// Creates the widgets, layouts and connections; called once, from the constructor. The models are
// made before the grids because makeGrid attaches them.
void TStockTakeForm::build() {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("盘点单位："), this));
    ComboUnit = new QComboBox(this);
    ComboUnit->setObjectName(QStringLiteral("ComboUnit"));
    ComboUnit->setEditable(true);
    ComboUnit->setInsertPolicy(QComboBox::NoInsert);
    ComboUnit->setMinimumWidth(200);
    top->addWidget(ComboUnit);
    BtnStart = new QPushButton(QStringLiteral("开始盘点"), this);
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    top->addWidget(BtnStart);
    top->addSpacing(24);
    top->addWidget(new QLabel(QStringLiteral("已保存的盘点："), this));
    ComboSaved = new QComboBox(this);
    ComboSaved->setObjectName(QStringLiteral("ComboSaved"));
    ComboSaved->setMinimumWidth(320);
    top->addWidget(ComboSaved);
    BtnOpen = new QPushButton(QStringLiteral("打开继续"), this);
    BtnOpen->setObjectName(QStringLiteral("BtnOpen"));
    top->addWidget(BtnOpen);
    top->addStretch(1);

    auto* scanRow = new QHBoxLayout;
    auto* scanLabel = new QLabel(QStringLiteral("扫描设备编码："), this);
    QFont big = font();
    big.setPointSize(big.pointSize() + 5);
    scanLabel->setFont(big);
    scanRow->addWidget(scanLabel);
    EditScan = new QLineEdit(this);
    EditScan->setObjectName(QStringLiteral("EditScan"));
    EditScan->setFont(big);
    EditScan->setMinimumWidth(280);
    EditScan->setPlaceholderText(QStringLiteral("扫描枪扫描或输入编码后按回车"));
    // Lets eventFilter see the box's keys before the box and the dialog act on them.
    EditScan->installEventFilter(this);
    scanRow->addWidget(EditScan);
    LabelAnswer = new QLabel(this);
    LabelAnswer->setObjectName(QStringLiteral("LabelAnswer"));
    LabelAnswer->setFont(big);
    LabelAnswer->setMinimumWidth(420);
    scanRow->addWidget(LabelAnswer, 1);

    ModelRight = new StockTakeListModel({Col::Code, Col::Name, Col::Spec, Col::ScanTime}, this);
    ModelMissing = new StockTakeListModel({Col::Code, Col::Name, Col::Spec}, this);
    ModelOthers = new StockTakeListModel({Col::Code, Col::Kind, Col::Holder, Col::Name, Col::Note}, this);
    GridRight = makeGrid(this, ModelRight, QStringLiteral("GridRight"));
    GridMissing = makeGrid(this, ModelMissing, QStringLiteral("GridMissing"));
    GridOthers = makeGrid(this, ModelOthers, QStringLiteral("GridOthers"));
    LabelRight = new QLabel(this);
    LabelMissing = new QLabel(this);
    LabelOthers = new QLabel(this);
    auto* lists = new QGridLayout;
    lists->addWidget(LabelRight, 0, 0);
    lists->addWidget(LabelMissing, 0, 1);
    lists->addWidget(LabelOthers, 0, 2);
    lists->addWidget(GridRight, 1, 0);
    lists->addWidget(GridMissing, 1, 1);
    lists->addWidget(GridOthers, 1, 2);
    lists->setColumnStretch(0, 4);
    lists->setColumnStretch(1, 3);
    lists->setColumnStretch(2, 4);

    auto* buttons = new QHBoxLayout;
    // Adds a button to the bottom row in the order of the calls. Auto-default is switched off
    // because a dialog otherwise lets Enter press such a button, and a scanner sends Enter after a
    // code.
    const auto button = [this, buttons](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    BtnSave = button(QStringLiteral("保存"), "BtnSave");
    BtnFinish = button(QStringLiteral("完成盘点"), "BtnFinish");
    BtnPrint = button(QStringLiteral("打印"), "BtnPrint");
    BtnExport = button(QStringLiteral("导出"), "BtnExport");
    BtnTransfer = button(QStringLiteral("转库处理..."), "BtnTransfer");
    buttons->addStretch(1);
    BtnBack = button(QStringLiteral("返回"), "BtnBack");
    // These two are not made by the helper above, so they need the same setting here.
    BtnStart->setAutoDefault(false);
    BtnOpen->setAutoDefault(false);

    auto* status = new QStatusBar(this);
    StatusUser = new QLabel(QStringLiteral("操作员：") + m_ctx.CurrentUser, status);
    StatusUser->setFixedWidth(150);
    StatusCounts = new QLabel(status);
    status->addWidget(StatusUser);
    status->addWidget(StatusCounts, 1);
    status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 2);
    layout->addLayout(top);
    layout->addLayout(scanRow);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    layout->addWidget(status);

    // The clicks run the handlers inside RunGuarded, each with its own heading for the error text.
    // A handler called directly runs without that wrapper, so an exception it does not catch
    // reaches the caller.
    connect(BtnStart, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("开始盘点失败："), [this] { BtnStartClick(); }); });
    connect(BtnOpen, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("打开盘点失败："), [this] { BtnOpenClick(); }); });
    connect(BtnSave, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("保存失败："), [this] { BtnSaveClick(); }); });
    connect(BtnFinish, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("保存失败："), [this] { BtnFinishClick(); }); });
    connect(BtnPrint, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("打印失败："), [this] { BtnPrintClick(); }); });
    connect(BtnExport, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("导出失败："), [this] { BtnExportClick(); }); });
    connect(BtnTransfer, &QPushButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("打开转库窗口失败："), [this] { BtnTransferClick(); }); });
    connect(BtnBack, &QPushButton::clicked, this, [this] { reject(); });
}

// Returning true consumes the key. Key_Return is the main Enter key and Key_Enter the one on the
// number pad, so both submit the code.
bool TStockTakeForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == EditScan && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunGuarded(QStringLiteral("扫描失败："), [this] { ScanEntered(); });
            return true; // never the window's default button
        }
        // A scanner that ends its codes with a tab keeps the focus in the box.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return true;
    }
    return QDialog::eventFilter(watched, e);
}

// Rebuilds the list from the database. The id travels as item data, which BtnOpenClick reads back,
// so the visible text can change freely. Refilling loses the earlier selection. The four texts go
// into a single arg() call, so a percent sign followed by a digit in a unit or user name is not
// taken for a placeholder.
void TStockTakeForm::RefreshSaved() {
    ComboSaved->clear();
    for (const StockTakeHead& h : ListStockTakes(m_ctx.connection()))
        ComboSaved->addItem(QStringLiteral("%1  %2  %3  %4  %5")
                                .arg(h.id)
                                .arg(h.unit, h.date.toString(QStringLiteral("yyyy-MM-dd")), h.user, h.state),
                            h.id);
}

bool TStockTakeForm::mayDrop() {
    if (!m_take || !m_take->modified()) return true;
    return AskOkCancel(QStringLiteral("本次盘点的扫描结果尚未保存，确定放弃吗？"));
}

// The unit may be typed as well as chosen. It is checked before mayDrop(), so the clerk is not
// asked to give up scans for a start that cannot happen. If Begin throws, display() is not reached
// and the current stock-take stays on screen.
void TStockTakeForm::BtnStartClick() {
    const QString unit = ComboUnit->currentText().trimmed();
    if (unit.isEmpty()) {
        ShowWarning(QStringLiteral("请选择盘点单位！"));
        return;
    }
    if (!mayDrop()) return;
    try {
        display(StockTake::Begin(m_ctx.connection(), unit, m_ctx.CurrentUser));
    } catch (const StockTakeError& e) {
        ShowWarning(e.text());
    }
}

// Follows the same order as BtnStartClick: check the choice, ask about unsaved scans, then load. A
// failed Open leaves the current stock-take in place.
void TStockTakeForm::BtnOpenClick() {
    if (ComboSaved->currentIndex() < 0) {
        ShowWarning(QStringLiteral("请选择已保存的盘点！"));
        return;
    }
    if (!mayDrop()) return;
    try {
        display(StockTake::Open(m_ctx.connection(), ComboSaved->currentData().toInt()));
    } catch (const StockTakeError& e) {
        ShowWarning(e.text());
    }
}

// Takes over the stock-take and redraws everything from it. m_take is set first because the rest
// reads it, and the models are filled before updateCounts, which counts their rows. The previous
// answer is wiped so that it is not read as belonging to the new stock-take.
void TStockTakeForm::display(StockTake take) {
    m_take = std::move(take);
    ModelRight->setRows(m_take->right());
    ModelMissing->setRows(m_take->missing());
    ModelOthers->setRows(m_take->others());
    ComboUnit->setEditText(m_take->unit());
    LabelAnswer->clear();
    LabelAnswer->setStyleSheet(QString());
    if (m_take->finished()) LabelAnswer->setText(QStringLiteral("该盘点已完成，只能查看、打印和导出。"));
    updateButtons();
    updateCounts();
    EditScan->clear();
    // Works only after updateButtons has enabled the box, as a disabled widget does not take the
    // focus.
    EditScan->setFocus();
}

void TStockTakeForm::ScanEntered() {
    const QString typed = EditScan->text();
    // Emptied before any check, so the next scan starts in a blank box even when this one is
    // turned down.
    EditScan->clear();
    if (!m_take) {
        if (!typed.trimmed().isEmpty()) ShowWarning(QStringLiteral("请先选择盘点单位并开始盘点！"));
        return;
    }
    // The box is disabled for a finished stock-take, but this method is public and can be called
    // directly, so the state is checked here too.
    if (m_take->finished()) {
        ShowWarning(QStringLiteral("该盘点已完成，不能继续扫描。"));
        return;
    }
    const ScanAnswer a = m_take->scan(m_ctx.connection(), typed);
    if (a.text.isEmpty()) return; // an Enter alone
    // Repeats in the models what the scan found, without reloading the lists. An expected piece
    // moves across: with 3 scanned and 12 missing, the lists then show 4 and 11. A repeated code
    // changes no list and only shows its answer.
    switch (a.kind) {
    case ScanKind::Expected:
        ModelRight->append(a.row);
        ModelMissing->removeCode(a.row.code);
        GridRight->scrollToBottom();
        break;
    case ScanKind::Elsewhere:
    case ScanKind::Unknown:
        ModelOthers->append(a.row);
        GridOthers->scrollToBottom();
        break;
    default:
        break;
    }
    showAnswer(a);
    updateCounts();
    // The first piece found elsewhere can make the transfer button available.
    updateButtons();
}

void TStockTakeForm::showAnswer(const ScanAnswer& a) {
    LabelAnswer->setStyleSheet(answerStyle(a.kind));
    LabelAnswer->setText(a.text);
    if (SoundHook()) SoundHook()(a.kind);
}

// Call after the models have changed, since the three headings count their rows. An id above 0
// marks a stock-take that has been saved; otherwise the status line says it is unsaved.
void TStockTakeForm::updateCounts() {
    const int right = ModelRight->rowCount(), missing = ModelMissing->rowCount(),
              others = ModelOthers->rowCount();
    LabelRight->setText(QStringLiteral("已扫描·在册（%1）").arg(right));
    LabelMissing->setText(QStringLiteral("应有未扫·缺失（%1）").arg(missing));
    LabelOthers->setText(QStringLiteral("在其他单位或未登记（%1）").arg(others));
    StatusCounts->setText(m_take ? StockTakeSummary(*m_take) +
                                       (m_take->id() > 0 ? QStringLiteral("　盘点编号：%1").arg(m_take->id())
                                                         : QStringLiteral("　（未保存）"))
                                 : QStringLiteral("请选择盘点单位，开始盘点或打开已保存的盘点。"));
}

// Scanning, saving and finishing need a stock-take that is still open, while printing, export and
// transfer also work on a finished one. The test of "have" comes first in each condition, so an
// empty m_take is not dereferenced.
void TStockTakeForm::updateButtons() {
    const bool have = bool(m_take);
    const bool open = have && !m_take->finished();
    EditScan->setEnabled(open);
    BtnSave->setEnabled(open);
    BtnFinish->setEnabled(open);
    BtnPrint->setEnabled(have);
    BtnExport->setEnabled(have);
    BtnTransfer->setEnabled(have && !m_take->elsewhereCodes().isEmpty());
}

void TStockTakeForm::BtnSaveClick() {
    if (!m_take) return;
    try {
        m_take->save(m_ctx.connection());
    } catch (const StockTakeError& e) {
        ShowWarning(e.text());
        return;
    }
    // The list is reloaded so that the saved stock-take can be picked in it, and updateCounts puts
    // its number in the status line.
    RefreshSaved();
    updateCounts();
    ShowInfo(QStringLiteral("盘点已保存（编号%1）。").arg(m_take->id()));
}

// Saves like BtnSaveClick but passes true to save(), after a confirmation. On a StockTakeError the
// buttons are left as they were; on success updateButtons reads finished() again.
void TStockTakeForm::BtnFinishClick() {
    if (!m_take) return;
    if (!AskOkCancel(QStringLiteral("完成后不能再继续扫描，确定完成本次盘点吗？"))) return;
    try {
        m_take->save(m_ctx.connection(), true);
    } catch (const StockTakeError& e) {
        ShowWarning(e.text());
        return;
    }
    RefreshSaved();
    updateButtons();
    updateCounts();
    ShowInfo(QStringLiteral("盘点已完成并保存（编号%1）。").arg(m_take->id()));
}

void TStockTakeForm::BtnPrintClick() {
    if (!m_take) return;
    if (!PrinterInstalled()) {
        ShowWarning(QStringLiteral("请在操作系统安装打印机(且开启系统打印服务)！"));
        return;
    }
    const TableDocument doc = StockTakeDocument(*m_take);
    TmvrPreviewForm form(this);
    form.Options.DocTitle = doc.Title;
    // The handler keeps its own copy of the document, so drawing does not depend on this local or
    // on m_take. The form lives on the stack until ExecModal returns.
    form.OnDrawPages = [doc](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
        DrawTableDocument(p, doc, l, t, r, b, w, h);
    };
    form.PreparePreview();
    ExecModal(&form);
}

void TStockTakeForm::BtnExportClick() {
    if (!m_take) return;
    const QString file = ChooseExportFile(this, QStringLiteral("设备盘点表（%1）.xls").arg(m_take->unit()));
    // No file name means there is nothing to write, so the method ends without a message.
    if (file.isEmpty()) return;
    const ExportResult r = ExportStockTake(*m_take, file);
    if (r.ok())
        ShowInfo(r.message.isEmpty() ? QStringLiteral("导出成功：") + r.fileName : r.message);
    else
        ShowWarning(r.message);
}

// Moves nothing itself: it hands the codes to the transfer window. The checks run from codes to
// right to registered window, and the question comes last, so the clerk is asked only when the
// window can be opened.
void TStockTakeForm::BtnTransferClick() {
    if (!m_take) return;
    const QStringList codes = m_take->elsewhereCodes();
    if (codes.isEmpty()) return;
    if (!m_ctx.HasRight(RightPosition(MenuItem::Transfer))) {
        ShowWarning(QStringLiteral("抱歉，没有设备转库权！"));
        return;
    }
    if (!m_ctx.windows().has(WindowId::Movement)) return;
    if (!AskOkCancel(
            QStringLiteral("有%1台设备登记在其他单位。盘点不会移动设备，是否打开“设备转库”窗口处理这些设备？")
                .arg(codes.size())))
        return;
    m_ctx.windows().open(WindowId::Movement, m_ctx, WindowRequest{5, {}, codes}, this);
}

// The back button, Esc and the title bar's close button all arrive here, so this one check covers
// each way of closing the dialog by hand.
void TStockTakeForm::reject() {
    if (!mayDrop()) return;
    QDialog::reject();
}

} // namespace zeph
