// zephctl reserve / available, and two workstations booking the same rows at once.
#include "ReservationFixture.h"
#include "support/ZephctlTogether.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

using namespace zeph;

namespace {

// Each command runs through zephctl against this test's database folder, and the tests compare its
// exit code, its output and the stored rows. The bookable stock of category 2 is E1, E2 and E3,
// and the expected counts below rest on that number.
class ReserveCommandTest : public test::ReservationFixture {
protected:
    void SetUp() override {
        for (const char* code : {"E1", "E2", "E3"})
            addEquipment(QString::fromUtf8(code), QStringLiteral("北区仓库"));
        // A row at a repair unit: it must neither raise the counts of `available` nor appear in
        // its list.
        addEquipment(QStringLiteral("R1"), QStringLiteral("江城机修"));
    }
    // Days are given relative to today, so the bookings do not slip into the past as time goes by.
    static QString d(int n) { return day(n).toString(Qt::ISODate); }
    // The part common to all bookings; rest carries what differs: row codes, or --category with
    // --count, and optionally --user.
    QStringList reserve(const QString& unit, int from, int to, const QStringList& rest) {
        return QStringList{QStringLiteral("reserve"), db.dir(), QStringLiteral("--unit"), unit,
                           QStringLiteral("--from"),  d(from),  QStringLiteral("--to"),   d(to)} +
               rest;
    }
    std::vector<test::CtlRun> runTogether(const std::vector<QStringList>& commands) {
        return test::zephctlTogether(db.conn(), db.dbPath(), commands);
    }
};

} // namespace

// Two workstations book the same row for overlapping days at the same moment: one booking is
// stored, the other refused with the row and the days named.
TEST_F(ReserveCommandTest, TwoBookingsOfOneRowAtOnceOneSucceeds) {
    // Each trial takes a row of its own. The booking stored by an earlier trial stays, and on the
    // same row it would make both commands fail.
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        const QString code =
            QStringList{QStringLiteral("E1"), QStringLiteral("E2"), QStringLiteral("E3")}[trial];
        // Days 2 to 6 and 4 to 9 share days 4 to 6. Whichever command loses, its refusal names
        // just these shared days, so one expected text serves both outcomes.
        const std::vector<test::CtlRun> runs =
            runTogether({reserve(QStringLiteral("华东建设"), 2, 6, {code}),
                         reserve(QStringLiteral("西城路桥"), 4, 9, {code})});
        // Which of the two wins is left open; only the sum is fixed. 0 would mean that they
        // blocked each other, 2 that the row was booked twice.
        const int succeeded = int(runs[0].code == 0) + int(runs[1].code == 0);
        EXPECT_EQ(succeeded, 1) << runs[0].err.toStdString() << runs[1].err.toStdString();
        for (const test::CtlRun& r : runs) {
            if (r.code == 0)
                EXPECT_TRUE(r.out.startsWith(QStringLiteral("预订成功：预订单"))) << r.out.toStdString();
            else
                EXPECT_TRUE(r.err.contains(QStringLiteral("设备“%1”在%2至%3已被预订").arg(code, d(4), d(6))))
                    << r.err.toStdString();
        }
        // The loser must leave no detail row behind either.
        EXPECT_EQ(count(QStringLiteral("select count(*) from 设备预订明细表 where 设备编码=:c"),
                        {{QStringLiteral("c"), code}}),
                  1);
    }
    // Two counts of the category that fit one at a time but not together.
    const std::vector<test::CtlRun> runs =
        runTogether({reserve(QStringLiteral("华东建设"), 20, 22,
                             {QStringLiteral("--category"), QStringLiteral("2"), QStringLiteral("--count"),
                              QStringLiteral("2")}),
                     reserve(QStringLiteral("西城路桥"), 21, 23,
                             {QStringLiteral("--category"), QStringLiteral("2"), QStringLiteral("--count"),
                              QStringLiteral("2")})});
    // Three rows are free on these days, as the trials' bookings end by day 9. One count of 2
    // fits, but on days 21 and 22 both together would need 4.
    EXPECT_EQ(int(runs[0].code == 0) + int(runs[1].code == 0), 1);
    // A line without a row code is a booking by count. The sum is 2 when one booking was stored
    // and would be 4 with both.
    EXPECT_EQ(count(QStringLiteral("select sum(预订数量) from 设备预订明细表 where 设备编码 is null")), 2);
}

// The command acts for its user: the right, the lessee scope; its refusals exit 1 and save nothing.
// `available` counts per day and lists the rows free over the whole period.
TEST_F(ReserveCommandTest, ReserveAndAvailableOnTheCommandLine) {
    // 小王's string is one position longer than 老李's, and that last position is the booking right; a
    // string too short for it reads as "no". 小王's scope takes in 华东建设 but not 西城路桥, so he can be
    // refused for the lessee alone.
    db.conn().execute(QStringLiteral("insert into 用户权限表 (用户名称,权限字串,租赁单位代码) values "
                                     "('小王','1111111111111111111','7'),('老李','111111111111111111','1')"));
    const struct {
        const char* name;
        QStringList args;
        const char* err;
    } refused[] = {
        {"no right",
         reserve(QStringLiteral("华东建设"), 1, 2,
                 {QStringLiteral("E1"), QStringLiteral("--user"), QStringLiteral("老李")}),
         "没有设备预订的权限"},
        {"out of scope",
         reserve(QStringLiteral("西城路桥"), 1, 2,
                 {QStringLiteral("E1"), QStringLiteral("--user"), QStringLiteral("小王")}),
         "不在您的操作权限范围内"},
        {"unknown user",
         reserve(QStringLiteral("华东建设"), 1, 2,
                 {QStringLiteral("E1"), QStringLiteral("--user"), QStringLiteral("无名")}),
         "不存在"},
        {"a bad date",
         {QStringLiteral("reserve"), db.dir(), QStringLiteral("--unit"), QStringLiteral("华东建设"),
          QStringLiteral("--from"), QStringLiteral("2030-02-30"), QStringLiteral("--to"), d(3),
          QStringLiteral("E1")},
         "开始日期不正确"},
        {"from after to", reserve(QStringLiteral("华东建设"), 3, 2, {QStringLiteral("E1")}), "晚于结束日期"},
        {"a count of zero",
         reserve(QStringLiteral("华东建设"), 1, 2,
                 {QStringLiteral("--category"), QStringLiteral("2"), QStringLiteral("--count"),
                  QStringLiteral("0")}),
         "必须大于0"},
    };
    // No case may store anything, so the count stays 0 throughout and the order of the cases does
    // not matter. 2030-02-30 has the right form but is no day of the calendar, which must be
    // reported as a wrong start date.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const test::CtlRun r = test::zephctl(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
        EXPECT_EQ(bookings(), 0);
    }
    // Rows and a count at once is wrong usage: status 2, with the command's usage line.
    const test::CtlRun both =
        test::zephctl(reserve(QStringLiteral("华东建设"), 1, 2,
                              {QStringLiteral("E1"), QStringLiteral("--category"), QStringLiteral("2"),
                               QStringLiteral("--count"), QStringLiteral("1")}));
    EXPECT_EQ(both.code, 2);
    EXPECT_TRUE(both.err.contains(QStringLiteral("用法"))) << both.err.toStdString();
    EXPECT_EQ(bookings(), 0);
    // Also sets the scene for `available` below: E1 is now taken on days 2 and 3. The booking must
    // carry the name given with --user.
    const test::CtlRun ok =
        test::zephctl(reserve(QStringLiteral("华东建设"), 2, 3,
                              {QStringLiteral("E1"), QStringLiteral("--user"), QStringLiteral("小王")}));
    ASSERT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(text(QStringLiteral("select 操作用户 from 设备预订表")), QStringLiteral("小王"));

    const test::CtlRun a =
        test::zephctl({QStringLiteral("available"), db.dir(), QStringLiteral("--category"),
                       QStringLiteral("2"), QStringLiteral("--from"), d(1), QStringLiteral("--to"), d(4)});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    // Three rows less E1 on days 2 and 3 gives 3, 2, 2, 3. The second table lists only rows free
    // on all four days, so E1 is missing from it although it is free on days 1 and 4.
    EXPECT_EQ(a.out,
              QStringLiteral("日期\t可预订数量\n%1\t3\n%2\t2\n%3\t2\n%4\t3\n\n设备编码\t设备名称\t所在单位\n"
                             "E2\t发电机\t北区仓库\nE3\t发电机\t北区仓库\n")
                  .arg(d(1), d(2), d(3), d(4)));
    // An unknown category gets an error text of its own, so it cannot be mistaken for a category
    // with nothing free.
    EXPECT_EQ(
        test::zephctl({QStringLiteral("available"), db.dir(), QStringLiteral("--category"),
                       QStringLiteral("42"), QStringLiteral("--from"), d(1), QStringLiteral("--to"), d(4)})
            .err.trimmed(),
        QStringLiteral("设备类别42不存在！"));
}
