// The stock-take routine: what each scan answers, the three lists, saving, reopening and
// continuing, two workstations, and a stock-take of 10,000 codes.
#include "stocktake/StockTakeFixture.h"
#include "stocktake/StockTakeReport.h"
#include "stocktake/StockTakeTables.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace zeph::test {
namespace {

class StockTakeTest : public StockTakeFixture {};

TEST_F(StockTakeTest, EachScanIsAnsweredAndTheListsFollow) {
    Connection& c = db.conn();
    StockTake t = StockTake::Begin(c, QStringLiteral("北区仓库"), QStringLiteral("ADMIN"));
    EXPECT_EQ(t.expectedCount(), 4);
    const QString longCode(51, u'X');
    const struct {
        QByteArray typed;
        ScanKind kind;
        QString code;   // as listed
        QString holder; // as listed
        QString note;
    } scans[] = {
        {"BQ-001", ScanKind::Expected, "BQ-001", "北区仓库", {}},
        // a scanner's prefix and suffix, and letters in the other case, are the same code
        {" \tbq-002\r", ScanKind::Expected, "BQ-002", "北区仓库", {}},
        {"BQ-002", ScanKind::Repeated, "BQ-002", {}, {}},
        {"HD-001", ScanKind::Elsewhere, "HD-001", "华东建设", {}},
        {"hd-001 ", ScanKind::Repeated, "hd-001", {}, {}},
        {"NEW-01", ScanKind::Elsewhere, "NEW-01", {}, {}},
        {"ZZ-404", ScanKind::Unknown, "ZZ-404", {}, {}},
        {longCode.toLatin1(), ScanKind::Unknown, longCode.left(50), {}, "编码超过50个字符"},
        {QByteArray("BQ-\xff\xfe"),
         ScanKind::Unknown,
         QStringLiteral("BQ-\uFFFD\uFFFD"),
         {},
         "编码不是有效的UTF-8文本"},
        {"\r", ScanKind::Unknown, {}, {}, {}}, // Enter alone: nothing
    };
    for (const auto& s : scans) {
        const ScanAnswer a = t.scanBytes(c, s.typed);
        SCOPED_TRACE(s.typed.toStdString());
        if (s.code.isEmpty()) {
            EXPECT_TRUE(a.text.isEmpty());
            continue;
        }
        EXPECT_EQ(a.kind, s.kind);
        EXPECT_EQ(a.row.code, s.code);
        EXPECT_EQ(a.row.holder, s.holder);
        EXPECT_EQ(a.row.note, s.note);
        EXPECT_TRUE(a.text.startsWith(ScanKindText(s.kind) + u'：')) << a.text.toStdString();
    }
    EXPECT_EQ(codesOf(t.right()), (QStringList{"BQ-001", "BQ-002"}));
    EXPECT_EQ(codesOf(t.missing()), (QStringList{"BQ-003", "BQ-004"}));
    EXPECT_EQ(codesOf(t.others()), (QStringList{"HD-001", "NEW-01", "ZZ-404", longCode.left(50),
                                                QStringLiteral("BQ-\uFFFD\uFFFD")}));
    // only a piece registered at another holder can be moved from there
    EXPECT_EQ(t.elsewhereCodes(), QStringList{"HD-001"});
    EXPECT_THROW(StockTake::Begin(c, QStringLiteral("没有这个单位"), QStringLiteral("ADMIN")),
                 StockTakeError);
}

TEST_F(StockTakeTest, SavedReopenedAndContinued) {
    Connection& c = db.conn();
    StockTake t = StockTake::Begin(c, QStringLiteral("北区仓库"), QStringLiteral("ADMIN"));
    for (const char* code : {"BQ-001", "HD-001", "ZZ-404"})
        t.scan(c, QString::fromLatin1(code));
    t.save(c); // the file had no stock-take tables yet: the save makes them
    ASSERT_GT(t.id(), 0);
    EXPECT_FALSE(t.modified());
    EXPECT_EQ(savedRows(c, t.id()), (QStringList{"BQ-001:在册:北区仓库", "HD-001:在其他单位:华东建设",
                                                 "ZZ-404:未登记:", "BQ-002:缺失:北区仓库",
                                                 "BQ-003:缺失:北区仓库", "BQ-004:缺失:北区仓库"}));
    EXPECT_EQ(c.scalar(QStringLiteral("select 盘点状态 from 设备盘点表 where 盘点编号=:i"), {{"i", t.id()}})
                  .toString(),
              QStringLiteral("进行中"));

    // Meanwhile a piece came to the yard: the continued stock-take expects it.
    addEquipment(QStringLiteral("BQ-005"), QStringLiteral("北区仓库"));
    StockTake again = StockTake::Open(c, t.id());
    EXPECT_EQ(codesOf(again.right()), QStringList{"BQ-001"});
    EXPECT_EQ(codesOf(again.others()), (QStringList{"HD-001", "ZZ-404"}));
    EXPECT_EQ(codesOf(again.missing()), (QStringList{"BQ-002", "BQ-003", "BQ-004", "BQ-005"}));
    EXPECT_EQ(again.scan(c, QStringLiteral("BQ-001")).kind, ScanKind::Repeated);
    EXPECT_EQ(again.scan(c, QStringLiteral("BQ-005")).kind, ScanKind::Expected);
    again.save(c, true);
    EXPECT_EQ(again.id(), t.id());
    EXPECT_EQ(savedRows(c, t.id()).size(), 7);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 设备盘点表")).toInt(), 1);

    // Finished: it shows what was found then, and takes no more scans.
    c.execute(QStringLiteral("update 设备资料表 set 所在单位='南区仓库' where 设备编码='BQ-004'"));
    StockTake done = StockTake::Open(c, t.id());
    EXPECT_TRUE(done.finished());
    EXPECT_EQ(codesOf(done.missing()), (QStringList{"BQ-002", "BQ-003", "BQ-004"}));
    EXPECT_THROW(done.scan(c, QStringLiteral("BQ-002")), StockTakeError);
    EXPECT_THROW(StockTake::Open(c, t.id() + 100), StockTakeError);
}

TEST_F(StockTakeTest, TwoWorkstationsLoseNothing) {
    Connection& mine = db.conn();
    Connection other;
    other.sameDatabaseAs(mine);
    EnsureStockTakeTables(mine);

    // Each counts the same yard and saves its own stock-take.
    StockTake a = StockTake::Begin(mine, QStringLiteral("北区仓库"), QStringLiteral("甲"));
    StockTake b = StockTake::Begin(other, QStringLiteral("北区仓库"), QStringLiteral("乙"));
    a.scan(mine, QStringLiteral("BQ-001"));
    b.scan(other, QStringLiteral("BQ-002"));
    b.scan(other, QStringLiteral("BQ-003"));
    a.save(mine);
    b.save(other);
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(savedRows(mine, a.id()).first(), QStringLiteral("BQ-001:在册:北区仓库"));
    EXPECT_EQ(savedRows(mine, b.id()).mid(0, 2),
              (QStringList{"BQ-002:在册:北区仓库", "BQ-003:在册:北区仓库"}));

    // Both continue the first one: the later save would drop the earlier one's scan, so it is
    // refused and writes nothing.
    StockTake x = StockTake::Open(mine, a.id());
    StockTake y = StockTake::Open(other, a.id());
    x.scan(mine, QStringLiteral("BQ-004"));
    y.scan(other, QStringLiteral("HD-001"));
    x.save(mine);
    try {
        y.save(other);
        FAIL() << "a stale save went through";
    } catch (const StockTakeError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("其他工作站"))) << e.text().toStdString();
    }
    const QStringList rows = savedRows(mine, a.id());
    EXPECT_TRUE(rows.contains(QStringLiteral("BQ-004:在册:北区仓库")));
    EXPECT_FALSE(rows.join(u'|').contains(QStringLiteral("HD-001")));
}

TEST_F(StockTakeTest, TenThousandScansStayInstantAndSaveInOneTransaction) {
    Connection& c = db.conn();
    {
        Connection::Transaction tx(c);
        for (int i = 0; i < 10000; ++i)
            c.execute(
                QStringLiteral(
                    "insert into 设备资料表 (设备编码,设备名称,所在单位) values (:c,'脚手架','南区仓库')"),
                {{QStringLiteral("c"), QStringLiteral("JS-%1").arg(i, 5, 10, QLatin1Char('0'))}});
        tx.commit();
    }
    StockTake t = StockTake::Begin(c, QStringLiteral("南区仓库"), QStringLiteral("ADMIN"));
    std::vector<qint64> took;
    took.reserve(10000);
    QElapsedTimer clock;
    for (int i = 0; i < 10000; ++i) {
        // every tenth code is one the yard does not have: a look-up in the register
        const QString code = i % 10 == 9 ? QStringLiteral("XX-%1").arg(i)
                                         : QStringLiteral("JS-%1").arg(i, 5, 10, QLatin1Char('0'));
        clock.start();
        t.scan(c, code);
        took.push_back(clock.nsecsElapsed());
    }
    // A scan that reread the count would take seconds here, every one of them; a busy machine (a
    // whole test run on two cores) stretches a single quick one past a tenth of a second now and
    // then, which says nothing of the scans.
    std::sort(took.begin(), took.end());
    const qint64 worst = took.back();
    const qint64 nearlyAll = took[took.size() * 99 / 100]; // 99 scans in 100 at most this long
    EXPECT_LT(nearlyAll, 20'000'000) << "99th percentile " << nearlyAll / 1000 << " µs";
    EXPECT_LT(worst, 1'000'000'000) << "slowest scan " << worst / 1000 << " µs";
    EXPECT_EQ(t.right().size(), 9000u);
    EXPECT_EQ(t.others().size(), 1000u);
    EXPECT_EQ(t.missingCount(), 1000);
    clock.start();
    t.save(c);
    const qint64 saveMs = clock.elapsed();
    EXPECT_EQ(
        c.scalar(QStringLiteral("select count(*) from 设备盘点明细表 where 盘点编号=:i"), {{"i", t.id()}})
            .toInt(),
        11000);
    std::printf("10,000 scans: slowest %lld µs; save of 11,000 rows %lld ms\n", worst / 1000, saveMs);
}

TEST_F(StockTakeTest, ReportRowsAndListing) {
    Connection& c = db.conn();
    StockTake t = StockTake::Begin(c, QStringLiteral("北区仓库"), QStringLiteral("ADMIN"));
    t.scan(c, QStringLiteral("BQ-003"));
    t.scan(c, QStringLiteral("HD-001"));
    const auto rows = StockTakeRows(t);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].mid(0, 2), (QStringList{"在册", "BQ-003"}));
    EXPECT_EQ(rows[1].mid(0, 2), (QStringList{"在其他单位", "HD-001"}));
    EXPECT_EQ(rows[4].mid(0, 2), (QStringList{"缺失", "BQ-004"}));
    const QStringList text = StockTakeListing(t);
    EXPECT_EQ(text.at(1), QStringLiteral("【在册】1"));
    EXPECT_TRUE(text.contains(QStringLiteral("【缺失】3")));
    EXPECT_TRUE(text.contains(QStringLiteral("HD-001\t在其他单位\t华东建设\t发电机\t")));
}

} // namespace
} // namespace zeph::test
