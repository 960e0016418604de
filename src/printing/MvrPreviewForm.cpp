/*
 * Builds a print job through the caller's drawing callback, shows it between two draggable margin
 * rulers and sends it to the printer. Scale, ruler and setup changes end in RenderPages, which
 * replaces m_job, hands it to the preview and records the pages again under the m_busy flag that
 * most handlers check first. Options and m_panelSize hold what the next render uses, and m_section
 * is the key under which both are stored. A caller sets OnDrawPages and then calls PreparePreview
 * before showing the window, because the first show restores the rotation only for an existing
 * job. Margins are written when the dialog ends, the other settings as soon as they change.
 */
#include "printing/MvrPreviewForm.h"

#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "printing/MvrPreview.h"
#include "printing/MvrPrinter.h"
#include "printing/PrintDialogs.h"
#include "printing/SystemPrinter.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zeph {

namespace {

// Indexed by the entry number of ComboBoxPerCent, so the order must match the percent texts added
// in buildUi: entry 4 reads 80% and gives 0.8. Entry 8 is the 100% default.
const double kPercents[] = {0.3, 0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 1, 1.25, 1.5, 2};
constexpr int kFitEntry = 12; // "按整宽" is entry 12, then the other four fit modes

// The index follows m_panelSize: left, top, right, bottom. It is not checked, so i must be 0 to 3.
// The array is static because a reference into it is returned.
const QString& panelKey(int i) {
    static const QString keys[4] = {PrintKey::PageLeft, PrintKey::PageTop, PrintKey::PageRight, PrintKey::PageBottom};
    return keys[i];
}

// Gives the slot of an edge in m_panelSize and panelKey. The Qt::Edge values are bit flags in
// another order, so they cannot serve as indexes themselves.
int edgeIndex(Qt::Edge e) {
    switch (e) {
    case Qt::LeftEdge: return 0;
    case Qt::TopEdge: return 1;
    case Qt::RightEdge: return 2;
    case Qt::BottomEdge: return 3;
    }
    // A value that is no single edge falls back to the left slot, which keeps array accesses in
    // range.
    return 0;
}

QString readyText() { return QStringLiteral("状态提示："); }
QString busyText() { return QStringLiteral("状态提示：正在处理数据......"); }

// A strip of the rulers: margin panels shaded, the span between them marked every 10 pixels.
class RulerStrip : public QFrame {
public:
    // The minimum of 1 pixel along the ruler lets a margin panel shrink to size 1, which stands
    // for a margin of 0.
    RulerStrip(Qt::Orientation o, bool margin, QWidget* parent) : QFrame(parent), m_o(o), m_margin(margin) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (o == Qt::Horizontal)
            setMinimumWidth(1);
        else
            setMinimumHeight(1);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        // The fill and the ticks come before QFrame::paintEvent, so that the sunken frame is drawn
        // over them and stays visible.
        p.fillRect(rect(), m_margin ? QColor(190, 190, 190) : QColor(250, 250, 240));
        if (!m_margin) {
            p.setPen(QColor(90, 90, 90));
            const bool h = m_o == Qt::Horizontal;
            const int len = h ? width() : height();
            const int thick = h ? height() : width();
            for (int v = 0; v < len; v += 10) {
                // Each fifth tick is long. On a strip 18 pixels thick the ticks at 0, 50 and 100
                // are 9 pixels long and those between are 4, measured from the edge next to the
                // page.
                const int t = v % 50 == 0 ? thick / 2 : thick / 4;
                if (h)
                    p.drawLine(v, thick - 1, v, thick - 1 - t);
                else
                    p.drawLine(thick - 1, v, thick - 1 - t, v);
            }
        }
        QFrame::paintEvent(e);
    }

private:
    Qt::Orientation m_o;
    bool m_margin;
};

QToolButton* toolButton(QWidget* parent, const QString& name, const QString& text, const QString& hint = {}) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(44);
    return b;
}

} // namespace

QString TmvrPreviewForm::DoubleSidePrompt() {
    // The line break of the message box; the two passes' order is shown on the second line.
    return QStringLiteral("双面打印提示:将打好一面的纸张正确翻页重装后,按确定继续...") + QLatin1Char('\n') +
           QStringLiteral("（输出顺序为[1、3、5...][2、4、6...]）");
}

// m_section has to be set before the options, panel sizes and menu switches are read, since it
// selects whose settings are loaded. Without an owner it stays empty.
TmvrPreviewForm::TmvrPreviewForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TmvrPreviewForm"));
    setWindowTitle(QStringLiteral("打印预览"));
    if (owner) {
        // Only the family is taken from the owner; size and weight stay those of the dialog.
        QFont f = font();
        f.setFamily(owner->font().family());
        setFont(f);
        m_section = owner->windowTitle();
    }
    Options = ReadPrintOptions(m_section);
    for (int i = 0; i < 4; ++i) {
        // 0 stands for no stored value, in which case the default of 20 pixels stays. A stored
        // size is also flagged as changed, so it is written again on closing.
        const int stored = ReadPanelSize(m_section, panelKey(i), 0);
        if (stored > 0) {
            m_panelSize[i] = stored;
            m_panelChanged[i] = true;
        }
    }
    buildUi();
    setWindowState(Qt::WindowMaximized);
}

TmvrPreviewForm::~TmvrPreviewForm() {
    // The preview is a child widget and is destroyed only after the members of this class, so it
    // outlives m_job. Detaching it first keeps it from holding a pointer to a destroyed job.
    m_preview->AttachJob(nullptr);
    m_job.reset();
}

// Creates the child widgets and connects them; nothing is rendered here. The layouts and Qt
// parents own the widgets, so the member pointers are not deleted by hand.
void TmvrPreviewForm::buildUi() {
    auto* bar = new QWidget(this);
    auto* tl = new QHBoxLayout(bar);
    tl->setContentsMargins(2, 2, 2, 2);
    tl->setSpacing(1);
    bbZoomH = toolButton(bar, QStringLiteral("bbZoomH"), QStringLiteral("适高"), QStringLiteral("自适应高度"));
    bbZoomNormal = toolButton(bar, QStringLiteral("bbZoomNormal"), QStringLiteral("正常"), QStringLiteral("正常100%显示"));
    bbZoomW = toolButton(bar, QStringLiteral("bbZoomW"), QStringLiteral("适宽"), QStringLiteral("自适应宽度"));
    bbZoomIn = toolButton(bar, QStringLiteral("bbZoomIn"), QStringLiteral("放大"));
    bbZoomOut = toolButton(bar, QStringLiteral("bbZoomOut"), QStringLiteral("缩小"));
    NFirst = toolButton(bar, QStringLiteral("NFirst"), QStringLiteral("首页"));
    NPRIOR = toolButton(bar, QStringLiteral("NPRIOR"), QStringLiteral("上页"));
    NNext = toolButton(bar, QStringLiteral("NNext"), QStringLiteral("下页"));
    NLast = toolButton(bar, QStringLiteral("NLast"), QStringLiteral("尾页"));
    ComboBoxPerCent = new QComboBox(bar);
    ComboBoxPerCent->setObjectName(QStringLiteral("ComboBoxPerCent"));
    ToolButtonSetup = toolButton(bar, QStringLiteral("ToolButtonSetup"), QStringLiteral("设置"), QStringLiteral("打印设置"));
    ToolButtonPrint = toolButton(bar, QStringLiteral("ToolButtonPrint"), QStringLiteral("打印"), QStringLiteral("开始打印"));
    ToolButtonClose = toolButton(bar, QStringLiteral("ToolButtonClose"), QStringLiteral("关闭"));
    ToolButtonRotate = toolButton(bar, QStringLiteral("ToolButtonRotate"), QString(), QStringLiteral("Rotate"));
    ToolButtonRotate->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ToolButtonRotate->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Shown only for a landscape job, see rotateVisible; there is no job yet.
    ToolButtonRotate->setVisible(false);
    for (QToolButton* b : {bbZoomH, bbZoomNormal, bbZoomW})
        b->setCheckable(true);
    bbZoomNormal->setChecked(true);

    // These entries must come first and in the order of kPercents, because the handlers turn the
    // entry number straight into an array index.
    for (const char* t : {"30%", "50%", "60%", "70%", "80%", "85%", "90%", "95%", "100%", "125%", "150%", "200%"})
        ComboBoxPerCent->addItem(QString::fromLatin1(t));
    ComboBoxPerCent->setCurrentIndex(8);
    // Entries 12 to 16 stand for PercentType 1 to 5 in this order. Inserting one elsewhere would
    // shift the stored meaning of PercentType.
    for (const char* t : {"按整宽", "按整高", "按整页", "整宽不变形", "整高不变形"})
        ComboBoxPerCent->addItem(QString::fromUtf8(t));
    ComboBoxPerCent->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    for (QWidget* w : std::initializer_list<QWidget*>{bbZoomH, bbZoomNormal, bbZoomW, bbZoomIn, bbZoomOut})
        tl->addWidget(w);
    tl->addSpacing(8);
    for (QWidget* w : std::initializer_list<QWidget*>{NFirst, NPRIOR, NNext, NLast})
        tl->addWidget(w);
    tl->addSpacing(8);
    tl->addWidget(ComboBoxPerCent);
    tl->addSpacing(8);
    for (QWidget* w : std::initializer_list<QWidget*>{ToolButtonSetup, ToolButtonPrint, ToolButtonClose, ToolButtonRotate})
        tl->addWidget(w);
    tl->addStretch();

    m_preview = new TmvrPreview(this);
    m_preview->setMinimumSize(50, 50);

    // Rulers: their outer panels are the content margins.
    m_topRuler = new QSplitter(Qt::Horizontal, this);
    m_leftRuler = new QSplitter(Qt::Vertical, this);
    m_topRuler->setFixedHeight(18);
    m_leftRuler->setFixedWidth(18);
    // Non-opaque resizing reports a move when the handle is released, so one drag rebuilds the
    // pages once instead of at each mouse step. Collapsing is off because a panel of size 0 would
    // break the minimum of 1.
    for (QSplitter* s : {m_topRuler, m_leftRuler}) {
        s->setChildrenCollapsible(false);
        s->setOpaqueResize(false);
        s->setHandleWidth(4);
    }
    m_panels[0] = new RulerStrip(Qt::Horizontal, true, m_topRuler);
    m_topRuler->addWidget(m_panels[0]);
    m_topRuler->addWidget(new RulerStrip(Qt::Horizontal, false, m_topRuler));
    m_panels[2] = new RulerStrip(Qt::Horizontal, true, m_topRuler);
    m_topRuler->addWidget(m_panels[2]);
    m_panels[1] = new RulerStrip(Qt::Vertical, true, m_leftRuler);
    m_leftRuler->addWidget(m_panels[1]);
    m_leftRuler->addWidget(new RulerStrip(Qt::Vertical, false, m_leftRuler));
    m_panels[3] = new RulerStrip(Qt::Vertical, true, m_leftRuler);
    m_leftRuler->addWidget(m_panels[3]);
    // Only the middle strip stretches, so resizing the window leaves the margin panels at their
    // pixel sizes.
    for (QSplitter* s : {m_topRuler, m_leftRuler}) {
        s->setStretchFactor(0, 0);
        s->setStretchFactor(1, 1);
        s->setStretchFactor(2, 0);
        // splitterMoved comes from dragging a handle and not from setSizes, so applyPanelSizes can
        // lay out the panels without starting a render.
        connect(s, &QSplitter::splitterMoved, this, [this, s] {
            const QList<int> sizes = s->sizes();
            const int a = s == m_topRuler ? 0 : 1, b = s == m_topRuler ? 2 : 3;
            bool moved = false;
            // Both outer panels are compared, as one handle can push the other. The pairs are
            // copies, so clamping v leaves the size list alone, and a drag that ends where it
            // began causes no rebuild.
            for (auto [i, v] : {std::pair{a, sizes.value(0)}, std::pair{b, sizes.value(2)}}) {
                v = std::max(1, v);
                if (v != m_panelSize[i]) {
                    m_panelSize[i] = v;
                    m_panelChanged[i] = true;
                    moved = true;
                }
            }
            if (moved)
                RulerMoved();
        });
    }

    // Fills the square where the rulers meet; its 18 pixels match their thickness, so both rulers
    // start level with the preview.
    auto* corner = new QFrame(this);
    corner->setFixedSize(18, 18);
    corner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    grid->addWidget(corner, 0, 0);
    grid->addWidget(m_topRuler, 0, 1);
    grid->addWidget(m_leftRuler, 1, 0);
    grid->addWidget(m_preview, 1, 1);

    auto* statusBar = new QWidget(this);
    auto* sl = new QHBoxLayout(statusBar);
    sl->setContentsMargins(1, 1, 1, 1);
    sl->setSpacing(2);
    // The widths are fixed, but RefreshStatus widens the second label when its text does not fit.
    const int widths[3] = {160, 210, 200};
    for (int i = 0; i < 3; ++i) {
        m_status[i] = new QLabel(statusBar);
        m_status[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_status[i]->setFixedWidth(widths[i]);
        sl->addWidget(m_status[i]);
    }
    sl->addStretch();
    m_status[0]->setText(readyText());

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(bar);
    v->addLayout(grid, 1);
    v->addWidget(statusBar);

    PopupMenu1 = new QMenu(this);
    MenuDoubleSide = PopupMenu1->addAction(QStringLiteral("每次按人工双面打印"));
    MenuCloseAfterPrint = PopupMenu1->addAction(QStringLiteral("每次打印后关闭本窗口"));
    MenuHideBoard = PopupMenu1->addAction(QStringLiteral("隐藏背景走纸板图案"));
    for (QAction* a : {MenuDoubleSide, MenuCloseAfterPrint, MenuHideBoard})
        a->setCheckable(true);
    // setChecked does not emit triggered, so loading the stored switches here, or setting them
    // again in the handlers, does not call the handlers.
    MenuDoubleSide->setChecked(ReadPrintSwitch(m_section, PrintKey::DoubleSide));
    MenuCloseAfterPrint->setChecked(ReadPrintSwitch(m_section, PrintKey::CloseAfterPrint));
    MenuHideBoard->setChecked(ReadPrintSwitch(m_section, PrintKey::HideBoard));
    connect(MenuDoubleSide, &QAction::triggered, this, &TmvrPreviewForm::DoubleSideClick);
    connect(MenuCloseAfterPrint, &QAction::triggered, this, &TmvrPreviewForm::CloseAfterPrintClick);
    connect(MenuHideBoard, &QAction::triggered, this, &TmvrPreviewForm::HideBoardClick);

    connect(bbZoomH, &QToolButton::clicked, this, &TmvrPreviewForm::bbZoomHClick);
    connect(bbZoomNormal, &QToolButton::clicked, this, &TmvrPreviewForm::bbZoomNormalClick);
    connect(bbZoomW, &QToolButton::clicked, this, &TmvrPreviewForm::bbZoomWClick);
    connect(bbZoomIn, &QToolButton::clicked, this, &TmvrPreviewForm::bbZoomInClick);
    connect(bbZoomOut, &QToolButton::clicked, this, &TmvrPreviewForm::bbZoomOutClick);
    connect(NFirst, &QToolButton::clicked, this, &TmvrPreviewForm::NFirstClick);
    connect(NPRIOR, &QToolButton::clicked, this, &TmvrPreviewForm::NPRIORClick);
    connect(NNext, &QToolButton::clicked, this, &TmvrPreviewForm::NNextClick);
    connect(NLast, &QToolButton::clicked, this, &TmvrPreviewForm::NLastClick);
    // activated is emitted for a choice made by the user, not for setCurrentIndex.
    // dispComboBoxPerCentIndex can therefore select an entry without rebuilding the pages.
    connect(ComboBoxPerCent, &QComboBox::activated, this, &TmvrPreviewForm::ComboBoxPerCentCloseUp);
    connect(ToolButtonSetup, &QToolButton::clicked, this, &TmvrPreviewForm::ToolButtonSetupClick);
    connect(ToolButtonPrint, &QToolButton::clicked, this, &TmvrPreviewForm::ToolButtonPrintClick);
    connect(ToolButtonClose, &QToolButton::clicked, this, &TmvrPreviewForm::ToolButtonCloseClick);
    connect(ToolButtonRotate, &QToolButton::clicked, this, &TmvrPreviewForm::ToolButtonRotateClick);

    // Keys and wheel events go to whichever widget has the focus or lies under the mouse, so the
    // filter is put on the preview and its inner widgets alike. The preview must have created
    // these widgets in its constructor, since they are used here at once.
    m_preview->installEventFilter(this);
    m_preview->viewport()->installEventFilter(this);
    for (QWidget* w : {m_preview->widget(), m_preview->PaperBox(), static_cast<QWidget*>(m_preview->PageImage())})
        w->installEventFilter(this);
    for (Qt::Edge e : {Qt::LeftEdge, Qt::TopEdge, Qt::RightEdge, Qt::BottomEdge})
        m_preview->MarginBoxAt(e)->installEventFilter(this);
}

void TmvrPreviewForm::setStatus(int panel, const QString& text) {
    if (panel >= 0 && panel < 3)
        m_status[panel]->setText(text);
}

QString TmvrPreviewForm::StatusText(int panel) const {
    return panel >= 0 && panel < 3 ? m_status[panel]->text() : QString();
}

int TmvrPreviewForm::PanelSize(Qt::Edge edge) const { return m_panelSize[edgeIndex(edge)]; }

// Changes and lays out the panel but does not render. The new margin reaches the pages at the next
// RenderPages, for instance through RulerMoved. Sizes below 1 become 1.
void TmvrPreviewForm::SetPanelSize(Qt::Edge edge, int size) {
    const int i = edgeIndex(edge);
    size = std::max(1, size);
    if (size != m_panelSize[i]) {
        m_panelSize[i] = size;
        m_panelChanged[i] = true;
    }
    applyPanelSizes();
}

// Makes the three sizes and two handles add up to the ruler length, because QSplitter would
// otherwise rescale them and alter the margins. With 600 pixels, margins of 20 and handles of 4,
// the middle gets 600 - 40 - 8 = 552.
void TmvrPreviewForm::applyPanelSizes() {
    auto apply = [](QSplitter* s, int a, int b) {
        // Before layout, or in a narrow window, the real length may be too short. The lower bound
        // keeps a positive middle part: margins of 20 give 50, which leaves 2.
        const int total = std::max(s->orientation() == Qt::Horizontal ? s->width() : s->height(), a + b + 10);
        s->setSizes({a, std::max(1, total - a - b - 2 * s->handleWidth()), b});
    };
    apply(m_topRuler, m_panelSize[0], m_panelSize[2]);
    apply(m_leftRuler, m_panelSize[1], m_panelSize[3]);
}

bool TmvrPreviewForm::rotateVisible() const { return m_job && m_job->Landscape(); }

// ---------------------------------------------------------------------------------------------

void TmvrPreviewForm::PreparePreview() {
    if (PrinterInstalled())
        RenderPages();
}

// Replaces the job and records its pages again from the current Options and margins. Returns false
// without a printer or when drawing fails; in the second case the new job stays attached.
bool TmvrPreviewForm::RenderPages() {
    setStatus(0, busyText());
    if (!PrinterInstalled())
        return false;
    auto job = std::make_unique<TMvrPrinter>(Options);
    // The order matters: the preview gets the new job first, then the swap leaves the old one in
    // the local pointer, and only then is it destroyed. Job() also returns the new job by the time
    // the callback runs.
    m_preview->AttachJob(job.get());
    m_job.swap(job);
    job.reset();
    SystemPrinter::instance().Printer().setDocName(Options.DocTitle);
    // If events are processed during drawing, the zoom, page, scale, setup, print, close and ruler
    // handlers return at once. A nested render from them would destroy the job being drawn on.
    m_busy = true;
    bool ok = true;
    QString error;
    try {
        m_job->BeginDoc();
        const QSize page = m_job->PageSize();
        if (OnDrawPages)
            OnDrawPages(*m_job, std::max(0, m_panelSize[0] - 1), std::max(0, m_panelSize[1] - 1),
                        std::max(0, m_panelSize[2] - 1), std::max(0, m_panelSize[3] - 1), page.width(), page.height());
    } catch (const std::exception& e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        ok = false;
    }
    // The pages recorded until a failure stay visible.
    try {
        // EndDoc runs after a failure too, so the job is closed in both cases. If it throws as
        // well, the earlier error text is kept, as that is the cause the user needs.
        m_job->EndDoc();
    } catch (const std::exception& e) {
        if (ok)
            error = QString::fromUtf8(e.what());
        ok = false;
    }
    m_busy = false;
    if (ok) {
        RefreshStatus();
        setStatus(0, readyText());
    } else {
        ShowWarning(QStringLiteral("生成打印页面出错：") + error);
    }
    return ok;
}

// Renders with the settings chosen in the dialog and prints that job. Without the dialog it uses
// the current Options and leaves the stored ones alone. False means no printer, a cancelled
// dialog, a lost printer, a failed render or a false result from Print.
bool TmvrPreviewForm::PrintDocument(bool withDialog) {
    if (!PrinterInstalled())
        return false;
    SystemPrinter& sp = SystemPrinter::instance();
    // These values stay unless the user chose a page range; ClampPrintRange receives them as they
    // are.
    int from = 1, to = 0;
    if (withDialog) {
        // The dialog needs a page count, so the pages are rendered first when no job exists yet.
        if (!m_job && !RenderPages())
            return false;
        PrintDialog dialog(this, m_job->PageCount);
        if (ExecModal(&dialog) != QDialog::Accepted)
            return false; // the printer object was not touched: nothing to restore
        // By name: the list may have changed while the dialog was open.
        if (dialog.PrinterName() != sp.PrinterName() && !sp.SelectPrinterNamed(dialog.PrinterName())) {
            ShowWarning(QStringLiteral("打印机“%1”已不存在，请重新选择打印机。").arg(dialog.PrinterName()));
            return false;
        }
        // Taken after the selection, since the index has to be that of the printer now in use.
        Options.PrinterIndex = sp.PrinterIndex();
        Options.Copies = dialog.Copies();
        PrintOptionValue(true, m_section, PrintKey::PrinterIndex, QString::number(Options.PrinterIndex));
        PrintOptionValue(true, m_section, PrintKey::Copies, QString::number(Options.Copies));
        // Also depends on the selection above: the output path matters only if the printer now
        // selected is the PDF one.
        if (sp.IsPdf())
            sp.SetPdfOutputPath(dialog.PdfPath());
        if (dialog.PageRangeChosen()) {
            from = dialog.FromPage();
            to = dialog.ToPage();
        }
    }
    // The printer may have changed, so the pages are recorded again. The range is clamped and set
    // afterwards because this replaces m_job and may change the page count: a range chosen from 10
    // pages may meet a job of 8.
    if (!RenderPages())
        return false;
    const PageRange range = ClampPrintRange(from, to, m_job->PageCount);
    m_job->FromPage = range.from;
    m_job->ToPage = range.to;
    return m_job->Print(MenuDoubleSide->isChecked(), DoubleSidePrompt());
}

// Lets the user change printer and paper, then stores the result and copies it into Options. It
// does not render; the caller does that when taken is set. Both flags stay false when busy,
// without a printer, on cancel or when applying fails.
TmvrPreviewForm::SetupResult TmvrPreviewForm::PrintSetup() {
    SetupResult r;
    if (m_busy || !PrinterInstalled())
        return r;
    TPrintOption before = Options;
    // The settings are read from the printer before and after the dialog, so the comparison below
    // does not depend on Options, which may differ from the printer's state.
    ReadPrinterSettings(before);
    PrintSetupDialog dialog(this);
    if (ExecModal(&dialog) != QDialog::Accepted)
        return r;
    if (!dialog.Apply()) {
        ShowWarning(QStringLiteral("打印机“%1”已不存在，请重新选择打印机。").arg(dialog.ComboPrinter->currentText()));
        return r;
    }
    TPrintOption after = before;
    ReadPrinterSettings(after);
    PrintOptionValue(true, m_section, PrintKey::PrinterIndex, QString::number(after.PrinterIndex));
    PrintOptionValue(true, m_section, PrintKey::Copies, QString::number(after.Copies));
    PrintOptionValue(true, m_section, PrintKey::PaperSize, QString::number(after.PaperSize));
    PrintOptionValue(true, m_section, PrintKey::Orient, QString::number(after.DevOrientation));
    // Copied field by field so that scale and the other members of Options keep their values.
    Options.PrinterIndex = after.PrinterIndex;
    Options.Copies = after.Copies;
    Options.Orientation = after.Orientation;
    Options.DevOrientation = after.DevOrientation;
    Options.PaperSize = after.PaperSize;
    r.taken = true;
    // Only paper size and device orientation count as a change. Choosing another printer with the
    // same paper, or more copies, gives taken without changed.
    r.changed = after.PaperSize != before.PaperSize || after.DevOrientation != before.DevOrientation;
    return r;
}

void TmvrPreviewForm::RefreshStatus() {
    if (!m_job)
        return;
    setStatus(0, readyText());
    const int page = m_preview->PageNumber();
    const int count = m_job->PageCount;
    QString text;
    if (count > 1)
        text = QStringLiteral("第%1页/共%2页  ").arg(page).arg(count);
    // The paper size is held in tenths of a millimetre, so 2100 shows as 210.0mm.
    text += QStringLiteral("纸张:") + QString::number(m_job->PaperWidth / 10.0, 'f', 1) + QStringLiteral("mm×") +
            QString::number(m_job->PaperHeight / 10.0, 'f', 1) + QStringLiteral("mm");
    setStatus(1, text);
    // The label only grows, so it does not jump while paging. From a width of 210, a text needing
    // 214 changes nothing, while one needing 230 sets 235.
    const int textWidth = m_status[1]->fontMetrics().horizontalAdvance(text) + 2 * m_status[1]->frameWidth();
    if (textWidth > m_status[1]->width() + 5)
        m_status[1]->setFixedWidth(textWidth + 5);
    setStatus(2, SystemPrinter::instance().PrinterName());
    // Enabled first and then restricted, so no state is left from the page before. On a single
    // page both conditions hold and the four buttons are off.
    for (QToolButton* b : {NFirst, NPRIOR, NNext, NLast})
        b->setEnabled(true);
    if (page <= 1) {
        NFirst->setEnabled(false);
        NPRIOR->setEnabled(false);
    }
    if (page >= count) {
        NNext->setEnabled(false);
        NLast->setEnabled(false);
    }
}

// The reverse of ComboBoxPerCentCloseUp: selects the entry that fits Options. PercentType 1
// selects entry 12 and 5 selects entry 16; other values are looked up by percentage.
void TmvrPreviewForm::dispComboBoxPerCentIndex() {
    if (Options.PercentType >= 1 && Options.PercentType <= 5) {
        ComboBoxPerCent->setCurrentIndex(kFitEntry + Options.PercentType - 1);
        return;
    }
    // Compared as text, because doubles that came through the settings need not equal the table
    // values exactly. Width and height must both match; otherwise 100% is selected while Options
    // keeps its values.
    const QString w = PercentText(Options.WidthPercent), h = PercentText(Options.HeightPercent);
    for (int i = 0; i < kFitEntry; ++i) {
        const QString v = PercentText(kPercents[i]);
        if (v == w && v == h) {
            ComboBoxPerCent->setCurrentIndex(i);
            return;
        }
    }
    ComboBoxPerCent->setCurrentIndex(8);
}

int TmvrPreviewForm::MeasurePrintableWidth() {
    if (!PrinterInstalled())
        return 0;
    // A temporary job is enough to read the width, so m_job and its recorded pages stay in place.
    TMvrPrinter probe(Options);
    return probe.PrintableWidthPx;
}

// ---------------------------------------------------------------------------------------------

void TmvrPreviewForm::updateZoomButtons() {
    const TZoomState s = m_preview->ZoomState();
    bbZoomH->setChecked(s == cZoomHeight);
    bbZoomNormal->setChecked(s == cZoom100);
    bbZoomW->setChecked(s == cZoomWidth);
}

void TmvrPreviewForm::bbZoomHClick() {
    if (m_busy)
        return;
    m_preview->SetZoomState(cZoomHeight);
    updateZoomButtons();
}

void TmvrPreviewForm::bbZoomNormalClick() {
    if (m_busy)
        return;
    m_preview->verticalScrollBar()->setValue(0);
    m_preview->SetZoomState(cZoom100);
    updateZoomButtons();
}

void TmvrPreviewForm::bbZoomWClick() {
    if (m_busy)
        return;
    m_preview->SetZoomState(cZoomWidth);
    updateZoomButtons();
}

void TmvrPreviewForm::bbZoomInClick() {
    if (m_busy)
        return;
    m_preview->ZoomIn();
    updateZoomButtons();
}

void TmvrPreviewForm::bbZoomOutClick() {
    if (m_busy)
        return;
    m_preview->ZoomOut();
    updateZoomButtons();
}

// The number is not limited here: Page Up on page 1 asks for page 0, as the keys do not look at
// the disabled buttons. The status is built from the page number the preview then reports.
void TmvrPreviewForm::goPage(int n) {
    if (m_busy)
        return;
    m_preview->SetPageNumber(n);
    RefreshStatus();
}

void TmvrPreviewForm::NFirstClick() { goPage(1); }
void TmvrPreviewForm::NPRIORClick() { goPage(m_preview->PageNumber() - 1); }
void TmvrPreviewForm::NNextClick() { goPage(m_preview->PageNumber() + 1); }
void TmvrPreviewForm::NLastClick() { goPage(m_job ? m_job->PageCount : 1); }

// For use after a render: the page count and orientation may have changed, so it returns to page 1
// and shows or hides the rotate button. RefreshStatus comes last because it reads the page number.
void TmvrPreviewForm::afterRebuild() {
    m_preview->SetPageNumber(1);
    ToolButtonRotate->setVisible(rotateVisible());
    RefreshStatus();
}

// Entry 4 sets both percentages to 0.8 with PercentType 0; entry 14 sets PercentType 3 and both
// percentages to 1. The choice is stored after the pages have been rebuilt.
void TmvrPreviewForm::ComboBoxPerCentCloseUp() {
    if (m_busy)
        return;
    const int i = ComboBoxPerCent->currentIndex();
    if (i >= 0 && i < kFitEntry) {
        Options.PercentType = 0;
        Options.WidthPercent = Options.HeightPercent = kPercents[i];
    } else if (i >= kFitEntry && i < kFitEntry + 5) {
        Options.PercentType = i - kFitEntry + 1;
        Options.WidthPercent = Options.HeightPercent = 1;
    } else {
        Options.PercentType = 0;
        Options.WidthPercent = Options.HeightPercent = 1;
    }
    PreparePreview();
    m_preview->SetPageNumber(1);
    RefreshStatus();
    // With the focus left on the combo box, the arrow keys would change the scale instead of
    // scrolling the page.
    m_preview->setFocus();
    PrintOptionValue(true, m_section, PrintKey::PercentType, QString::number(Options.PercentType));
    PrintOptionValue(true, m_section, PrintKey::WidthPercent, PercentText(Options.WidthPercent));
    PrintOptionValue(true, m_section, PrintKey::HeightPercent, PercentText(Options.HeightPercent));
}

void TmvrPreviewForm::ToolButtonSetupClick() {
    if (m_busy)
        return;
    const SetupResult r = PrintSetup();
    if (r.changed) {
        setStatus(0, busyText());
        setStatus(0, readyText());
    }
    if (r.taken) {
        PreparePreview();
        afterRebuild();
    }
}

void TmvrPreviewForm::ToolButtonPrintClick() {
    if (m_busy)
        return;
    // The window closes only after a print that reported success, so a cancelled or failed one
    // leaves it open for another try.
    if (PrintDocument(true) && MenuCloseAfterPrint->isChecked())
        ToolButtonCloseClick();
}

void TmvrPreviewForm::ToolButtonCloseClick() {
    if (m_busy)
        return;
    reject();
}

// The state is saved after toggling, so it is the new one. For a job that is not landscape, false
// is stored.
void TmvrPreviewForm::ToolButtonRotateClick() {
    m_preview->ToggleUpright();
    const bool upright = m_job && m_job->Landscape() && m_preview->Upright();
    WritePrintSwitch(m_section, PrintKey::RotateUpright, upright);
}

// Expects the new sizes in m_panelSize already. They are not stored here but in storeMargins when
// the dialog ends.
void TmvrPreviewForm::RulerMoved() {
    if (m_busy)
        return;
    PreparePreview();
    afterRebuild();
}

void TmvrPreviewForm::DoubleSideClick(bool on) {
    MenuDoubleSide->setChecked(on);
    WritePrintSwitch(m_section, PrintKey::DoubleSide, on);
}

void TmvrPreviewForm::CloseAfterPrintClick(bool on) {
    MenuCloseAfterPrint->setChecked(on);
    WritePrintSwitch(m_section, PrintKey::CloseAfterPrint, on);
}

void TmvrPreviewForm::HideBoardClick(bool on) {
    MenuHideBoard->setChecked(on);
    WritePrintSwitch(m_section, PrintKey::HideBoard, on);
    // The switch means hide while SetBoard takes show, hence the negation.
    m_preview->SetBoard(!on);
}

// Writes only panels that were loaded or changed, so an untouched default does not become a stored
// setting. The flag limits this to the first call.
void TmvrPreviewForm::storeMargins() {
    if (m_marginsStored)
        return;
    m_marginsStored = true;
    for (int i = 0; i < 4; ++i)
        if (m_panelChanged[i])
            PrintOptionValue(true, m_section, panelKey(i), QString::number(m_panelSize[i]));
}

// accept() and reject() both end here, and closing the window calls reject(), so this one place
// covers the ways of leaving the dialog.
void TmvrPreviewForm::done(int r) {
    storeMargins();
    QDialog::done(r);
}

void TmvrPreviewForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Done on each show, since the rulers have their real length only once the window is laid out.
    // The rest belongs to the first show only.
    applyPanelSizes();
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    dispComboBoxPerCentIndex();
    if (MenuHideBoard->isChecked())
        m_preview->SetBoard(false);
    ToolButtonRotate->setVisible(rotateVisible());
    // ToggleUpright flips the state, so it is called only when the stored state is upright and the
    // preview is not. Without a job rotateVisible is false and nothing is restored.
    if (rotateVisible() && ReadPrintSwitch(m_section, PrintKey::RotateUpright) && !m_preview->Upright())
        m_preview->ToggleUpright();
    RefreshStatus();
    m_preview->setFocus();
}

void TmvrPreviewForm::keyPressEvent(QKeyEvent* e) {
    QScrollBar* h = m_preview->horizontalScrollBar();
    QScrollBar* v = m_preview->verticalScrollBar();
    switch (e->key()) {
    // Escape goes through the close handler instead of QDialog, so it is ignored while pages are
    // being built.
    case Qt::Key_Escape: ToolButtonCloseClick(); break;
    case Qt::Key_PageUp: NPRIORClick(); break;
    case Qt::Key_PageDown: NNextClick(); break;
    case Qt::Key_Home: NFirstClick(); break;
    case Qt::Key_End: NLastClick(); break;
    case Qt::Key_Left: h->setValue(h->value() - 50); break;
    case Qt::Key_Right: h->setValue(h->value() + 50); break;
    case Qt::Key_Up: v->setValue(v->value() - 50); break;
    case Qt::Key_Down: v->setValue(v->value() + 50); break;
    // Other keys keep their QDialog behaviour, and acceptance is left to it.
    default: QDialog::keyPressEvent(e); return;
    }
    e->accept();
}

bool TmvrPreviewForm::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Escape:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        // Returning true keeps the scroll area or the focused child from acting on the same key a
        // second time.
        case Qt::Key_Down: keyPressEvent(k); return true;
        default: break;
        }
        break;
    }
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        // A fixed 30 pixels per event, whatever the size of the delta: 120 gives -30, towards the
        // top, and -120 gives 30. A purely horizontal movement has y 0 and does not scroll.
        const int step = w->angleDelta().y() < 0 ? 30 : w->angleDelta().y() > 0 ? -30 : 0;
        QScrollBar* bar = w->modifiers() & Qt::ControlModifier ? m_preview->horizontalScrollBar()
                                                               : m_preview->verticalScrollBar();
        bar->setValue(bar->value() + step);
        // Consumed, or the scroll area would add its own scrolling.
        return true;
    }
    case QEvent::MouseMove: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Over the paper, the page image or a margin box, the tooltip text is shown in the status
        // bar, elsewhere the ready text. The event is passed on, so the widgets still get their
        // mouse moves.
        if (qobject_cast<MarginBox*>(widget) || widget == m_preview->PaperBox() || widget == m_preview->PageImage())
            setStatus(0, widget->toolTip());
        else
            setStatus(0, readyText());
        break;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, e);
}

void TmvrPreviewForm::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->popup(e->globalPos()); }

} // namespace zeph
