// `zephctl renew`, the month-end run: the window's checks and renewal over every rented unit in
// scope, its refusals, and what a killed run leaves behind.
#include "accounting/LedgerEntries.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Startup.h"
#include "support/CtlFolderTest.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

class RenewCommandTest : public test::CtlFolderTest {
protected:
    test::CtlRun renew(const QStringList& args) { return test::zephctl(QStringList{"renew", dir} + args); }
    static QString rentedWhere() {
        return QStringLiteral(" from 设备资料表 where 所在单位 in "
                              "(select 单位简称 from 单位资料表 where 单位类型='租赁单位')");
    }
};

TEST_F(RenewCommandTest, DemoDataOneEntryPerRentedUnitAndASecondRunIsRefused) {
    ASSERT_EQ(test::zephctl({"create", dir, "--demo"}).code, 0);
    const int rented = count("select count(*)" + rentedWhere());
    ASSERT_GT(rented, 0);
    const QDate last = QDate::fromString(sql("select max(起租日期)" + rentedWhere()).left(10), "yyyy-MM-dd");
    ASSERT_TRUE(last.isValid());
    const QDate d = last.addDays(1);
    const QString table = QString("租金表%1").arg(d.year());
    const QString date = d.toString("yyyy-MM-dd");
    // the demo's ledger holds the two month-end runs before this month already
    const QString entries = "select count(*) from " + table + " where 日期='" + date.left(7) + "'";

    test::CtlRun r = renew({"--date", date, "--user", "月结"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("续租处理完毕(%1个设备生成租金账并续租)！\n").arg(rented));
    EXPECT_EQ(count(entries), rented);
    EXPECT_EQ(count("select count(distinct 设备编码) from " + table + " where 日期='" + date.left(7) + "'"),
              rented);
    EXPECT_EQ(
        count("select count(*) from " + table + " where 账目生成='月结' and 日期='" + date.left(7) + "'"),
        rented);
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='" + date.left(7) + "'"), 1);
    // every rented unit starts its next period at D or D + 1, by its lessee's rule
    EXPECT_EQ(count("select count(*)" + rentedWhere() + " and 起租日期>='" + date + "'"), rented);

    // The same date again: refused at the start-date test, nothing changed.
    r = renew({"--date", date});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("的起租日期比核算日期晚,请正确选择要续租的设备！")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(count(entries), rented);
}

TEST_F(RenewCommandTest, ScopeAndRefusals) {
    ASSERT_EQ(test::zephctl({"create", dir}).code, 0);
    sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)");
    sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (2,1,'华东','-1-2-',2)");
    sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (3,1,'华北','-1-3-',2)");
    sql("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values ('甲','租赁单位','含停租日',2)");
    sql("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values ('乙','租赁单位','',3)");
    sql("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values ('库','内部仓库','',1)");
    for (const char* row :
         {"'J1','甲','2012-04-01'", "'J2','甲','2012-04-02'", "'Y1','乙','2012-04-03'", "'K1','库',null"})
        sql(QString("insert into 设备资料表 (设备编码,所在单位,起租日期,本期租价) values (%1,10)").arg(row));

    const struct {
        QStringList args;
        const char* refusal; // start of stderr
    } refusals[] = {
        {{"--date", "2012-02-30"}, "核算日期不正确"},
        {{"--date", "2012-04-30", "--unit", "甲", "--category", "2"}, "用法"},
        {{"--date", "2012-04-30", "--category", "x"}, "类别号不正确"},
        {{"--date", "2012-04-30", "--user", " "}, "用户名不能为空"},
        {{"--date", "2012-04-30", "--unit"}, "用法"},
        {{"--date", "2012-04-02", "--unit", "甲"}, "\"J2\"的起租日期比核算日期晚"},
    };
    for (const auto& c : refusals) {
        const test::CtlRun r = renew(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.refusal))) << r.err.toStdString();
    }
    EXPECT_EQ(count("select count(*) from 设备资料表 where 起租日期 is not null"), 3);

    // One unit, then one category: only their rows.
    test::CtlRun r = renew({"--date", "2012-04-30", "--unit", "甲"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "续租处理完毕(2个设备生成租金账并续租)！\n");
    EXPECT_EQ(sql("select 起租日期 from 设备资料表 where 设备编码='J1'").left(10), "2012-05-01"); // 含停租日
    EXPECT_EQ(sql("select 起租日期 from 设备资料表 where 设备编码='Y1'").left(10), "2012-04-03");
    r = renew({"--date", "2012-04-30", "--category", "3"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "续租处理完毕(1个设备生成租金账并续租)！\n");
    EXPECT_EQ(sql("select 起租日期 from 设备资料表 where 设备编码='Y1'").left(10), "2012-04-30");
    EXPECT_EQ(count("select count(*) from 租金表2012"), 3);
    // An empty scope renews nothing.
    r = renew({"--date", "2012-05-31", "--unit", "库"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "续租处理完毕(0个设备生成租金账并续租)！\n");
}

// kill -9 in the middle of a run: every renewed row has exactly one entry, every other row is
// untouched, and a second run finishes the rest without a duplicate entry.
TEST_F(RenewCommandTest, KilledRunLeavesNoHalfRenewedRowAndARerunFinishes) {
    ASSERT_EQ(test::zephctl({"create", dir}).code, 0);
    ASSERT_EQ(test::zephctl({"seed", dir, "--equipment", "8000"}).code, 0);
    sql("update 设备资料表 set 起租日期='2012-01-01', 本期租价=10 where 所在单位 in "
        "(select 单位简称 from 单位资料表 where 单位类型='租赁单位')");
    const int rented = count("select count(*)" + rentedWhere());
    ASSERT_GT(rented, 2000);

    // A reader holds the file meanwhile, so the run cannot commit before it is killed however
    // late the kill comes (on a busy machine the rest of the run takes less than one time slice):
    // its commit waits for the reader, and after its busy timeout it gives up, undoing the run.
    // The year's table is there before, as after an earlier month: making it is a commit of its own.
    Connection reader;
    reader.setConnectionString(
        Connection::makeConnectionString(dir + QStringLiteral("/MainData.mdb"), DatabasePassword()));
    ASSERT_TRUE(CreateLedgerTable(reader, QStringLiteral("租金表2012")));
    reader.execute(QStringLiteral("BEGIN"));
    ASSERT_GT(reader.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 0);

    QProcess p;
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(ZEPHCTL_PATH), {"renew", dir, "--date", "2012-04-30"});
    ASSERT_TRUE(p.waitForStarted());
    // killed once its first progress line is out, well inside the run
    QByteArray err;
    while (!err.contains("续租进度") && p.state() == QProcess::Running)
        if (p.waitForReadyRead(10000)) err += p.readAllStandardError();
    p.kill();
    p.waitForFinished(-1);
    reader.execute(QStringLiteral("COMMIT"));
    reader.close();
    ASSERT_TRUE(err.contains("续租进度")) << err.toStdString();

    const int entries = count("select count(*) from 租金表2012");
    // advanced rows start on D, or on D + 1 under "含停租日"
    const int advanced = count("select count(*)" + rentedWhere() + " and 起租日期>='2012-04-30'");
    EXPECT_EQ(entries, advanced);
    EXPECT_EQ(count("select count(*) from 租金表2012 where 设备编码 in (select 设备编码" + rentedWhere() +
                    " and 起租日期='2012-01-01')"),
              0);
    EXPECT_EQ(count("select count(*)" + rentedWhere() + " and 起租日期='2012-01-01'"), rented - advanced);

    // The run is one transaction: killed before its end, it renewed nothing, so the same command
    // runs again over every unit.
    EXPECT_EQ(advanced, 0);
    const test::CtlRun r = test::zephctl({"renew", dir, "--date", "2012-04-30"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("续租处理完毕(%1个设备生成租金账并续租)！\n").arg(rented));
    EXPECT_EQ(count("select count(*) from 租金表2012"), rented);
    EXPECT_EQ(count("select count(distinct 设备编码) from 租金表2012"), rented);
    EXPECT_EQ(count("select count(*)" + rentedWhere() + " and 起租日期>='2012-04-30'"), rented);
}

} // namespace
