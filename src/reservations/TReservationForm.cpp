/*
 * Shows the bookings as a month calendar above a list and lets the user add, change, cancel or
 * hand them out through a modal editor. The windows only gather input and display results; the
 * booking rules are applied by the routines of Reservations.h, whose refusals arrive as exceptions
 * and are shown by guarded(). The editor reports a successful save through SavedId, and the window
 * then reads calendar and list again from the database through RefreshAll. Bookings are identified
 * between the two by the number in the list's first column, with 0 meaning none selected or, for
 * the editor, a new booking. Handing out runs in a fixed order: plan, baseline, movement window,
 * completion check.
 */
#include "reservations/TReservationForm.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/Dataset.h"
#include "gridtools/DateBox.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "movements/StockMovements.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zeph {

namespace {

// Runs a handler; an engine error is shown, never lost.
template <class F> void guarded(F&& f) {
    try {
        f();
    } catch (const ReservationRefused& e) {
        // ReservationRefused derives from std::runtime_error, so it has to be caught before
        // std::exception; otherwise this branch would never run and the text would come from
        // what().
        ShowWarning(e.text());
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

// Fills the box with the categories whose 父类号 is not 0, in 分类串 order, with 类别号 as item data. A
// non-empty firstItem goes on top with data 0, which callers read as no category chosen.
void fillCategories(Connection& c, QComboBox* box, const QString& firstItem) {
    box->clear();
    if (!firstItem.isEmpty()) box->addItem(firstItem, 0);
    Dataset q(c);
    q.setSql(QStringLiteral("select 类别号, 类名称 from 设备分类表 where 父类号<>0 order by 分类串"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        box->addItem(q.asString(QStringLiteral("类名称")), int(q.asInteger(QStringLiteral("类别号"))));
}

} // namespace

// Makes the one-line summary for the list: codes as they stand, counts with their category name. A
// booking of row A1 plus 3 of category 叉车 reads "A1、3 × 类别 叉车".
QString BookingContents(Connection& c, const Booking& b) {
    QStringList parts;
    for (const BookingLine& l : b.lines) {
        // Such rows were recorded at hand-out to satisfy a count line; listing them too would show
        // the same equipment twice.
        if (l.count == 0) continue; // rows handed out for a count
        if (!l.code.isEmpty()) {
            parts << l.code;
            continue;
        }
        const QString name = c.scalar(QStringLiteral("select 类名称 from 设备分类表 where 类别号=:k"),
                                      {{QStringLiteral("k"), l.category}})
                                 .toString();
        // A category that no longer has a name in 设备分类表 is shown by its number, so the line never
        // loses its subject.
        parts << QStringLiteral("%1 × 类别 %2")
                     .arg(l.count)
                     .arg(name.isEmpty() ? QString::number(l.category) : name);
    }
    return parts.join(QStringLiteral("、"));
}

// ---- the editor ----------------------------------------------------------------------------

TReservationEditForm::TReservationEditForm(AppContext& ctx, int id, QWidget* owner)
    : QDialog(owner), m_ctx(ctx), m_id(id) {
    setObjectName(QStringLiteral("ReservationEditForm"));
    setWindowTitle(id == 0 ? QStringLiteral("新建预订") : QStringLiteral("修改预订单%1").arg(id));
    auto* form = new QFormLayout;
    ComboLessee = new QComboBox(this);
    ComboLessee->setObjectName(QStringLiteral("ComboLessee"));
    DateFrom = new DateBox(this);
    DateFrom->setObjectName(QStringLiteral("DateFrom"));
    DateFrom->setSubject(QStringLiteral("开始日期"));
    DateTo = new DateBox(this);
    DateTo->setObjectName(QStringLiteral("DateTo"));
    DateTo->setSubject(QStringLiteral("结束日期"));
    ComboKind = new QComboBox(this);
    ComboKind->addItems({QStringLiteral("指定设备"), QStringLiteral("按类别数量")});
    EditCodes = new QLineEdit(this);
    EditCodes->setObjectName(QStringLiteral("EditCodes"));
    EditCodes->setPlaceholderText(QStringLiteral("设备编码，多个用空格或逗号分开"));
    ComboCategory = new QComboBox(this);
    SpinCount = new QSpinBox(this);
    SpinCount->setRange(0, 100000);
    SpinCount->setValue(1);
    EditNote = new QLineEdit(this);
    EditNote->setMaxLength(255);
    form->addRow(QStringLiteral("租赁单位："), ComboLessee);
    form->addRow(QStringLiteral("开始日期："), DateFrom);
    form->addRow(QStringLiteral("结束日期："), DateTo);
    form->addRow(QStringLiteral("预订方式："), ComboKind);
    form->addRow(QStringLiteral("设备编码："), EditCodes);
    form->addRow(QStringLiteral("设备类别："), ComboCategory);
    form->addRow(QStringLiteral("预订数量："), SpinCount);
    form->addRow(QStringLiteral("备注说明："), EditNote);
    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(460, 320);
    // OK goes to BtnOkClick and not straight to accept(), because the dialog may close only after
    // the booking has been stored.
    connect(BtnOk, &QPushButton::clicked, this, &TReservationEditForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected before the booking is loaded, so switching the kind during loading already updates
    // the enabled fields.
    connect(ComboKind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });

    guarded([&] {
        // Lessees the user may book for: his lessee scope.
        Dataset q(ctx.connection());
        q.setSql(QStringLiteral(
            "select 单位资料表.单位简称, 单位分类表.分类串 from 单位资料表 left join 单位分类表 on "
            "单位资料表.分类编号=单位分类表.类别号 where 单位资料表.单位类型=:t order by "
            "单位资料表.单位简称"));
        q.setParam(QStringLiteral("t"), kLessee);
        q.open();
        // The scope is tested here on each lessee's 分类串 and not in the query. The same scope
        // travels with the request, so the save can check it again.
        for (q.first(); !q.eof(); q.next())
            if (InScope(q.asString(QStringLiteral("分类串")), ctx.ScopeLesseeCode))
                ComboLessee->addItem(q.asString(QStringLiteral("单位简称")));
        fillCategories(ctx.connection(), ComboCategory, QString());
        // Both dates start as tomorrow, a one-day booking since both ends are included; an
        // existing booking overwrites them below.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        DateFrom->showDate(tomorrow);
        DateTo->showDate(tomorrow);
        // Leaves only the lambda, so KindChanged() after it still runs and sets the enabled fields
        // for a new booking.
        if (id == 0) return;
        const Booking b = LoadBooking(ctx.connection(), id);
        ComboLessee->setCurrentText(b.lessee);
        DateFrom->showDate(b.from);
        DateTo->showDate(b.to);
        EditNote->setText(b.note);
        QStringList codes;
        for (const BookingLine& l : b.lines) {
            // Rows with count 0 were handed out for a count and were never named by the user, so
            // they stay out of the code field.
            if (!l.code.isEmpty() && l.count > 0) codes << l.code;
            if (l.code.isEmpty()) {
                // Index 1 is the count mode that KindChanged and BtnOkClick test for; the order of
                // the two items in ComboKind must stay as it is.
                ComboKind->setCurrentIndex(1);
                ComboCategory->setCurrentIndex(ComboCategory->findData(l.category));
                SpinCount->setValue(l.count);
            }
        }
        // A space is one of the separators BtnOkClick splits on, so an unchanged field yields the
        // same codes again.
        EditCodes->setText(codes.join(QLatin1Char(' ')));
    });
    KindChanged();
}

// Only enables and disables. The fields of the other kind keep their contents, which does no harm
// because BtnOkClick reads just the chosen kind.
void TReservationEditForm::KindChanged() {
    const bool byCount = ComboKind->currentIndex() == 1;
    EditCodes->setEnabled(!byCount);
    ComboCategory->setEnabled(byCount);
    SpinCount->setEnabled(byCount);
}

void TReservationEditForm::BtnOkClick() {
    // Text typed into a date box must be committed before shownDate() is read. The first box that
    // cannot commit, start date first, shows its warning and the dialog stays open.
    for (DateBox* box : {DateFrom, DateTo})
        if (!box->commitTyped()) {
            box->warnTyped(true);
            return;
        }
    ReservationRequest req;
    req.id = m_id;
    req.lessee = ComboLessee->currentText();
    req.from = DateFrom->shownDate();
    req.to = DateTo->shownDate();
    if (ComboKind->currentIndex() == 0) {
        // Takes runs of blanks and of Western or Chinese commas, enumeration commas and semicolons
        // as one separator: "A1, A2；A3" gives A1, A2 and A3. Empty parts are dropped, so a blank
        // field gives an empty list; repeated codes are passed on as typed.
        static const QRegularExpression sep(QStringLiteral("[\\s,，、;；]+"));
        req.codes = EditCodes->text().split(sep, Qt::SkipEmptyParts);
    } else if (ComboCategory->currentIndex() >= 0) {
        // With no category selected the request carries neither codes nor counts, and it is left
        // to SaveReservation to decide on it.
        req.counts.push_back({ComboCategory->currentData().toInt(), SpinCount->value()});
    }
    req.note = EditNote->text();
    req.user = m_ctx.CurrentUser;
    req.lesseeScope = m_ctx.ScopeLesseeCode;
    guarded([&] {
        // A refusal or database error throws past accept(), so the dialog stays open with the
        // input intact and SavedId is not set; callers take a non-zero SavedId as proof of a save.
        SavedId = SaveReservation(m_ctx.connection(), req, QDate::currentDate());
        accept();
    });
}

// ---- the window ------------------------------------------------------------------------------

TReservationForm::TReservationForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : QDialog(owner), m_ctx(ctx), m_month(QDate::currentDate()) {
    setObjectName(QStringLiteral("ReservationForm"));
    setWindowTitle(QStringLiteral("设备预订"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(1280, 800);
    // The month is held as its first day. FillList uses it as the lower date limit, and stepping
    // by months from day 1 never shortens the day, as 31 January plus one month would.
    m_month = QDate(m_month.year(), m_month.month(), 1);

    auto* top = new QHBoxLayout;
    BtnPrev = new QPushButton(QStringLiteral("◀ 上月"), this);
    LabelMonth = new QLabel(this);
    QFont f = LabelMonth->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    LabelMonth->setFont(f);
    BtnNext = new QPushButton(QStringLiteral("下月 ▶"), this);
    ComboView = new QComboBox(this);
    ComboView->addItems({QStringLiteral("按设备"), QStringLiteral("按类别")});
    ComboCategory = new QComboBox(this);
    ComboCategory->setMinimumWidth(160);
    top->addWidget(BtnPrev);
    top->addWidget(LabelMonth);
    top->addWidget(BtnNext);
    top->addSpacing(20);
    top->addWidget(new QLabel(QStringLiteral("显示："), this));
    top->addWidget(ComboView);
    top->addWidget(new QLabel(QStringLiteral("设备类别："), this));
    top->addWidget(ComboCategory);
    top->addStretch(1);
    LabelLegend = new QLabel(this);
    LabelLegend->setText(QStringLiteral("<span style='background:%1'>&nbsp;预订&nbsp;</span> "
                                        "<span style='background:%2'>&nbsp;在租&nbsp;</span> "
                                        "<span style='background:%3'>&nbsp;冲突&nbsp;</span>")
                             .arg(DayColour(DayState::Booked).name(), DayColour(DayState::OnHire).name(),
                                  DayColour(DayState::Conflict).name()));
    top->addWidget(LabelLegend);

    Calendar = new QTableView(this);
    Calendar->setObjectName(QStringLiteral("Calendar"));
    CalendarData = new CalendarModel(this);
    Calendar->setModel(CalendarData);
    Calendar->verticalHeader()->setVisible(false);
    Calendar->verticalHeader()->setDefaultSectionSize(22);
    Calendar->horizontalHeader()->setMinimumSectionSize(24);
    Calendar->horizontalHeader()->setDefaultSectionSize(30);
    // The calendar is for display only; the booking that the buttons act on is the current row of
    // the list below.
    Calendar->setSelectionMode(QAbstractItemView::NoSelection);
    Calendar->setEditTriggers(QAbstractItemView::NoEditTriggers);

    ListBookings = new QTableWidget(this);
    ListBookings->setObjectName(QStringLiteral("ListBookings"));
    ListBookings->setColumnCount(9);
    // The headings must keep the order of the cells built in FillList, and the booking number must
    // stay in column 0, where CurrentId and BtnNewClick read it.
    ListBookings->setHorizontalHeaderLabels(
        {QStringLiteral("预订单号"), QStringLiteral("租赁单位"), QStringLiteral("开始日期"),
         QStringLiteral("结束日期"), QStringLiteral("预订内容"), QStringLiteral("状态"),
         QStringLiteral("提示"), QStringLiteral("备注说明"), QStringLiteral("操作用户")});
    ListBookings->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListBookings->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBookings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBookings->verticalHeader()->setVisible(false);
    ListBookings->verticalHeader()->setDefaultSectionSize(22);
    ListBookings->horizontalHeader()->setStretchLastSection(true);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Calendar);
    split->addWidget(ListBookings);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* buttons = new QHBoxLayout;
    BtnNew = new QPushButton(QStringLiteral("新建预订"), this);
    BtnEdit = new QPushButton(QStringLiteral("修改"), this);
    BtnCancelBooking = new QPushButton(QStringLiteral("取消预订"), this);
    BtnCheckout = new QPushButton(QStringLiteral("出库"), this);
    BtnClose = new QPushButton(QStringLiteral("关闭"), this);
    for (QPushButton* b : {BtnNew, BtnEdit, BtnCancelBooking, BtnCheckout})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(BtnPrev, &QPushButton::clicked, this, &TReservationForm::PrevMonthClick);
    connect(BtnNext, &QPushButton::clicked, this, &TReservationForm::NextMonthClick);
    connect(BtnNew, &QPushButton::clicked, this, &TReservationForm::BtnNewClick);
    connect(BtnEdit, &QPushButton::clicked, this, &TReservationForm::BtnEditClick);
    connect(BtnCancelBooking, &QPushButton::clicked, this, &TReservationForm::BtnCancelBookingClick);
    connect(BtnCheckout, &QPushButton::clicked, this, &TReservationForm::BtnCheckoutClick);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListBookings, &QTableWidget::cellDoubleClicked, this, [this] { BtnEditClick(); });

    guarded([&] {
        // The tables must exist before RefreshAll at the end of the constructor queries them.
        EnsureReservationTables(ctx.connection());
        fillCategories(ctx.connection(), ComboCategory, QStringLiteral("（只显示已预订的设备）"));
    });
    // Connected only after both boxes are filled, since adding the first item changes the current
    // index and would start a refresh on a half-built window. The single call below then does the
    // first load.
    connect(ComboView, &QComboBox::currentIndexChanged, this, [this] { RefreshAll(); });
    connect(ComboCategory, &QComboBox::currentIndexChanged, this, [this] { RefreshAll(); });
    RefreshAll();
}

// Returns 0 when no row is current or its first cell has no item yet. Callers must stop on 0:
// passed to the editor it would mean a new booking.
int TReservationForm::CurrentId() const {
    const int row = ListBookings->currentRow();
    if (row < 0 || !ListBookings->item(row, 0)) return 0;
    return ListBookings->item(row, 0)->text().toInt();
}

void TReservationForm::RefreshAll() {
    LabelMonth->setText(m_month.toString(QStringLiteral("yyyy年M月")));
    guarded([&] {
        // The view's index 1 selects the display by category. Category data 0, from the first
        // entry, stands for showing only booked equipment. If this throws, the list is not
        // refilled either.
        CalendarData->setMonth(BuildCalendar(m_ctx.connection(), m_month, ComboView->currentIndex() == 1,
                                             ComboCategory->currentData().toInt()));
        Calendar->setColumnWidth(0, 200);
        FillList();
    });
}

void TReservationForm::FillList() {
    // Must be read before the rows are cleared, as clearing them loses the current row.
    const int keep = CurrentId();
    Connection& c = m_ctx.connection();
    Dataset q(c);
    // Open bookings, and the others that touch the month shown or later.
    q.setSql(QStringLiteral("select 预订编号 from 设备预订表 where 预订状态=:open or 结束日期>=:first "
                            "order by 开始日期, 预订编号"));
    // With March shown, a handed-out or cancelled booking that ended on 10 March is listed and one
    // that ended on 28 February is not, while an open booking appears in whatever month is shown.
    q.setParam(QStringLiteral("open"), kReservationBooked);
    q.setParam(QStringLiteral("first"), DayText(m_month));
    q.open();
    ListBookings->setRowCount(0);
    ListBookings->setRowCount(q.rowCount());
    int row = 0, select = -1;
    for (q.first(); !q.eof(); q.next(), ++row) {
        // Each booking is loaded whole, lines included, because both the warning and the contents
        // column are worked out from its lines.
        const Booking b = LoadBooking(c, int(q.asInteger(QStringLiteral("预订编号"))));
        const QString warning = BookingWarning(c, b);
        const QStringList cells{QString::number(b.id),
                                b.lessee,
                                DayText(b.from),
                                DayText(b.to),
                                BookingContents(c, b),
                                b.state,
                                warning,
                                b.note,
                                b.user};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (!warning.isEmpty()) item->setForeground(QColor(0xc0, 0, 0));
            // Comes after the warning colour on purpose of order: a cancelled booking is grey even
            // when it also has a warning.
            if (b.state == kReservationCancelled) item->setForeground(QColor(0x88, 0x88, 0x88));
            ListBookings->setItem(row, col, item);
        }
        // The selection is restored by booking number, not by row, because a changed start date
        // can move the booking in the list. If it is no longer listed, nothing is selected.
        if (b.id == keep) select = row;
    }
    ListBookings->resizeColumnsToContents();
    if (select >= 0) ListBookings->setCurrentCell(select, 0);
}

void TReservationForm::PrevMonthClick() {
    m_month = m_month.addMonths(-1);
    RefreshAll();
}

void TReservationForm::NextMonthClick() {
    m_month = m_month.addMonths(1);
    RefreshAll();
}

void TReservationForm::BtnNewClick() {
    TReservationEditForm edit(m_ctx, 0, this);
    ExecModal(&edit);
    if (edit.SavedId == 0) return;
    RefreshAll();
    // RefreshAll restores the earlier selection, so the new booking is looked up and made current
    // afterwards. Being open, it is listed whichever month is shown.
    for (int r = 0; r < ListBookings->rowCount(); ++r)
        if (ListBookings->item(r, 0)->text().toInt() == edit.SavedId) ListBookings->setCurrentCell(r, 0);
}

// Also reached by double-click and for bookings of any state in the list; SaveReservation changes
// only open ones and refuses the rest.
void TReservationForm::BtnEditClick() {
    const int id = CurrentId();
    if (id == 0) return;
    TReservationEditForm edit(m_ctx, id, this);
    ExecModal(&edit);
    if (edit.SavedId != 0) RefreshAll();
}

void TReservationForm::BtnCancelBookingClick() {
    const int id = CurrentId();
    if (id == 0) return;
    if (!AskOkCancel(QStringLiteral("确定取消预订单%1吗？").arg(id))) return;
    guarded([&] { CancelReservation(m_ctx.connection(), id); });
    // Refreshes after a refusal as well, since a booking that is no longer open means the list
    // shown is out of date.
    RefreshAll();
}

void TReservationForm::BtnCheckoutClick() {
    const int id = CurrentId();
    if (id == 0) return;
    // Moving equipment out needs the rent-out right in its own right, apart from the right to
    // book.
    if (!m_ctx.HasRight(RightPosition(MenuItem::RentOut))) {
        ShowWarning(QStringLiteral("您没有租赁出库的权限！"));
        return;
    }
    if (!m_ctx.windows().has(WindowId::Movement)) return;
    guarded([&] {
        Connection& c = m_ctx.connection();
        // Throws when the booking is not open or does not start today, so nothing below runs and
        // guarded() shows the reason.
        const CheckoutPlan plan = PlanCheckout(c, id, QDate::currentDate());
        // Rows no longer free and counts not met are listed, and the user may go on with the rest.
        // Declining leaves only the lambda; the refresh at the end still runs.
        if (!plan.missing.isEmpty() &&
            !AskOkCancel(QStringLiteral("以下预订内容不能出库：\n%1\n\n是否继续出库其余设备？")
                             .arg(plan.missing.join(QLatin1Char('\n')))))
            return;
        // Has to be taken before the movement, as completion is judged by the increase. If the
        // lessee already has 2 rows of a category and the booking asks for 3, at least 5 must be
        // there afterwards.
        const CheckoutBaseline before = CheckoutBaselineOf(c, id);
        WindowRequest r;
        r.kind = int(MovementKind::RentOut);
        r.codes = plan.codes;
        r.unit = plan.lessee;
        // The completion check follows directly, so this call must return only once the movement
        // window has closed.
        m_ctx.windows().open(WindowId::Movement, m_ctx, r, this);
        // Judged from where the rows now stand, not from how the window was closed. If the user
        // cancelled or moved only part of the equipment, the booking stays open and the warning
        // says so.
        if (CompleteCheckout(c, id, before))
            ShowInfo(QStringLiteral("预订单%1已出库。").arg(id));
        else
            ShowWarning(
                QStringLiteral("预订的设备尚未全部租给%1，预订单%2仍为预订状态。").arg(plan.lessee).arg(id));
    });
    RefreshAll();
}

} // namespace zeph
