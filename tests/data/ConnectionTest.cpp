#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;

namespace {
DbError::Code openError(const QString& path, const QString& password = defaultDatabasePassword()) {
    Connection c;
    c.setConnectionString(Connection::makeConnectionString(path, password));
    try {
        c.open();
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        return e.code();
    }
    return DbError::Code::Generic;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(Connection, OpenChecksFileAndPassword) {
    test::TestDb db;
    db.conn().close();
    EXPECT_EQ(openError(db.dir() + "nothing.mdb"), DbError::Code::NotFound);
    EXPECT_EQ(openError(db.dbPath(), QStringLiteral("wrong")), DbError::Code::WrongPassword);

    QFile junk(db.dir() + "junk.mdb");
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_EQ(openError(junk.fileName()), DbError::Code::NotADatabase);

    // A truncated copy is refused and the original stays as it was.
    const QByteArray whole = fileBytes(db.dbPath());
    QFile cut(db.dir() + "cut.mdb");
    cut.open(QIODevice::WriteOnly);
    cut.write(whole.left(whole.size() / 2));
    cut.close();
    EXPECT_EQ(openError(cut.fileName()), DbError::Code::Corrupt);
    EXPECT_EQ(fileBytes(db.dbPath()), whole);

    // A password with quotes travels through the connection string intact.
    QTemporaryDir other;
    CreateDeliveredDatabase(other.path(), QStringLiteral("a'b;c\"d"));
    Connection c;
    c.setConnectionString(Connection::makeConnectionString(other.path() + "/MainData.mdb", QStringLiteral("a'b;c\"d")));
    EXPECT_NO_THROW(c.open());

    // Open on first query.
    Connection lazy;
    PrepareConnection(lazy);
    EXPECT_FALSE(lazy.isOpen());
    EXPECT_EQ(lazy.scalar(QStringLiteral("select 项目编码 from 基础定义表")).toString(), QStringLiteral("0000"));
    EXPECT_TRUE(lazy.isOpen());
}

TEST(Connection, CreateRefusesToOverwrite) {
    test::TestDb db;
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2026')"));
    EXPECT_THROW(CreateDeliveredDatabase(db.dir()), DbError);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 历史年份表")).toInt(), 1);
}

TEST(Connection, ASecondWriterWaitsThenFailsClearly) {
    test::TestDb db;
    Connection other;
    other.setConnectionString(db.conn().connectionString());
    other.setBusyTimeout(200);
    Connection::Transaction tx(db.conn());
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2025')"));
    try {
        other.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2024')"));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Busy);
        EXPECT_TRUE(e.message().contains(QStringLiteral("其他程序")));
    }
    tx.commit();
    EXPECT_NO_THROW(other.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2024')")));
}

TEST(Connection, AFullDiskFailsClearlyAndKeepsTheFile) {
    test::TestDb db;
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2025')"));
    const int pages = int(db.conn().scalar(QStringLiteral("PRAGMA page_count")).toInt());
    db.conn().setMaxPageCount(pages + 1);
    try {
        Connection::Transaction tx(db.conn());
        for (int i = 0; i < 2000; ++i)
            db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
                              {{QStringLiteral("c"), QStringLiteral("X%1").arg(i)}, {QStringLiteral("n"), QString(200, 'n')}});
        tx.commit();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Full);
    }
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 0);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

TEST(Connection, ReadOnlyFolderFailsClearly) {
    test::TestDb db;
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2024')"));
    db.conn().close();
    const QByteArray before = fileBytes(db.dbPath());
    // Root ignores permission bits; an immutable folder stops root too.
    const bool root = geteuid() == 0;
    if (root) {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db.dir()}) != 0)
            GTEST_SKIP() << "cannot make the folder read-only here";
    } else {
        QFile::setPermissions(db.dir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const auto restore = qScopeGuard([&] {
        if (root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db.dir()});
        else
            QFile::setPermissions(db.dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    try {
        db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2025')"));
        ADD_FAILURE();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::ReadOnly) << e.what();
    }
    EXPECT_EQ(fileBytes(db.dbPath()), before);
}

TEST(Connection, BulkRunUndoesAFailingRowAlone) {
    test::TestDb db;
    QStringList errors;
    {
        Connection::BulkRun run(db.conn());
        for (const char* code : {"A", "B", "A", "C"}) {
            const QString err = run.step([&] {
                db.conn().execute(QStringLiteral("insert into 历史月份表 (历史月份) values (:c)"),
                                  {{QStringLiteral("c"), QString::fromUtf8(code)}});
                db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码) values (:c)"),
                                  {{QStringLiteral("c"), QString::fromUtf8(code)}});
            });
            if (!err.isEmpty())
                errors << err;
        }
    }
    EXPECT_EQ(errors.size(), 1);
    // the failed row's first statement was undone with it
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 历史月份表")).toInt(), 3);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 3);
}

TEST(Connection, KilledInTheMiddleOfABulkRunKeepsCommittedRowsOnly) {
    test::TestDb db;
    db.conn().close();
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        Connection c;
        c.setConnectionString(db.conn().connectionString());
        for (int i = 0; i < 10; ++i)
            c.execute(QStringLiteral("insert into 设备资料表 (设备编码) values (:c)"), {{QStringLiteral("c"), QStringLiteral("C%1").arg(i)}});
        Connection::BulkRun run(c);
        for (int i = 0;; ++i) {
            run.step([&] {
                c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
                          {{QStringLiteral("c"), QStringLiteral("B%1").arg(i)}, {QStringLiteral("n"), QString(100, 'x')}});
            });
            if (i == 500) {
                const char ok = 1;
                (void)!write(pipefd[1], &ok, 1);
            }
        }
    }
    close(pipefd[1]);
    char ok = 0;
    ASSERT_EQ(read(pipefd[0], &ok, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 10);
}

TEST(Schema, DeliveredFileHoldsEveryFixedTableAndColumn) {
    test::TestDb db;
    struct Col {
        const char* table;
        const char* column;
        FieldType type;
        int size;
    } cols[] = {
        {"设备资料表", "设备编码", FieldType::Text, 50},   {"设备资料表", "分类编号", FieldType::Long, 0},
        {"设备资料表", "设备名称", FieldType::Text, 255},  {"设备资料表", "名称简码", FieldType::Text, 10},
        {"设备资料表", "标准租价", FieldType::Money, 0},   {"设备资料表", "起租日期", FieldType::Date, 0},
        {"设备资料表", "损赔说明", FieldType::Text, 80},   {"设备资料表", "本期天数", FieldType::Long, 0},
        {"设备资料表", "调整天数", FieldType::Short, 0},   {"设备分类表", "类别号", FieldType::Counter, 0},
        {"单位分类表", "类名称", FieldType::Text, 30},     {"人员分类表", "分类串", FieldType::Text, 50},
        {"人员分类表", "底标识", FieldType::Short, 0},     {"单位资料表", "单位简称", FieldType::Text, 100},
        {"单位资料表", "单位类型", FieldType::Text, 10},   {"单位资料表", "Email", FieldType::Text, 50},
        {"人员资料表", "人员名称", FieldType::Text, 20},   {"人员资料表", "住址", FieldType::Text, 100},
        {"用户权限表", "用户名称", FieldType::Text, 10},   {"用户权限表", "用户口令", FieldType::Text, 255},
        {"用户权限表", "报废账目代码", FieldType::Text, 10}, {"基础定义表", "项目名称", FieldType::Text, 255},
        {"历史年份表", "历史年份", FieldType::Text, 10},   {"历史月份表", "历史月份", FieldType::Text, 10},
    };
    for (const auto& c : cols) {
        Dataset q(db.conn());
        q.setSql(QStringLiteral("select * from %1").arg(QString::fromUtf8(c.table)));
        q.open();
        const int i = q.fieldIndex(QString::fromUtf8(c.column));
        ASSERT_GE(i, 0) << c.table << "." << c.column;
        EXPECT_EQ(q.field(i).type, c.type) << c.column;
        EXPECT_EQ(q.field(i).size, c.size) << c.column;
    }
    EXPECT_EQ(db.conn().tableNames().size(), fixedTableNames().size());
    // Keys are unique without regard to ASCII letter case.
    for (const auto& [table, key] : {std::pair{"设备资料表", "设备编码"}, {"单位资料表", "单位简称"},
                                     {"人员资料表", "人员名称"}, {"用户权限表", "用户名称"}}) {
        db.conn().execute(QStringLiteral("insert into %1 (%2) values ('Ab')").arg(QString::fromUtf8(table), QString::fromUtf8(key)));
        EXPECT_THROW(db.conn().execute(QStringLiteral("insert into %1 (%2) values ('aB')").arg(QString::fromUtf8(table), QString::fromUtf8(key))),
                     DbError)
            << table;
    }
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 基础定义表 where 项目编码='0000'")).toInt(), 1);
}

TEST(Upgrade, AddsMissingColumnsOnceAndKeepsRows) {
    test::TestDb db;
    db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码) values ('K1')"));
    db.conn().execute(QStringLiteral("ALTER TABLE 设备资料表 DROP COLUMN 调整天数"));
    db.conn().execute(QStringLiteral("Create Table 租金表2012 (ID COUNTER null,日期 String(50) null,调整天数 SMALLINT null)"));
    QStringList warnings;
    const auto warn = [&](const QString& w) { warnings << w; };
    UpgradeDatabase(db.conn(), warn);
    EXPECT_TRUE(warnings.isEmpty());
    Dataset q(db.conn());
    q.setSql(QStringLiteral("select * from 设备资料表"));
    q.open();
    EXPECT_TRUE(q.findField(QStringLiteral("调整天数")));
    EXPECT_EQ(q.rowCount(), 1);
    Dataset l(db.conn());
    l.setSql(QStringLiteral("select * from 租金表2012"));
    l.open();
    EXPECT_TRUE(l.findField(QStringLiteral("调整标志")));
    const QString schema = db.conn().scalar(QStringLiteral("select group_concat(sql) from sqlite_master")).toString();
    UpgradeDatabase(db.conn(), warn); // the second run changes nothing
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select group_concat(sql) from sqlite_master")).toString(), schema);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST(Upgrade, AMissingFileWarnsWithTheEngineMessage) {
    test::TestDb db;
    db.conn().close();
    QFile::remove(db.dbPath());
    QStringList warnings;
    UpgradeDatabase(db.conn(), [&](const QString& w) { warnings << w; });
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("升级数据库出错:")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("MainData.mdb")));
}

// Every kind of value goes in by name and by position and reads back as it went in: texts with
// Chinese, an empty text, a NUL inside, one long enough to grow the statement's text buffer, and
// dates, which a DATE column would otherwise try to read as numbers.
TEST(Connection, BoundValuesReadBackExactly) {
    test::TestDb db;
    Connection& c = db.conn();
    c.execute(QStringLiteral("create table 绑定测试 (k INTEGER, t TEXT, d DATE, m MONEY)"));
    const QString withNul = QStringLiteral("甲") + QChar(0) + QStringLiteral("乙");
    struct Case {
        Value t;
        Value d;
        Value m;
        const char* typeOfT;
    };
    const Case cases[] = {
        {QStringLiteral("挖掘机 PC200"), Value(QDate(2013, 1, 5)), Value(Money::fromUnits(125000)), "text"},
        {QString(), Value(QDateTime(QDate(2012, 12, 20), QTime(8, 30, 5))), Value(Money::fromUnits(-500)), "text"},
        {withNul, Value(), Value(std::int64_t(7)), "text"},
        {QString(3000, QChar(0x4E2D)), Value(QDate(1900, 2, 28)), Value(), "text"},
        {Value(), Value(QDate(9999, 12, 31)), Value(0.05), "null"},
    };
    const QString named = QStringLiteral("insert into 绑定测试 (k,t,d,m) values (:k,:t,:d,:m)");
    const QString positional = QStringLiteral("insert into 绑定测试 (k,t,d,m) values (?,?,?,?)");
    int k = 0;
    for (const Case& cs : cases) {
        c.execute(named, {{QStringLiteral("k"), ++k}, {QStringLiteral("t"), cs.t}, {QStringLiteral("d"), cs.d},
                          {QStringLiteral("m"), cs.m}});
        const Value row[] = {Value(++k), cs.t, cs.d, cs.m};
        c.executePositional(positional, row);
    }
    for (int i = 1; i <= k; ++i) {
        const Case& cs = cases[(i - 1) / 2];
        const Params key{{QStringLiteral("k"), i}};
        SCOPED_TRACE(i);
        EXPECT_EQ(c.scalar(QStringLiteral("select t from 绑定测试 where k=:k"), key).toString(), cs.t.toString());
        EXPECT_EQ(c.scalar(QStringLiteral("select typeof(t) from 绑定测试 where k=:k"), key).toString(),
                  QString::fromUtf8(cs.typeOfT));
        EXPECT_EQ(c.scalar(QStringLiteral("select length(CAST(t AS BLOB)) from 绑定测试 where k=:k"), key).toInt(),
                  cs.t.toString().toUtf8().size());
        EXPECT_EQ(c.scalar(QStringLiteral("select d from 绑定测试 where k=:k"), key).toString(), cs.d.toString());
        EXPECT_EQ(c.scalar(QStringLiteral("select m from 绑定测试 where k=:k"), key).toMoney(), cs.m.toMoney());
    }
    // A wrong number of values is refused, and the statement is free for the next call.
    const Value tooFew[] = {Value(99), Value(QStringLiteral("x"))};
    EXPECT_THROW(c.executePositional(positional, tooFew), DbError);
    const Value right[] = {Value(99), Value(QStringLiteral("x")), Value(), Value()};
    EXPECT_EQ(c.executePositional(positional, right), 1);
}
