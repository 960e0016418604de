// Choosing the server in Database.ini, making our tables in an empty database of it, moving a
// firm's file onto it (zephctl migrate), and two workstations starting a year's table at once.
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "data/pg/PgEngine.h"
#include "support/PgServer.h"
#include "support/Zephctl.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

namespace {

class ServerSetup : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!test::PgServerAvailable(&why)) GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(tmp.isValid());
        db = test::NewPgServerDatabase();
        setAppDir(tmp.path());
    }
    void TearDown() override {
        setAppDir(QString());
        if (!db.name.isEmpty()) test::DropPgDatabase(db.name);
    }
    // dir's Database.ini names the test database.
    void useServerIn(const QString& dir) {
        QDir().mkpath(dir);
        WriteServerSetting(QDir(dir).filePath(QStringLiteral("Database.ini")),
                           {db.host, {}, db.name, db.user, {}});
    }
    QString sql(const QStringList& where, const QString& statement) {
        const CtlRun r = zephctl(QStringList{QStringLiteral("sql")} + where + QStringList{statement});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.split(u'\n', Qt::SkipEmptyParts).mid(1).join(u'|');
    }
    QTemporaryDir tmp;
    test::PgDatabase db;
};

} // namespace

TEST_F(ServerSetup, DatabaseIniChoosesTheServerAndCreateRefusesADatabaseInUse) {
    const QString dir = tmp.path() + QStringLiteral("/firm");
    useServerIn(dir);
    setAppDir(dir);
    EXPECT_EQ(ServerConnInfo(),
              QStringLiteral("host='%1' dbname='%2' user='postgres' application_name='zeph'")
                  .arg(db.host, db.name));
    CtlRun r = zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/MainData.mdb"))) << "the data lives on the server";
    EXPECT_EQ(sql({dir}, QStringLiteral("select count(*) from 用户权限表 where 用户名称='ADMIN'")),
              QStringLiteral("1"));
    // The same through --server, with a folder that has no settings at all.
    const QString other = tmp.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(other);
    EXPECT_EQ(sql({QStringLiteral("--server"), db.conninfo, other},
                  QStringLiteral("select 项目编码 from 基础定义表 where 项目编码='0000'")),
              QStringLiteral("0000"));
    // Texts compare and match without regard to the case of Latin letters, as on the file.
    EXPECT_EQ(sql({dir}, QStringLiteral("select count(*) from 用户权限表 where 用户名称='admin'")),
              QStringLiteral("1"));
    EXPECT_EQ(sql({dir}, QStringLiteral("select count(*) from 用户权限表 where 用户名称 like 'adm%'")),
              QStringLiteral("1"));

    // A second create on the same database changes nothing.
    const QString users = sql({dir}, QStringLiteral("select count(*) from 用户权限表"));
    r = zephctl({QStringLiteral("create"), dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不是空的"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(db.name)) << "names the server's database";
    EXPECT_EQ(sql({dir}, QStringLiteral("select count(*) from 用户权限表")), users);

    // A text longer than its column is refused by name, as on the file.
    r = zephctl({QStringLiteral("sql"), dir,
                 QStringLiteral("update 基础定义表 set 项目编码='12345678901' where 项目编码='0000'")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("字段“项目编码”最多只能输入 10 个字符")))
        << r.err.toStdString();
}

TEST_F(ServerSetup, BadServersAreNamedAndNothingIsMade) {
    struct Case {
        const char* what;
        QString conninfo;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"no such database", QStringLiteral("host=%1 dbname=zt_none user=postgres").arg(db.host),
         QStringLiteral("无法连接数据库服务器（%1/zt_none）").arg(db.host)},
        {"no server there", QStringLiteral("host=/nonexistent-zeph dbname=x user=postgres"),
         QStringLiteral("无法连接数据库服务器（/nonexistent-zeph/x）")},
        {"another program's database", db.conninfo, QStringLiteral("不是本系统的数据库")},
    };
    for (const Case& c : cases) {
        const CtlRun r = zephctl({QStringLiteral("--server"), c.conninfo, QStringLiteral("sql"), tmp.path(),
                                  QStringLiteral("select 1")});
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_TRUE(r.err.contains(c.expected)) << c.what << ": " << r.err.toStdString();
    }
    // Nothing was made in the database that is not ours.
    QString out;
    ASSERT_TRUE(test::PgSuperuserSql(db.name,
                                     QStringLiteral("select count(*) from pg_class where relkind='r' "
                                                    "and relnamespace='public'::regnamespace"),
                                     &out));
    EXPECT_TRUE(out.contains(QLatin1String(" 0\n"))) << out.toStdString();
    // A password on the command line is refused before anything connects.
    const CtlRun r = zephctl({QStringLiteral("--server"), db.conninfo + QStringLiteral(" password=x"),
                              QStringLiteral("sql"), tmp.path(), QStringLiteral("select 1")});
    EXPECT_EQ(r.code, 2);
}

TEST_F(ServerSetup, MigrateCopiesEveryTableExactlyAndRefusesADatabaseInUse) {
    const QString file = tmp.path() + QStringLiteral("/file");
    ASSERT_EQ(zephctl({QStringLiteral("create"), file, QStringLiteral("--demo")}).code, 0);
    // A year's log and ledger beside the fixed tables, an amount with four decimals and a text
    // with a quote, a tab and a line break.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), file,
                       QStringLiteral(
                           "update 设备资料表 set 标准租价=12345678.0625, 备注说明='it''s\t多\n行' where "
                           "设备编码=(select min(设备编码) from 设备资料表)")})
                  .code,
              0);
    ASSERT_EQ(zephctl({QStringLiteral("sql"), file,
                       QStringLiteral(
                           "Create Table 记录表2026 (发生时间 String(50) null, 设备编码 String(50) null, "
                           "事件描述 String(200) null)")})
                  .code,
              0);
    ASSERT_EQ(zephctl({QStringLiteral("sql"), file,
                       QStringLiteral("insert into 记录表2026 values ('2026-05-01 08:00:00','A1','出库')")})
                  .code,
              0);
    // Rows of tables without a numbered key, made in an order of their own and changed since.
    for (const char* statement :
         {"insert into 历史年份表 (历史年份) values ('2026')", "insert into 历史年份表 (历史年份) values ('2024')",
          "insert into 历史年份表 (历史年份) values ('2025')",
          "update 历史年份表 set 历史年份='2023' where 历史年份='2026'",
          "insert into 单位资料表 (单位简称,分类编号) values ('AAA',1)"})
        ASSERT_EQ(zephctl({QStringLiteral("sql"), file, QString::fromUtf8(statement)}).code, 0) << statement;
    const QStringList tables =
        sql({file}, QStringLiteral("select name from sqlite_master where type='table' and "
                                   "name not like 'sqlite%' and name<>'_zeph_meta' "
                                   "order by name"))
            .split(u'|');
    ASSERT_GT(tables.size(), 10);
    EXPECT_TRUE(tables.filter(QStringLiteral("记录表")).size() > 0);

    CtlRun r = zephctl({QStringLiteral("migrate"), file, QStringLiteral("--to"), db.conninfo});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("迁移完成"))) << r.out.toStdString();

    const QStringList server{QStringLiteral("--server"), db.conninfo, tmp.path()};
    // Every row of every table, compared as the lines zephctl prints them, in one order.
    const auto rows = [&](const QStringList& where, const QString& table) {
        QStringList lines = sql(where, QStringLiteral("select * from %1").arg(table)).split(u'|');
        lines.sort();
        return lines;
    };
    // The same columns (the server's own row numbers never show) and every row.
    const auto header = [&](const QStringList& where, const QString& table) {
        const CtlRun r = zephctl(QStringList{QStringLiteral("sql")} + where +
                                 QStringList{QStringLiteral("select top 1 * from %1").arg(table)});
        return r.out.section(u'\n', 0, 0);
    };
    EXPECT_TRUE(header(server, QStringLiteral("用户权限表")).startsWith(QStringLiteral("用户名称\t")));
    for (const QString& t : tables) {
        EXPECT_EQ(rows(server, t), rows({file}, t)) << t.toStdString();
        EXPECT_EQ(header(server, t), header({file}, t)) << t.toStdString();
    }
    // Lists come in the order the rows were made in the file.
    Connection onFile, onServer;
    onFile.setConnectionString(
        Connection::makeConnectionString(file + QStringLiteral("/MainData.mdb"), defaultDatabasePassword()));
    onServer.setServer(db.conninfo);
    for (const char* table : {"历史年份表", "单位资料表", "用户权限表"}) {
        QStringList lists[2];
        Connection* conns[2] = {&onFile, &onServer};
        for (int i = 0; i < 2; ++i) {
            Dataset d(*conns[i]);
            d.setSql(QStringLiteral("select * from %1").arg(QString::fromUtf8(table)));
            d.open();
            for (d.first(); !d.eof(); d.next())
                lists[i] << d.value(0).toString();
        }
        EXPECT_GT(lists[0].size(), 1) << table;
        EXPECT_EQ(lists[1], lists[0]) << table;
    }
    // A new row on the server gets a number after the copied ones.
    const QString maxId = sql({file}, QStringLiteral("select max(类别号) from 设备分类表"));
    ASSERT_EQ(zephctl(server.mid(0, 2) + QStringList{QStringLiteral("sql"), tmp.path(),
                                                     QStringLiteral("insert into 设备分类表 (父类号,类名称) "
                                                                    "values (0,'新')")})
                  .code,
              0);
    EXPECT_EQ(sql(server, QStringLiteral("select 类别号 from 设备分类表 where 类名称='新'")).toInt(),
              maxId.toInt() + 1);

    // A second migrate into the now used database is refused and changes nothing.
    r = zephctl({QStringLiteral("migrate"), file, QStringLiteral("--to"), db.conninfo});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不是空的"))) << r.err.toStdString();
    EXPECT_EQ(sql(server, QStringLiteral("select count(*) from 设备分类表 where 类名称='新'")),
              QStringLiteral("1"));
}

TEST_F(ServerSetup, TwoWorkstationsStartingAYearsTableMakeOneAndBothWrite) {
    CreateServerDatabase({db.conninfo, 10000, {}});
    Connection a, b;
    a.setServer(db.conninfo);
    b.setServer(db.conninfo);
    CreateFixedTables(a);
    // a starts the year's table and holds it; b, meanwhile, wants the same table.
    Connection::Transaction ta(a);
    a.lockName(QStringLiteral("记录表2027"));
    ASSERT_FALSE(a.tableExists(QStringLiteral("记录表2027")));
    a.execute(QStringLiteral("Create Table 记录表2027 (发生时间 String(50) null, 设备编码 String(50) null)"));
    QProcess other;
    other.start(QStringLiteral(ZEPHCTL_PATH),
                {QStringLiteral("--server"), db.conninfo, QStringLiteral("sql"), tmp.path(),
                 QStringLiteral("select count(*) from 记录表2027")});
    ASSERT_TRUE(other.waitForFinished(20000));
    EXPECT_EQ(other.exitCode(), 1) << "not there until a commits";
    Connection::Transaction tb(b);
    std::thread waiter;
    bool bSawIt = false;
    // b takes its turn on the name only when a is done, and then finds a's table.
    waiter = std::thread([&] {
        b.lockName(QStringLiteral("记录表2027"));
        bSawIt = b.tableExists(QStringLiteral("记录表2027"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.execute(QStringLiteral("insert into 记录表2027 values ('2027-01-01','A')"));
    ta.commit();
    waiter.join();
    EXPECT_TRUE(bSawIt);
    b.execute(QStringLiteral("insert into 记录表2027 values ('2027-01-01','B')"));
    tb.commit();
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from 记录表2027")).toInt(), 2);
}

// The server lost in the middle of a run (stopped as by a crash): the run's statement fails
// saying so, nothing of the run is kept, and the same connection works again once the server is
// back.
TEST(ServerLost, ARunCutOffIsUndoneAndTheNextWorks) {
    test::PgOwnServer own;
    QString why;
    if (!own.up(&why)) GTEST_SKIP() << why.toStdString();
    const test::PgDatabase db = own.newDatabase();
    CreateServerDatabase({db.conninfo, 10000, {}});
    Connection c;
    c.setServer(db.conninfo);
    CreateFixedTables(c);
    const QString add = QStringLiteral("insert into 设备分类表 (父类号,类名称) values (0,:n)");
    c.execute(add, {{QStringLiteral("n"), QStringLiteral("A")}});
    {
        Connection::Transaction run(c);
        c.execute(add, {{QStringLiteral("n"), QStringLiteral("B")}});
        ASSERT_TRUE(own.stop());
        try {
            c.execute(add, {{QStringLiteral("n"), QStringLiteral("C")}});
            ADD_FAILURE() << "a statement without a server passed";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("与数据库服务器的连接已中断，这次操作已撤销")))
                << e.message().toStdString() << " code " << int(e.code()) << " engine "
                << e.engineMessage().toStdString();
        }
        EXPECT_THROW(run.commit(), DbError);
    }
    ASSERT_TRUE(own.start());
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 设备分类表")).toInt(), 1)
        << "nothing of the cut run";
    {
        Connection::Transaction run(c);
        c.execute(add, {{QStringLiteral("n"), QStringLiteral("D")}});
        run.commit();
    }
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 设备分类表")).toInt(), 2);
}

// A create or migrate killed before its transaction committed leaves only the meta table, marked
// as still building: a restore takes no dump of it as ours, and the next create or migrate takes
// the database as empty and begins again.
TEST_F(ServerSetup, ABuildKilledBeforeItsCommitIsBegunAgain) {
    const QString dir = tmp.path() + QStringLiteral("/firm");
    useServerIn(dir);
    const QString conninfo = QStringLiteral("host=%1 dbname=%2 user=%3").arg(db.host, db.name, db.user);
    CreateServerDatabase({conninfo}); // what the killed build had committed
    EXPECT_EQ(sql({QStringLiteral("--server"), conninfo}, QStringLiteral("select value from _zeph_meta")),
              QStringLiteral("building"));

    const CtlRun r = zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sql({QStringLiteral("--server"), conninfo}, QStringLiteral("select value from _zeph_meta")),
              QStringLiteral("zeph"));
    EXPECT_NE(sql({QStringLiteral("--server"), conninfo}, QStringLiteral("select count(*) from 设备资料表")),
              QStringLiteral("0"));
    // Once built, the database is in use: a second create is refused.
    EXPECT_EQ(zephctl({QStringLiteral("create"), dir}).code, 1);
}
