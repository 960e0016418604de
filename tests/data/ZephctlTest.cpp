// zephctl's output is read by administrators' scripts and our own checks: its format is a contract.
#include "support/Zephctl.h"
#include "support/TestDb.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

TEST(Zephctl, SqlPrintsTabSeparatedRowsInTheAgreedForms) {
    test::TestDb db;
    db.conn().execute(QStringLiteral(
        "insert into 设备资料表 (设备编码,设备名称,标准租价,购置价格,起租日期,损赔说明) values "
        "('A1','柴油发电机',12.5,0.025,'2012-05-17','含\t制表')"));
    db.conn().execute(
        QStringLiteral("insert into 设备资料表 (设备编码,起租日期) values ('A2','2012-05-17 08:30:00')"));
    db.conn().close();
    const QString dir = db.dir();
    CtlRun r =
        zephctl({QStringLiteral("sql"), dir,
                 QStringLiteral("select 设备编码,设备名称,标准租价,购置价格,起租日期,本期租金,损赔说明 from "
                                "设备资料表 order by 设备编码")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("设备编码\t设备名称\t标准租价\t购置价格\t起租日期\t本期租金\t损赔说明\n"
                                    "A1\t柴油发电机\t12.5\t0.025\t2012-05-17\t\t含\\t制表\n"
                                    "A2\t\t\t\t2012-05-17 08:30:00\t\t\n"));
    // statements without rows print nothing
    r = zephctl({QStringLiteral("sql"), dir, QStringLiteral("update 设备资料表 set 备注说明='x'")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.isEmpty());
    // engine errors go to stderr with status 1
    r = zephctl({QStringLiteral("sql"), dir, QStringLiteral("select * from 没有这张表")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有这张表")));
    // create never overwrites: not the file, nor a server's database that holds tables already
    r = zephctl({QStringLiteral("create"), dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(db.onServer() ? QStringLiteral("这个数据库不是空的，不会在其中建立本系统的表")
                                             : QStringLiteral("数据库文件已存在，不会覆盖")))
        << r.err.toStdString();
    r = zephctl({QStringLiteral("sql"), dir,
                 QStringLiteral("select count(*) as 行数, count(设备名称) as 有名称 from 设备资料表")});
    EXPECT_EQ(r.out, QStringLiteral("行数\t有名称\n2\t1\n"));
}

TEST(Zephctl, DemoDataHasEveryKindOfUnitAndRentedEquipment) {
    QTemporaryDir dir;
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir.path(), QStringLiteral("--demo")}).code, 0);
    const CtlRun types = zephctl(
        {QStringLiteral("sql"), dir.path(),
         QStringLiteral("select 单位类型, count(*) from 单位资料表 group by 单位类型 having count(*) >= 5")});
    EXPECT_EQ(types.out.count(QLatin1Char('\n')), 6) << types.out.toStdString(); // header + five types
    const CtlRun eq =
        zephctl({QStringLiteral("sql"), dir.path(),
                 QStringLiteral("select count(*), count(所在单位), count(起租日期) from 设备资料表")});
    const QStringList n = eq.out.split(QLatin1Char('\n'))[1].split(QLatin1Char('\t'));
    ASSERT_EQ(n.size(), 3);
    EXPECT_GE(n[0].toInt(), 200);
    EXPECT_LT(n[1].toInt(), n[0].toInt()); // some not yet in stock
    EXPECT_GT(n[2].toInt(), 0);            // some out on rent
    // every row's short code is what the rule gives
    EXPECT_EQ(zephctl({QStringLiteral("shortcodes"), dir.path()}).out, QStringLiteral("0\n"));

    // the ledger of the last two month-end runs: the older month audited, both months listed,
    // one entry per unit and month, every unit on hire billed up to the last month's end
    const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const QDate older = thisMonth.addMonths(-1).addDays(-1);
    const QDate last = thisMonth.addDays(-1);
    const auto lines = [&](const QString& sql) {
        QStringList l = zephctl({QStringLiteral("sql"), dir.path(), sql})
                            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return l.mid(1);
    };
    const QString months =
        older.toString(QStringLiteral("yyyy-MM")) + u',' + last.toString(QStringLiteral("yyyy-MM"));
    EXPECT_EQ(lines(QStringLiteral(
                  "select group_concat(历史月份) from (select 历史月份 from 历史月份表 order by 1)")),
              QStringList{months});
    for (const QDate& end : {older, last}) {
        const QString table = QStringLiteral("租金表") + QString::number(end.year());
        const QString month = end.toString(QStringLiteral("yyyy-MM"));
        const QStringList row =
            lines(QStringLiteral("select count(*), count(distinct 设备编码), count(审核日期), max(核算日期), "
                                 "sum(本期天数 <= 0) from %1 where 日期='%2'")
                      .arg(table, month));
        ASSERT_EQ(row.size(), 1) << month.toStdString();
        const QStringList n = row[0].split(QLatin1Char('\t'));
        EXPECT_GT(n[0].toInt(), 0) << month.toStdString();
        EXPECT_EQ(n[1], n[0]);
        EXPECT_EQ(n[2], end == older ? n[0] : QStringLiteral("0"));
        EXPECT_EQ(n[3], end.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(n[4], QStringLiteral("0"));
    }
    EXPECT_EQ(lines(QStringLiteral("select count(*) from 设备资料表 where 起租日期 < '%1'")
                        .arg(last.toString(QStringLiteral("yyyy-MM-dd")))),
              QStringList{QStringLiteral("0")});

    // seeding a ledger: one entry per unit on hire and month, the months listed; bad counts refused
    const QString rented =
        lines(QStringLiteral("select count(*) from 设备资料表 left join 单位资料表 on 所在单位=单位简称 "
                             "where 单位类型='租赁单位' and 起租日期 is not null"))[0];
    const CtlRun seeded =
        zephctl({QStringLiteral("seed"), dir.path(), QStringLiteral("--ledger-months"), QStringLiteral("3")});
    EXPECT_EQ(seeded.code, 0) << seeded.err.toStdString();
    EXPECT_EQ(seeded.out.trimmed().toInt(), 3 * rented.toInt());
    // the two months of the demo and this one
    EXPECT_EQ(lines(QStringLiteral("select count(*) from 历史月份表")), QStringList{QStringLiteral("3")});
    for (const QString& bad : {QStringLiteral("-1"), QStringLiteral("x")})
        EXPECT_EQ(zephctl({QStringLiteral("seed"), dir.path(), QStringLiteral("--ledger-months"), bad}).code,
                  2); // usage
}

// A file name in GBK bytes (备份.bak from an old share) must not turn into a U+FFFD name that
// another GBK name would share: the command refuses it and writes nothing.
TEST(Zephctl, ArgumentsThatAreNoUtf8AreRefused) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/data");
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir}).code, 0);
    QProcess p;
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" backup \"$1\" \"$1/$(printf '\\261\\270\\267\\335').bak\""),
             QStringLiteral(ZEPHCTL_PATH), dir});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("不是UTF-8编码")));
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.bak")}, QDir::Files).size(), 0);
}
