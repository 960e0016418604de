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
    // A user of the rights window: name, rights string, lessee category id.
    void addUser(const QString& name, const QString& rights, const QString& lesseeScope) {
        sql(QString("insert into 用户权限表 (用户名称,权限字串,租赁单位,租赁单位代码) values "
                    "('%1','%2','%3','%3')")
                .arg(name, rights, lesseeScope));
    }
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
    const int before = count(entries);

    // The demo's clerk has no renewal right: refused with the window's words, nothing written.
    test::CtlRun r = renew({"--date", date, "--user", "小王"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "用户\"小王\"没有核算续租的权限！\n");
    EXPECT_EQ(count(entries), before);

    r = renew({"--date", date});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("续租处理完毕(%1个设备生成租金账并续租)！\n").arg(rented));
    EXPECT_EQ(count(entries), before + rented);
    EXPECT_EQ(count("select count(distinct 设备编码) from " + table + " where 日期='" + date.left(7) + "'"),
              before + rented);
    EXPECT_EQ(
        count("select count(*) from " + table + " where 账目生成='ADMIN' and 日期='" + date.left(7) + "'"),
        before + rented);
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='" + date.left(7) + "'"), 1);
    // every rented unit starts its next period at D or D + 1, by its lessee's rule
    EXPECT_EQ(count("select count(*)" + rentedWhere() + " and 起租日期>='" + date + "'"), rented);

    // The same date again: refused at the start-date test, nothing changed.
    r = renew({"--date", date});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("的起租日期比核算日期晚,请正确选择要续租的设备！")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(count(entries), before + rented);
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
    addUser("ADMIN", QString(17, '1'), "1");
    addUser("无权", "11111110111111111", "1"); // all but the renewal right (position 8)
    addUser("华东员", QString(17, '1'), "2");  // lessees of 华东 only
    addUser("无范围", QString(17, '1'), " ");
    const QString longName(100 * 1024, u'X'); // 100 KB of text

    const struct {
        QStringList args;
        QString refusal; // start of stderr
    } refusals[] = {
        {{"--date", "2012-02-30"}, "核算日期不正确"},
        {{"--date", "9999-12-31"}, "日期9999-12-31超出可以计租的范围"},
        {{"--date", "2012-04-30", "--category", "x"}, "类别号不正确"},
        {{"--date", "2012-04-30", "--user", " "}, "用户名不能为空"},
        {{"--date", "2012-04-02", "--unit", "甲"}, "\"J2\"的起租日期比核算日期晚"},
        // the user: known, with the renewal right, with a lessee scope
        {{"--date", "2012-04-30", "--user", "NOSUCHUSER"}, "用户\"NOSUCHUSER\"不存在！"},
        {{"--date", "2012-04-30", "--user", "无权"}, "用户\"无权\"没有核算续租的权限！"},
        {{"--date", "2012-04-30", "--user", "无范围"}, "用户\"无范围\"没有租赁单位的数据权限！"},
        // what the scope names: it exists, and lies within the user's lessee scope
        {{"--date", "2012-04-30", "--unit", "NOSUCHUNIT"}, "单位\"NOSUCHUNIT\"不存在！"},
        {{"--date", "2012-04-30", "--unit", "%"}, "单位\"%\"不存在！"},
        {{"--date", "2012-04-30", "--unit", longName}, "单位\"" + longName.left(60) + "…\"不存在！"},
        {{"--date", "2012-04-30", "--category", "999999"}, "单位分类\"999999\"不存在！"},
        {{"--date", "2012-04-30", "--user", "华东员", "--unit", "乙"},
         "对单位\"乙\"权限不足（不在用户\"华东员\"的租赁单位数据权限内）！"},
        {{"--date", "2012-04-30", "--user", "华东员", "--category", "3"},
         "对单位分类\"3\"权限不足（不在用户\"华东员\"的租赁单位数据权限内）！"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.args.join(' ').left(200).toStdString());
        const test::CtlRun r = renew(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith(c.refusal)) << r.err.left(300).toStdString();
        EXPECT_LT(r.err.size(), 400);
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Wrong usage: status 2, the culprit named before the usage line.
    for (const auto& c :
         {std::pair{QStringList{"--date", "2012-04-30", "--unit", "甲", "--category", "2"},
                    QStringLiteral("--unit 和 --category 只能给一个")},
          std::pair{QStringList{"--date", "2012-04-30", "--unit"}, QStringLiteral("选项 --unit 缺少值")}}) {
        const test::CtlRun r = renew(c.first);
        EXPECT_EQ(r.code, 2) << c.first.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.second + QStringLiteral("\n用法：zephctl renew")))
            << r.err.toStdString();
    }
    EXPECT_EQ(count("select count(*) from 设备资料表 where 起租日期 is not null"), 3);
    EXPECT_EQ(sql("select count(*) from 历史月份表"), "0");
    // No run made a year table, 9999's included.
    for (const char* table : {"租金表2012", "租金表9999"})
        EXPECT_NE(test::zephctl({"sql", dir, QString("select count(*) from %1").arg(table)}).code, 0)
            << table;

    // Without --unit or --category: every lessee within the user's scope, and only those.
    test::CtlRun r0 = renew({"--date", "2012-04-30", "--user", "华东员"});
    ASSERT_EQ(r0.code, 0) << r0.err.toStdString();
    EXPECT_EQ(r0.out, "续租处理完毕(2个设备生成租金账并续租)！\n");
    EXPECT_EQ(sql("select 账目生成 from 租金表2012 where 设备编码='J1'"), "华东员");
    EXPECT_EQ(sql("select 起租日期 from 设备资料表 where 设备编码='Y1'").left(10), "2012-04-03");
    sql("delete from 租金表2012");
    sql("update 设备资料表 set 起租日期='2012-04-01' where 设备编码='J1'");
    sql("update 设备资料表 set 起租日期='2012-04-02' where 设备编码='J2'");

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
    sql("insert into 用户权限表 (用户名称,权限字串,租赁单位,租赁单位代码) select 'ADMIN','11111111111111111',"
        "'全部',类别号 from 单位分类表 where 父类号=0");
    sql("update 设备资料表 set 起租日期='2012-01-01', 本期租价=10 where 所在单位 in "
        "(select 单位简称 from 单位资料表 where 单位类型='租赁单位')");
    const int rented = count("select count(*)" + rentedWhere());
    ASSERT_GT(rented, 2000);

    // A reader holds the file meanwhile, so the run cannot commit before it is killed however
    // late the kill comes (on a busy machine the rest of the run takes less than one time slice):
    // its commit waits for the reader, and after its busy timeout it gives up, undoing the run.
    Connection reader;
    reader.setConnectionString(
        Connection::makeConnectionString(dir + QStringLiteral("/MainData.mdb"), DatabasePassword()));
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

    // The run is one transaction: killed before its end, it renewed nothing and left not even the
    // year table it made, so the same command runs again over every unit.
    EXPECT_NE(test::zephctl({"sql", dir, "select count(*) from 租金表2012"}).code, 0);
    EXPECT_EQ(count("select count(*)" + rentedWhere() + " and 起租日期='2012-01-01'"), rented);
    const test::CtlRun r = test::zephctl({"renew", dir, "--date", "2012-04-30"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("续租处理完毕(%1个设备生成租金账并续租)！\n").arg(rented));
    EXPECT_EQ(count("select count(*) from 租金表2012"), rented);
    EXPECT_EQ(count("select count(distinct 设备编码) from 租金表2012"), rented);
    EXPECT_EQ(count("select count(*)" + rentedWhere() + " and 起租日期>='2012-04-30'"), rented);
}

} // namespace
