// The booking window driven as a user does: a booking typed into the editor, a refusal that keeps
// the editor open, the calendar's colours, and a booking followed through 出库 to the lessee.
#include "ReservationFixture.h"
#include "support/Keys.h"

#include "gridtools/DataGrid.h"
#include "gridtools/DateBox.h"
#include "gridtools/Modal.h"
#include "movements/TInAndOutForm.h"
#include "reservations/TReservationForm.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace zeph;

namespace {

// A dialog opened by a click goes to the modal runner a test has installed, so the click returns
// only after the runner's lambda has worked the dialog and given its result. A test therefore sets
// the runner before the click and checks the outcome after it.
class ReservationWindowTest : public test::ReservationFixture {
protected:
    void SetUp() override {
        for (const char* code : {"E1", "E2", "E3"})
            addEquipment(QString::fromUtf8(code), QStringLiteral("北区仓库"));
        // The movement window has to be registered under its id: the 出库 test expects a
        // TInAndOutForm to reach its runner.
        ctx.windows().add<TInAndOutForm>(WindowId::Movement);
    }
    // The runner's lambdas hold references to locals of the test body. Clearing it here, also
    // after a failed ASSERT, keeps a later dialog from calling into variables that are gone.
    void TearDown() override { setModalRunner({}); }

    // Types into the editor as a user does and clicks 确定.
    static void typeBooking(TReservationEditForm* e, const QString& lessee, const QDate& from,
                            const QDate& to, const QString& codes) {
        e->show();
        e->ComboLessee->setFocus();
        test::typeKeys(e->ComboLessee, lessee);
        // The old content is selected first so that the digits replace it: 2031-03-05 is typed as
        // 20310305. Tab then leaves the box, so the entry is finished before 确定 is clicked.
        for (auto [box, date] : {std::pair{e->DateFrom, from}, std::pair{e->DateTo, to}}) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, date.toString(QStringLiteral("yyyyMMdd")));
            QTest::keyClick(box, Qt::Key_Tab);
        }
        QTest::keyClicks(e->EditCodes, codes);
        QTest::mouseClick(e->BtnOk, Qt::LeftButton);
    }
    // Finds the booking by its number in column 0 and clicks the middle of its cell in column 1.
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table itself. A booking that is not listed is a non-fatal failure: the test runs on with
    // whatever row was selected before.
    static void clickListRow(TReservationForm& f, int id) {
        for (int r = 0; r < f.ListBookings->rowCount(); ++r)
            if (f.ListBookings->item(r, 0)->text().toInt() == id) {
                const QRect rect = f.ListBookings->visualItemRect(f.ListBookings->item(r, 1));
                QTest::mouseClick(f.ListBookings->viewport(), Qt::LeftButton, {}, rect.center());
                return;
            }
        ADD_FAILURE() << "booking " << id << " not listed";
    }
    // The result points into the calendar's own month data, so it must be looked up again after
    // each refresh. It is null when the row has no line.
    static const CalendarLine* lineOf(const TReservationForm& f, const QString& code) {
        for (const CalendarLine& l : f.CalendarData->month().lines)
            if (l.code == code) return &l;
        return nullptr;
    }
};

} // namespace

// Takes one booking through its life in the window: typed in, in the way of a second one, in
// conflict after its row is scrapped, and cancelled. Each stage builds on what the one before it
// stored.
TEST_F(ReservationWindowTest, ABookingTypedIntoTheEditorIsStoredListedAndColoured) {
    TReservationForm f(ctx, {});
    f.show();
    // Days inside this month where possible, so the calendar shows them without paging.
    const QDate first = today().day() < today().daysInMonth() ? today().addDays(1) : today();
    // May fall into the next month: on the 30th of a 31-day month, first is the 31st and last the
    // 1st. The calendar checks below therefore look at first only.
    const QDate last = first.addDays(1);
    QStringList editorTitles;
    // Any other dialog is rejected at once, so an unexpected one cannot stall the test. The
    // editor's own result is handed back, as its buttons left it.
    setModalRunner([&](QDialog* d) {
        auto* e = qobject_cast<TReservationEditForm*>(d);
        if (!e) return int(QDialog::Rejected);
        editorTitles << e->windowTitle();
        typeBooking(e, QStringLiteral("西城路桥"), first, last, QStringLiteral("E1 E2"));
        return e->result();
    });
    QTest::mouseClick(f.BtnNew, Qt::LeftButton);
    // An accepted booking raises no message. The later check for exactly one text relies on this.
    ASSERT_EQ(prompter.texts(), QStringList()) << prompter.texts().join(u'\n').toStdString();
    ASSERT_EQ(bookings(), 1);
    const int id = int(db.conn().scalar(QStringLiteral("select 预订编号 from 设备预订表")).toInt());
    EXPECT_EQ(text(QStringLiteral("select 租赁单位 from 设备预订表")), QStringLiteral("西城路桥"));
    EXPECT_EQ(text(QStringLiteral("select 开始日期 from 设备预订表")), DayText(first));
    EXPECT_EQ(text(QStringLiteral("select 结束日期 from 设备预订表")), DayText(last));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备预订明细表 where 预订编号=:i"),
                    {{QStringLiteral("i"), id}}),
              2);
    ASSERT_EQ(f.ListBookings->rowCount(), 1);
    EXPECT_EQ(f.ListBookings->item(0, 4)->text(), QStringLiteral("E1、E2"));
    EXPECT_EQ(f.ListBookings->item(0, 5)->text(), kReservationBooked);

    const CalendarLine* e1 = lineOf(f, QStringLiteral("E1"));
    ASSERT_TRUE(e1);
    // days and texts count from 0, so the 15th is at index 14.
    EXPECT_EQ(e1->days[size_t(first.day() - 1)], DayState::Booked);
    EXPECT_EQ(e1->texts[size_t(first.day() - 1)], QString::number(id));
    // The day before the booking must stay free. The guard keeps the index from going below 0.
    if (first.day() > 1) {
        EXPECT_EQ(e1->days[size_t(first.day() - 2)], DayState::Free);
    }

    // The same rows again: refused with the row and days named, the editor stays open, nothing saved.
    bool stayedOpen = false;
    // E3 is free and E2 is not, so the refusal has to name E2 although it comes second. The comma
    // as separator is tried here, the blank was used above.
    setModalRunner([&](QDialog* d) {
        auto* e = qobject_cast<TReservationEditForm*>(d);
        if (!e) return int(QDialog::Rejected);
        typeBooking(e, QStringLiteral("华东建设"), last, last, QStringLiteral("E3,E2"));
        // Read before 取消 is clicked, because that click closes the editor.
        stayedOpen = e->isVisible() && e->result() != QDialog::Accepted;
        QTest::mouseClick(e->BtnCancel, Qt::LeftButton);
        return e->result();
    });
    QTest::mouseClick(f.BtnNew, Qt::LeftButton);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(prompter.texts().size(), 1);
    // Only one day is named: the request covers last alone, and that is the whole overlap with
    // first to last.
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("设备“E2”在%1已被预订").arg(DayText(last))))
        << prompter.last().toStdString();
    EXPECT_EQ(bookings(), 1);

    // A row scrapped since: the booking stays listed, with a warning, and its day turns red.
    db.conn().execute(QStringLiteral("update 设备资料表 set 所在单位='报废库' where 设备编码='E1'"));
    // The row was changed by SQL behind the window's back, so the window must read its data again.
    f.RefreshAll();
    ASSERT_EQ(f.ListBookings->rowCount(), 1);
    EXPECT_EQ(f.ListBookings->item(0, 6)->text(), QStringLiteral("设备“E1”已报废"));
    e1 = lineOf(f, QStringLiteral("E1"));
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->days[size_t(first.day() - 1)], DayState::Conflict);
    // In the model the column equals the day number, one more than the index into days.
    EXPECT_EQ(f.CalendarData->data(f.CalendarData->index(0, first.day()), Qt::BackgroundRole).value<QColor>(),
              DayColour(DayState::Conflict));

    // Cancelled through the window (clicked row, 取消预订, OK).
    clickListRow(f, id);
    QTest::mouseClick(f.BtnCancelBooking, Qt::LeftButton);
    EXPECT_EQ(stateOf(id), kReservationCancelled);
    // Only the first runner records titles, hence a single entry after two editors.
    EXPECT_EQ(editorTitles, QStringList{QStringLiteral("新建预订")});
}

// A booking from today followed through 出库: the movement window opens on the booked rows and the
// lessee, its execute button moves them, and the booking is handed out.
TEST_F(ReservationWindowTest, ABookingFollowedTo出库EndsWithTheRowsAtTheLessee) {
    // Starts today, since 出库 is refused on other days. E2 is left out to show that an unbooked row
    // stays where it is.
    int id = 0;
    ASSERT_EQ(
        book(booking(QStringLiteral("西城路桥"), 0, 5, {QStringLiteral("E1"), QStringLiteral("E3")}), &id),
        QString());
    TReservationForm f(ctx, {});
    f.show();
    QString target;
    int selected = 0;
    // FormShow is called by hand before the window is read. Lessee and selection are noted before
    // the click, so they show what the window proposed and not what the move left behind.
    setModalRunner([&](QDialog* d) {
        auto* m = qobject_cast<TInAndOutForm*>(d);
        if (!m) return int(QDialog::Rejected);
        m->FormShow();
        target = m->ADOQuery3->asString(QStringLiteral("单位简称"));
        selected = int(m->DBGridEh2->selectedBookmarks().size());
        QTest::mouseClick(m->BtnOk, Qt::LeftButton);
        return int(QDialog::Accepted);
    });
    clickListRow(f, id);
    QTest::mouseClick(f.BtnCheckout, Qt::LeftButton);
    EXPECT_EQ(target, QStringLiteral("西城路桥"));
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(holderOf(QStringLiteral("E1")), QStringLiteral("西城路桥"));
    EXPECT_EQ(holderOf(QStringLiteral("E3")), QStringLiteral("西城路桥"));
    EXPECT_EQ(holderOf(QStringLiteral("E2")), QStringLiteral("北区仓库"));
    EXPECT_EQ(column(QStringLiteral("E1"), QStringLiteral("起租日期")), DayText(today()));
    EXPECT_EQ(stateOf(id), kReservationOut);
    EXPECT_EQ(prompter.last(), QStringLiteral("预订单%1已出库。").arg(id));
    // Read without a RefreshAll, so the window must have updated its list itself.
    EXPECT_EQ(f.ListBookings->item(0, 5)->text(), kReservationOut);

    // A booking not starting today cannot go out.
    int later = 0;
    ASSERT_EQ(book(booking(QStringLiteral("西城路桥"), 2, 3, {QStringLiteral("E2")}), &later), QString());
    // This booking was stored directly, not through the window, so the list does not show it until
    // it is refreshed.
    f.RefreshAll();
    clickListRow(f, later);
    QTest::mouseClick(f.BtnCheckout, Qt::LeftButton);
    EXPECT_TRUE(prompter.last().contains(QStringLiteral("只能在当天出库"))) << prompter.last().toStdString();
    EXPECT_EQ(stateOf(later), kReservationBooked);
}
