// The availability rules of bookings, the refusals of bad input, and the run from a booking to the
// rows at the lessee.
#include "ReservationFixture.h"

#include "data/Startup.h"

using namespace zeph;

namespace {

class ReservationRulesTest : public test::ReservationFixture {
protected:
    void SetUp() override {
        for (const char* code : {"E1", "E2", "E3"})
            addEquipment(QString::fromUtf8(code), QStringLiteral("北区仓库"));
        addEquipment(QStringLiteral("R1"), QStringLiteral("江城机修")); // 返修
        addEquipment(QStringLiteral("L1"), QStringLiteral("西城路桥"),
                     day(-20).toString(Qt::ISODate)); // on hire
        addEquipment(QStringLiteral("S1"), QStringLiteral("报废库"));
        addEquipment(QStringLiteral("C1"), QStringLiteral("甲方仓库"));
        addPump(QStringLiteral("P1"), QStringLiteral("南区仓库"));
    }
};

} // namespace

// Each case: bookings already stored (lessee, days from today, rows or a count of category 2), then
// the booking asked for, and the refusal it gets (a part of its text) or none.
TEST_F(ReservationRulesTest, AvailabilityRulesAsATableOfCases) {
    struct Existing {
        int from, to;
        QStringList codes;
        int count = 0;
        bool cancelled = false;
    };
    const struct {
        const char* name;
        std::vector<Existing> before;
        int from, to;
        QStringList codes;
        int count;
        const char* refusal; // empty: accepted
    } cases[] = {
        {"a free row", {}, 1, 3, {"E1"}, 0, ""},
        {"the same day out and in", {{5, 10, {"E1"}}}, 10, 12, {"E1"}, 0, "已被预订（预订单"},
        {"the day after the other's end", {{5, 10, {"E1"}}}, 11, 12, {"E1"}, 0, ""},
        {"ending the day before the other's start", {{5, 10, {"E1"}}}, 1, 4, {"E1"}, 0, ""},
        {"inside the other", {{5, 10, {"E1"}}}, 6, 7, {"E1"}, 0, "已被预订"},
        {"around the other", {{5, 10, {"E1"}}}, 1, 20, {"E1"}, 0, "已被预订"},
        {"a cancelled booking holds nothing", {{5, 10, {"E1"}, 0, true}}, 5, 10, {"E1"}, 0, ""},
        {"a row in repair (返修)", {}, 1, 3, {"R1"}, 0, "在维修单位江城机修"},
        {"a row on hire with no booked return", {}, 1, 3, {"L1"}, 0, "没有预订的归还日期"},
        {"a scrapped row", {}, 1, 3, {"S1"}, 0, "已报废"},
        {"a row at a customer's store", {}, 1, 3, {"C1"}, 0, "甲方仓库"},
        {"an unknown row", {}, 1, 3, {"NOPE"}, 0, "不存在"},
        {"a row named twice", {}, 1, 3, {"E1", "e1"}, 0, "重复"},
        // category 2 has three rows in a warehouse: E1, E2, E3
        {"a count the free rows meet", {}, 1, 3, {}, 3, ""},
        {"a count one short", {}, 1, 3, {}, 4, "缺1件"},
        {"a count beside a named row", {{2, 2, {"E1"}}}, 1, 3, {}, 3, "缺1件"},
        {"a count beside a named row on other days", {{4, 6, {"E1"}}}, 1, 3, {}, 3, ""},
        {"a count beside another count", {{3, 8, {}, 2}}, 1, 3, {}, 2, "缺1件"},
        {"a named row against a full count", {{1, 5, {}, 3}}, 4, 6, {"E2"}, 0, "已按数量预订满"},
        {"a named row after a full count", {{1, 5, {}, 3}}, 6, 7, {"E2"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.conn().execute(QStringLiteral("delete from 设备预订表"));
        db.conn().execute(QStringLiteral("delete from 设备预订明细表"));
        for (const Existing& e : c.before) {
            int id = 0;
            std::vector<std::pair<int, int>> counts;
            if (e.count) counts.push_back({2, e.count});
            ASSERT_EQ(book(booking(QStringLiteral("华东建设"), e.from, e.to, e.codes, counts), &id),
                      QString());
            if (e.cancelled) CancelReservation(db.conn(), id);
        }
        const int stored = bookings();
        std::vector<std::pair<int, int>> counts;
        if (c.count) counts.push_back({2, c.count});
        const QString refusal = book(booking(QStringLiteral("西城路桥"), c.from, c.to, c.codes, counts));
        const QString expected = QString::fromUtf8(c.refusal);
        if (expected.isEmpty()) {
            EXPECT_EQ(refusal, QString());
            EXPECT_EQ(bookings(), stored + 1);
        } else {
            EXPECT_TRUE(refusal.contains(expected)) << refusal.toStdString();
            EXPECT_EQ(bookings(), stored);
        }
    }
}

// A refusal names the rows and the days concerned.
TEST_F(ReservationRulesTest, ARefusalNamesTheRowTheDaysAndTheOtherBooking) {
    int first = 0;
    ASSERT_EQ(book(booking(QStringLiteral("华东建设"), 5, 10, {QStringLiteral("E1")}), &first), QString());
    const QString r =
        book(booking(QStringLiteral("西城路桥"), 8, 12, {QStringLiteral("E2"), QStringLiteral("E1")}));
    const auto d = [](int n) { return day(n).toString(Qt::ISODate); };
    EXPECT_EQ(r, QStringLiteral("设备“E1”在%1至%2已被预订（预订单%3，华东建设，%4至%2）！")
                     .arg(d(8), d(10), QString::number(first), d(5)));
    const QString pumps = book(booking(QStringLiteral("西城路桥"), 1, 2, {}, {{3, 1}}));
    EXPECT_EQ(pumps, QString());
    const QString more = book(booking(QStringLiteral("华东建设"), 2, 3, {}, {{3, 1}}));
    EXPECT_EQ(
        more,
        QStringLiteral("类别“水泵”在%1可预订的设备不够：预订1件，缺1件。").arg(day(2).toString(Qt::ISODate)));
}

// Bad input is refused with a clear text and nothing is saved.
TEST_F(ReservationRulesTest, BadInputIsRefusedAndNothingSaved) {
    const struct {
        const char* name;
        ReservationRequest req;
        const char* refusal;
    } cases[] = {
        {"from after to", booking(QStringLiteral("华东建设"), 5, 4, {QStringLiteral("E1")}), "晚于结束日期"},
        {"a from-date in the past", booking(QStringLiteral("华东建设"), -1, 4, {QStringLiteral("E1")}),
         "已经过去"},
        {"a unit that is no lessee", booking(QStringLiteral("北区仓库"), 1, 4, {QStringLiteral("E1")}),
         "不是租赁单位"},
        {"an unknown unit", booking(QStringLiteral("无此单位"), 1, 4, {QStringLiteral("E1")}), "不存在"},
        {"a count of zero", booking(QStringLiteral("华东建设"), 1, 4, {}, {{2, 0}}), "必须大于0"},
        {"a count over the fleet", booking(QStringLiteral("华东建设"), 1, 4, {}, {{2, 8}}),
         "超过类别“发电设备”的设备总数7"},
        {"an unknown category", booking(QStringLiteral("华东建设"), 1, 4, {}, {{99, 1}}), "不存在"},
        {"nothing booked", booking(QStringLiteral("华东建设"), 1, 4, {}), "请选择"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString r = book(c.req);
        EXPECT_TRUE(r.contains(QString::fromUtf8(c.refusal))) << r.toStdString();
        EXPECT_EQ(bookings(), 0);
    }
    // A lessee outside the user's scope (城东客户 only).
    ReservationRequest r = booking(QStringLiteral("西城路桥"), 1, 4, {QStringLiteral("E1")});
    r.lesseeScope = QStringLiteral("7");
    EXPECT_TRUE(book(r).contains(QStringLiteral("不在您的操作权限范围内")));
    EXPECT_EQ(bookings(), 0);
}

// A change is checked like a new booking, without its own old days in the way; a cancelled or
// handed-out booking cannot change.
TEST_F(ReservationRulesTest, ChangeAndCancel) {
    int id = 0;
    ASSERT_EQ(book(booking(QStringLiteral("华东建设"), 5, 10, {QStringLiteral("E1")}), &id), QString());
    ReservationRequest longer =
        booking(QStringLiteral("华东建设"), 5, 14, {QStringLiteral("E1"), QStringLiteral("E2")});
    longer.id = id;
    EXPECT_EQ(book(longer), QString());
    EXPECT_EQ(bookings(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备预订明细表 where 预订编号=:i"),
                    {{QStringLiteral("i"), id}}),
              2);
    EXPECT_EQ(text(QStringLiteral("select 结束日期 from 设备预订表")), day(14).toString(Qt::ISODate));
    EXPECT_TRUE(book(booking(QStringLiteral("西城路桥"), 14, 15, {QStringLiteral("E2")}))
                    .contains(QStringLiteral("已被预订")));
    CancelReservation(db.conn(), id);
    EXPECT_EQ(stateOf(id), kReservationCancelled);
    EXPECT_EQ(book(longer), QStringLiteral("预订单%1已取消，不能修改！").arg(id));
    EXPECT_THROW(CancelReservation(db.conn(), id), ReservationRefused);
    EXPECT_EQ(book(booking(QStringLiteral("西城路桥"), 14, 15, {QStringLiteral("E2")})), QString());
}

// 出库 on the start day: the plan names the booked rows and free rows for a count; once the rows
// are at the lessee the booking is handed out, and its rows count as back the day after its end.
TEST_F(ReservationRulesTest, CheckoutHandsTheBookingOutAndItsRowsComeBackAfterItsEnd) {
    int id = 0;
    ASSERT_EQ(book(booking(QStringLiteral("西城路桥"), 0, 8, {QStringLiteral("E1")}, {{3, 1}}), &id),
              QString());
    int later = 0;
    ASSERT_EQ(book(booking(QStringLiteral("华东建设"), 1, 3, {QStringLiteral("E3")}), &later), QString());
    EXPECT_THROW(PlanCheckout(db.conn(), later, today()), ReservationRefused); // not its start day

    const CheckoutPlan plan = PlanCheckout(db.conn(), id, today());
    EXPECT_EQ(plan.lessee, QStringLiteral("西城路桥"));
    EXPECT_EQ(plan.codes, (QStringList{QStringLiteral("E1"), QStringLiteral("P1")}));
    EXPECT_TRUE(plan.missing.isEmpty());

    const CheckoutBaseline before = CheckoutBaselineOf(db.conn(), id);
    MoveRequest out = request(0, plan.lessee, {QStringLiteral("E1")}, today().toString(Qt::ISODate));
    out.stamp = QDateTime::currentDateTime();
    ASSERT_TRUE(ExecuteMove(db.conn(), out).ok());
    EXPECT_FALSE(CompleteCheckout(db.conn(), id, before)); // the pump is still in the warehouse
    EXPECT_EQ(stateOf(id), kReservationBooked);
    out = request(0, plan.lessee, {QStringLiteral("P1")}, today().toString(Qt::ISODate));
    out.stamp = QDateTime::currentDateTime();
    ASSERT_TRUE(ExecuteMove(db.conn(), out).ok());
    EXPECT_TRUE(CompleteCheckout(db.conn(), id, before));
    EXPECT_EQ(stateOf(id), kReservationOut);
    EXPECT_EQ(text(QStringLiteral("select 设备编码 from 设备预订明细表 where 预订数量=0")),
              QStringLiteral("P1"));

    // Out on hire until day 8: free from day 9, not on day 8.
    EXPECT_TRUE(book(booking(QStringLiteral("华东建设"), 8, 9, {QStringLiteral("E1")}))
                    .contains(QStringLiteral("才归还")));
    EXPECT_EQ(book(booking(QStringLiteral("华东建设"), 9, 10, {QStringLiteral("E1")})), QString());
    EXPECT_TRUE(
        book(booking(QStringLiteral("华东建设"), 8, 8, {}, {{3, 1}})).contains(QStringLiteral("缺1件")));
    EXPECT_EQ(book(booking(QStringLiteral("华东建设"), 9, 9, {}, {{3, 1}})), QString());
}

// A booking whose rows were scrapped or moved off since is kept and shown with a warning.
TEST_F(ReservationRulesTest, ABookingWhoseRowsWereScrappedSinceCarriesAWarning) {
    int id = 0;
    ASSERT_EQ(
        book(booking(QStringLiteral("华东建设"), 2, 4, {QStringLiteral("E1"), QStringLiteral("E2")}), &id),
        QString());
    MoveRequest scrap = request(4, QStringLiteral("报废库"), {QStringLiteral("E1")});
    scrap.staff = QStringLiteral("张三");
    scrap.stamp = QDateTime::currentDateTime();
    ASSERT_TRUE(ExecuteMove(db.conn(), scrap).ok()) << ExecuteMove(db.conn(), scrap).error.toStdString();
    db.conn().execute(QStringLiteral("delete from 设备资料表 where 设备编码='E2'"));
    const Booking b = LoadBooking(db.conn(), id);
    EXPECT_EQ(b.lines.size(), 2u);
    EXPECT_EQ(BookingWarning(db.conn(), b), QStringLiteral("设备“E1”已报废；设备“E2”已删除"));
}

// The upgrade makes the tables and gives the administrator the new positions; a clerk's old
// string reads them as "no".
TEST_F(ReservationRulesTest, TheUpgradeMakesTheTablesAndGivesTheAdministratorTheNewRights) {
    db.conn().execute(QStringLiteral("drop table 设备预订明细表"));
    db.conn().execute(QStringLiteral("drop table 设备预订表"));
    db.conn().execute(QStringLiteral("update 用户权限表 set 权限字串='11111111111111111'"));
    db.conn().execute(
        QStringLiteral("insert into 用户权限表 (用户名称,权限字串) values ('小王','1110000000000100')"));
    AddUpgradeStep(UpgradeReservations);
    QStringList warnings;
    UpgradeDatabase(db.conn(), [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(db.conn().tableExists(QStringLiteral("设备预订表")));
    EXPECT_TRUE(db.conn().tableExists(QStringLiteral("设备预订明细表")));
    const QString admin = text(QStringLiteral("select 权限字串 from 用户权限表 where 用户名称='ADMIN'"));
    const QString clerk = text(QStringLiteral("select 权限字串 from 用户权限表 where 用户名称='小王'"));
    EXPECT_EQ(admin, QStringLiteral("11111111111111111011"));
    EXPECT_TRUE(HasRight(admin, kReserveRight) && HasRight(admin, kChartsRight));
    EXPECT_FALSE(HasRight(clerk, kReserveRight) || HasRight(clerk, kChartsRight));
    // A second upgrade leaves a string that has the positions alone (revoked stays revoked).
    db.conn().execute(
        QStringLiteral("update 用户权限表 set 权限字串='11111111111111111000' where 用户名称='ADMIN'"));
    UpgradeDatabase(db.conn(), {});
    EXPECT_EQ(text(QStringLiteral("select 权限字串 from 用户权限表 where 用户名称='ADMIN'")),
              QStringLiteral("11111111111111111000"));
}
