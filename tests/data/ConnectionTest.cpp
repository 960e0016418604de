/*
 * Runs the database layer against real files and checks which DbError code comes back, which rows
 * survive and whether the file's bytes change. Tests mostly start from a test::TestDb, damage,
 * lock or upgrade its file, and then look at it through its own connection or a new one. A closed
 * connection opens again at its next statement, so tests close db.conn() before copying, deleting
 * or sharing the file and query through it afterwards. Lock conflicts come from a second
 * Connection on the same file, crashes from a forked child killed with SIGKILL. Upgrade tests run
 * UpgradeDatabase twice and compare the schema text, since the second run must change nothing.
 */
#include "data/Connection.h"
#include "data/AppDir.h"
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
// Tries to open the file and returns the code of the DbError thrown, after checking that it
// carries a message. A successful open returns Generic, so a test expecting a specific refusal
// also fails when the file opens.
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

// Reads the file as it lies on disk, without the database engine, so two results can be compared
// byte for byte. A file that can't be opened gives an empty array.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(Connection, OpenChecksFileAndPassword) {
    test::TestDb db;
    // Closed first, so the opens and raw reads below meet a file this connection no longer holds.
    db.conn().close();
    EXPECT_EQ(openError(db.dir() + "nothing.mdb"), DbError::Code::NotFound);
    EXPECT_EQ(openError(db.dbPath(), QStringLiteral("wrong")), DbError::Code::WrongPassword);

    QFile junk(db.dir() + "junk.mdb");
    junk.open(QIODevice::WriteOnly);
    // Long enough to hold a database header but without one, so the content and not the length
    // decides the code.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_EQ(openError(junk.fileName()), DbError::Code::NotADatabase);

    // A truncated copy is refused and the original stays as it was.
    const QByteArray whole = fileBytes(db.dbPath());
    QFile cut(db.dir() + "cut.mdb");
    cut.open(QIODevice::WriteOnly);
    // The first half still contains the header, so the file is recognised as a database and must
    // be reported as Corrupt, not as NotADatabase.
    cut.write(whole.left(whole.size() / 2));
    cut.close();
    EXPECT_EQ(openError(cut.fileName()), DbError::Code::Corrupt);
    EXPECT_EQ(fileBytes(db.dbPath()), whole);

    // A password with quotes travels through the connection string intact.
    QTemporaryDir other;
    // The semicolon and both kinds of quote have a meaning of their own in a connection string. If
    // makeConnectionString() didn't quote them, the password would arrive changed and open() would
    // throw.
    CreateDeliveredDatabase(other.path(), QStringLiteral("a'b;c\"d"));
    Connection c;
    c.setConnectionString(
        Connection::makeConnectionString(other.path() + "/MainData.mdb", QStringLiteral("a'b;c\"d")));
    EXPECT_NO_THROW(c.open());

    // Open on first query.
    Connection lazy;
    // Preparing only sets the connection up; scalar() below opens the file by itself, which the
    // two isOpen() checks show.
    PrepareConnection(lazy);
    EXPECT_FALSE(lazy.isOpen());
    EXPECT_EQ(lazy.scalar(QStringLiteral("select 项目编码 from 基础定义表")).toString(),
              QStringLiteral("0000"));
    EXPECT_TRUE(lazy.isOpen());
}

TEST(Connection, CreateRefusesToOverwrite) {
    test::TestDb db;
    // This row marks the existing file. The exception alone wouldn't prove that the file survived,
    // but a count of 1 afterwards shows it wasn't replaced by a fresh one.
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2026')"));
    EXPECT_THROW(CreateDeliveredDatabase(db.dir()), DbError);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 历史年份表")).toInt(), 1);
}

TEST(Connection, ASecondWriterWaitsThenFailsClearly) {
    test::TestDb db;
    Connection other;
    other.sameDatabaseAs(db.conn());
    // A short wait, so the refused write gives up soon.
    other.setBusyTimeout(200);
    Connection::Transaction tx(db.conn());
    // From this insert until tx.commit() the first connection holds SQLite's write lock, so the
    // other connection's insert has to wait and then fail.
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2025')"));
    try {
        other.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2024')"));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Busy);
        // The message must tell the user that another program is using the file.
        EXPECT_TRUE(e.message().contains(QStringLiteral("其他程序")));
    }
    tx.commit();
    // The same statement on the same connection now succeeds: the commit released the lock, and
    // the earlier failure left the connection usable.
    EXPECT_NO_THROW(other.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2024')")));
}

TEST(Connection, AFullDiskFailsClearlyAndKeepsTheFile) {
    test::TestDb db;
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2025')"));
    const int pages = int(db.conn().scalar(QStringLiteral("PRAGMA page_count")).toInt());
    // The file may grow by one page only. 2000 rows with names of 200 characters need about 400
    // KB, so an insert or the commit must run out of room.
    db.conn().setMaxPageCount(pages + 1);
    try {
        Connection::Transaction tx(db.conn());
        for (int i = 0; i < 2000; ++i)
            db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
                              {{QStringLiteral("c"), QStringLiteral("X%1").arg(i)},
                               {QStringLiteral("n"), QString(200, 'n')}});
        tx.commit();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Full);
    }
    // tx is declared inside the try block, so it is destroyed before the handler runs. A count of
    // 0 shows that the inserts which had succeeded were undone too, not just the failing one.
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
        // chattr can be missing or the file system may not support the flag; the test is then
        // skipped. This happens before the guard below exists, as there is nothing to restore.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db.dir()}) != 0)
            GTEST_SKIP() << "cannot make the folder read-only here";
    } else {
        // Only the folder loses its write permission. The database file itself stays writable, but
        // SQLite can't create its rollback journal beside it, so the write must fail.
        QFile::setPermissions(db.dir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Declared after db and therefore run before db is destroyed, also when the test leaves early,
    // so db finds its folder writable again.
    const auto restore = qScopeGuard([&] {
        if (root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db.dir()});
        else
            QFile::setPermissions(db.dir(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    try {
        // The connection was closed above, so this statement also reopens the file. The error may
        // come from the open or from the insert; both must be reported as ReadOnly.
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
        // The inner block ends the run, and with it commits the good rows, before the counts below
        // are taken.
        Connection::BulkRun run(db.conn());
        // The second "A" is refused at the latest by the unique key 设备编码. step() returns that
        // error as text instead of throwing, so "C" is still tried and A, B and C remain: 3 rows
        // in both tables.
        for (const char* code : {"A", "B", "A", "C"}) {
            const QString err = run.step([&] {
                db.conn().execute(QStringLiteral("insert into 历史月份表 (历史月份) values (:c)"),
                                  {{QStringLiteral("c"), QString::fromUtf8(code)}});
                db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码) values (:c)"),
                                  {{QStringLiteral("c"), QString::fromUtf8(code)}});
            });
            if (!err.isEmpty()) errors << err;
        }
    }
    EXPECT_EQ(errors.size(), 1);
    // the failed row's first statement was undone with it
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 历史月份表")).toInt(), 3);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 3);
}

TEST(Connection, KilledInTheMiddleOfABulkRunKeepsCommittedRowsOnly) {
    test::TestDb db;
    // An open SQLite connection must not be carried across fork(), so it is closed here and the
    // child opens its own.
    db.conn().close();
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        Connection c;
        c.sameDatabaseAs(db.conn());
        // These ten inserts run outside a transaction, so they are committed one by one before the
        // bulk run starts.
        for (int i = 0; i < 10; ++i)
            c.execute(QStringLiteral("insert into 设备资料表 (设备编码) values (:c)"),
                      {{QStringLiteral("c"), QStringLiteral("C%1").arg(i)}});
        Connection::BulkRun run(c);
        // The loop has no end: the child keeps inserting until it is killed, so the run never
        // reaches its commit and the child never returns into the test framework.
        for (int i = 0;; ++i) {
            run.step([&] {
                c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
                          {{QStringLiteral("c"), QStringLiteral("B%1").arg(i)},
                           {QStringLiteral("n"), QString(100, 'x')}});
            });
            // After 501 steps, i from 0 to 500, one byte tells the parent that the run is well
            // under way.
            if (i == 500) {
                const char ok = 1;
                (void)!write(pipefd[1], &ok, 1);
            }
        }
    }
    // The parent must drop its copy of the write end. Otherwise read() would block forever if the
    // child died before signalling, instead of returning 0 and failing the assertion.
    close(pipefd[1]);
    char ok = 0;
    ASSERT_EQ(read(pipefd[0], &ok, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, and its file locks with it, before the file is opened
    // again.
    waitpid(pid, &status, 0);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Only C0 to C9 were committed; the 501 or more B rows of the unfinished run must be gone.
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 10);
}

// Opens the tables through Dataset and compares the reported type and size of selected columns
// with the expected layout, then checks the number of tables, the uniqueness of keys and the one
// row a new file starts with.
TEST(Schema, DeliveredFileHoldsEveryFixedTableAndColumn) {
    test::TestDb db;
    struct Col {
        const char* table;
        const char* column;
        FieldType type;
        // Declared length of a Text column; the other types in the list report 0.
        int size;
    } cols[] = {
        {"设备资料表", "设备编码", FieldType::Text, 50},     {"设备资料表", "分类编号", FieldType::Long, 0},
        {"设备资料表", "设备名称", FieldType::Text, 255},    {"设备资料表", "名称简码", FieldType::Text, 10},
        {"设备资料表", "标准租价", FieldType::Money, 0},     {"设备资料表", "起租日期", FieldType::Date, 0},
        {"设备资料表", "损赔说明", FieldType::Text, 80},     {"设备资料表", "本期天数", FieldType::Long, 0},
        {"设备资料表", "调整天数", FieldType::Short, 0},     {"设备分类表", "类别号", FieldType::Counter, 0},
        {"单位分类表", "类名称", FieldType::Text, 30},       {"人员分类表", "分类串", FieldType::Text, 50},
        {"人员分类表", "底标识", FieldType::Short, 0},       {"单位资料表", "单位简称", FieldType::Text, 100},
        {"单位资料表", "单位类型", FieldType::Text, 10},     {"单位资料表", "Email", FieldType::Text, 50},
        {"人员资料表", "人员名称", FieldType::Text, 20},     {"人员资料表", "住址", FieldType::Text, 100},
        {"用户权限表", "用户名称", FieldType::Text, 10},     {"用户权限表", "用户口令", FieldType::Text, 255},
        {"用户权限表", "报废账目代码", FieldType::Text, 10}, {"基础定义表", "项目名称", FieldType::Text, 255},
        {"历史年份表", "历史年份", FieldType::Text, 10},     {"历史月份表", "历史月份", FieldType::Text, 10},
    };
    for (const auto& c : cols) {
        Dataset q(db.conn());
        q.setSql(QStringLiteral("select * from %1").arg(QString::fromUtf8(c.table)));
        q.open();
        const int i = q.fieldIndex(QString::fromUtf8(c.column));
        // A missing column gives a negative index, so the test has to stop here before field(i) is
        // called with it.
        ASSERT_GE(i, 0) << c.table << "." << c.column;
        EXPECT_EQ(q.field(i).type, c.type) << c.column;
        EXPECT_EQ(q.field(i).size, c.size) << c.column;
    }
    EXPECT_EQ(db.conn().tableNames().size(), fixedTableNames().size());
    // Keys are unique without regard to ASCII letter case.
    for (const auto& [table, key] : {std::pair{"设备资料表", "设备编码"},
                                     {"单位资料表", "单位简称"},
                                     {"人员资料表", "人员名称"},
                                     {"用户权限表", "用户名称"}}) {
        // 'Ab' must go in with only the key column filled; 'aB' differs from it in letter case
        // alone and must then be refused.
        db.conn().execute(QStringLiteral("insert into %1 (%2) values ('Ab')")
                              .arg(QString::fromUtf8(table), QString::fromUtf8(key)));
        EXPECT_THROW(db.conn().execute(QStringLiteral("insert into %1 (%2) values ('aB')")
                                           .arg(QString::fromUtf8(table), QString::fromUtf8(key))),
                     DbError)
            << table;
    }
    EXPECT_EQ(
        db.conn().scalar(QStringLiteral("select count(*) from 基础定义表 where 项目编码='0000'")).toInt(), 1);
}

// Builds older layouts by hand, runs the upgrade and checks that the missing columns appear, the
// rows stay and a second run leaves the schema text untouched.
TEST(Upgrade, AddsMissingColumnsOnceAndKeepsRows) {
    test::TestDb db;
    db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码) values ('K1')"));
    // Takes the equipment table back to a layout without this column, with row K1 already in it.
    db.conn().execute(QStringLiteral("ALTER TABLE 设备资料表 DROP COLUMN 调整天数"));
    // This year table has 调整天数 but lacks 调整标志, so the upgrade has to look for the two columns
    // separately.
    db.conn().execute(QStringLiteral(
        "Create Table 租金表2012 (ID COUNTER null,日期 String(50) null,调整天数 SMALLINT null)"));
    // year tables of an older version, with entries, lacking both adjustment columns
    for (const char* year : {"2011", "2013"}) {
        db.conn().execute(
            QStringLiteral(
                "Create Table 租金表%1 (ID COUNTER null,日期 String(50) null,设备编码 String(50) null)")
                .arg(QLatin1String(year)));
        // arg() replaces both places marked %1: for 2011 the row goes into 租金表2011 with the date
        // '2011-05'.
        db.conn().execute(QStringLiteral("insert into 租金表%1 (日期,设备编码) values ('%1-05','K1')")
                              .arg(QLatin1String(year)));
    }
    QStringList warnings;
    // UpgradeDatabase reports trouble through this callback, so an empty list is the sign that it
    // went through.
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
    for (const char* year : {"2011", "2013"}) {
        Dataset y(db.conn());
        y.setSql(QStringLiteral("select * from 租金表%1").arg(QLatin1String(year)));
        y.open();
        EXPECT_TRUE(y.findField(QStringLiteral("调整天数")) && y.findField(QStringLiteral("调整标志")))
            << year;
        EXPECT_EQ(y.rowCount(), 1) << year;
    }
    // The joined CREATE statements from sqlite_master serve as a fingerprint of the schema; a
    // column added twice or a table rebuilt differently would change it.
    const QString schema =
        db.conn().scalar(QStringLiteral("select group_concat(sql) from sqlite_master")).toString();
    UpgradeDatabase(db.conn(), warn); // the second run changes nothing
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select group_concat(sql) from sqlite_master")).toString(),
              schema);
    EXPECT_TRUE(warnings.isEmpty());
}

// With the file gone, UpgradeDatabase must not throw but hand over exactly one warning: its own
// prefix followed by an error text that names the file.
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
    // The NUL in the middle would end a C string after the first character. The full text is 3 + 1
    // + 3 = 7 bytes in UTF-8, which the byte length check below compares.
    const QString withNul = QStringLiteral("甲") + QChar(0) + QStringLiteral("乙");
    struct Case {
        Value t;
        Value d;
        Value m;
        // Storage class SQLite must report for t. It separates an empty QString, which has to stay
        // "text", from an empty Value, which becomes "null".
        const char* typeOfT;
    };
    const Case cases[] = {
        {QStringLiteral("挖掘机 PC200"), Value(QDate(2013, 1, 5)), Value(Money::fromUnits(125000)), "text"},
        {QString(), Value(QDateTime(QDate(2012, 12, 20), QTime(8, 30, 5))), Value(Money::fromUnits(-500)),
         "text"},
        {withNul, Value(), Value(std::int64_t(7)), "text"},
        {QString(3000, QChar(0x4E2D)), Value(QDate(1900, 2, 28)), Value(), "text"},
        {Value(), Value(QDate(9999, 12, 31)), Value(0.05), "null"},
    };
    const QString named = QStringLiteral("insert into 绑定测试 (k,t,d,m) values (:k,:t,:d,:m)");
    const QString positional = QStringLiteral("insert into 绑定测试 (k,t,d,m) values (?,?,?,?)");
    int k = 0;
    for (const Case& cs : cases) {
        c.execute(named, {{QStringLiteral("k"), ++k},
                          {QStringLiteral("t"), cs.t},
                          {QStringLiteral("d"), cs.d},
                          {QStringLiteral("m"), cs.m}});
        // A case is written twice under consecutive keys, first by name and then by position: the
        // first case gets k = 1 and 2, the fifth k = 9 and 10.
        const Value row[] = {Value(++k), cs.t, cs.d, cs.m};
        c.executePositional(positional, row);
    }
    for (int i = 1; i <= k; ++i) {
        // Maps a key back to its case: i = 1 and 2 give index 0, i = 9 and 10 give index 4.
        const Case& cs = cases[(i - 1) / 2];
        const Params key{{QStringLiteral("k"), i}};
        SCOPED_TRACE(i);
        EXPECT_EQ(c.scalar(QStringLiteral("select t from 绑定测试 where k=:k"), key).toString(),
                  cs.t.toString());
        EXPECT_EQ(c.scalar(QStringLiteral("select typeof(t) from 绑定测试 where k=:k"), key).toString(),
                  QString::fromUtf8(cs.typeOfT));
        // Counted on a BLOB because SQLite's length() of a text stops at the first NUL, while the
        // length of a BLOB is its number of bytes.
        EXPECT_EQ(
            c.scalar(QStringLiteral("select length(CAST(t AS BLOB)) from 绑定测试 where k=:k"), key).toInt(),
            cs.t.toString().toUtf8().size());
        EXPECT_EQ(c.scalar(QStringLiteral("select d from 绑定测试 where k=:k"), key).toString(),
                  cs.d.toString());
        EXPECT_EQ(c.scalar(QStringLiteral("select m from 绑定测试 where k=:k"), key).toMoney(),
                  cs.m.toMoney());
    }
    // A wrong number of values is refused, and the statement is free for the next call.
    const Value tooFew[] = {Value(99), Value(QStringLiteral("x"))};
    // Two values for four placeholders. The same SQL text is run again right after, so a statement
    // left half bound by the refusal would show up there.
    EXPECT_THROW(c.executePositional(positional, tooFew), DbError);
    const Value right[] = {Value(99), Value(QStringLiteral("x")), Value(), Value()};
    EXPECT_EQ(c.executePositional(positional, right), 1);
}

namespace {

// The header's page count and the file's size, read without SQLite and without a lock.
bool headerBeyondEnd(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The first 100 bytes of an SQLite file are its header. A file that can't be opened or is
    // shorter gives false, and the polling caller simply looks again.
    const QByteArray h = f.read(100);
    if (h.size() < 100) return false;
    // char may be signed, so the byte goes through quint8 first; otherwise 0x90 would widen to
    // 0xFFFFFF90 and spoil the sums below.
    const auto u = [&](int at) { return quint32(quint8(h[at])); };
    // Header numbers are stored with the high byte first: bytes 0x10 0x00 at offset 16 give a page
    // size of 4096.
    const quint32 pageSize = (u(16) << 8) | u(17);
    const quint32 pages = (u(28) << 24) | (u(29) << 16) | (u(30) << 8) | u(31);
    // Widened before multiplying, because the product of two 32-bit numbers can overflow. For
    // example, 10 pages of 4096 bytes are 40960, so a file of 36864 bytes gives true.
    return qint64(pages) * pageSize > f.size();
}

// A child process that commits one transaction growing the file by some 30 MB. Returns its pid
// once the commit is under way, when the header already counts pages the file does not have yet
// (the state a crash leaves, with a hot journal beside it), or -1 when the commit got past that
// point unseen.
pid_t startGrowingCommit(const QString& connectionString, const QString& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        Connection c;
        c.setConnectionString(connectionString);
        Connection::Transaction tx(c);
        for (int i = 0; i < 60000; ++i)
            c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
                      {{QStringLiteral("c"), QStringLiteral("G%1").arg(i)},
                       {QStringLiteral("n"), QString(160, 'g')}});
        tx.commit();
        // Ends the child at once, without destructors or exit handlers, so it doesn't carry on as
        // a second copy of the test program.
        _exit(0);
    }
    const QString journal = path + QStringLiteral("-journal");
    for (;;) {
        // Both signs are needed: the journal's presence shows that the commit isn't finished, and
        // the header shows that page 1 was written before the file reached its new length.
        if (QFile::exists(journal) && headerBeyondEnd(path)) return pid;
        int status = 0;
        // WNOHANG only asks whether the child has ended. If it has, this call also reaps it, so
        // the caller has no process left to wait for.
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    }
}

} // namespace

// A crash in the middle of a commit that grows the file leaves a header counting pages the file
// lacks, and a hot journal; another process in the middle of such a commit shows the same header.
// Either way the next open succeeds (after rolling the journal back, or after waiting for the
// writer), and the file is whole.
TEST(Connection, OpensAFileCaughtInTheMiddleOfAGrowingCommit) {
    struct Case {
        const char* what;
        bool kill;
    };
    for (const Case& cs : {Case{"writer killed", true}, Case{"writer still committing", false}}) {
        SCOPED_TRACE(cs.what);
        test::TestDb db;
        db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码) values ('K1')"));
        db.conn().close();
        pid_t pid = -1;
        for (int attempt = 0; attempt < 10 && pid < 0; ++attempt)
            pid = startGrowingCommit(db.conn().connectionString(), db.dbPath());
        // The test must stop here on -1: kill(-1, ...) would signal every process this user may
        // signal, and waitpid(-1, ...) would wait for any child.
        ASSERT_GT(pid, 0) << "never caught the commit half-way";
        if (cs.kill) kill(pid, SIGKILL);
        Connection next;
        PrepareConnection(next);
        // Long enough for the writer that is still alive to finish its commit while this
        // connection waits.
        next.setBusyTimeout(60000);
        QStringList warnings;
        // The upgrade is the first to open the file, so it is the one that meets the half-written
        // state, and it must get through without a warning.
        UpgradeDatabase(next, [&](const QString& w) { warnings << w; });
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('|')).toStdString();
        EXPECT_NO_THROW(next.open());
        int status = 0;
        // Reaps the killed child, or waits for the living one to end, so its transaction is
        // settled before the rows are counted.
        waitpid(pid, &status, 0);
        EXPECT_EQ(next.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const std::int64_t rows = next.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt();
        // A killed writer leaves only K1; one that finished adds its 60000 rows to it.
        EXPECT_EQ(rows, cs.kill ? 1 : 60001);
        EXPECT_FALSE(QFile::exists(db.dbPath() + QStringLiteral("-journal")));
    }
}

// A file cut short with no journal beside it is still refused, with its own text, and left as it is.
TEST(Connection, ATruncatedFileWithoutJournalIsRefused) {
    test::TestDb db;
    for (int i = 0; i < 200; ++i)
        db.conn().execute(
            QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
            {{QStringLiteral("c"), QStringLiteral("T%1").arg(i)}, {QStringLiteral("n"), QString(200, 'n')}});
    db.conn().close();
    const QByteArray whole = fileBytes(db.dbPath());
    // Keeps the first half, everything but the last 4096 bytes, and only the first 12288 bytes.
    // The header survives in these cuts, so it counts more pages than the file holds.
    for (const qsizetype keep : {whole.size() / 2, whole.size() - 4096, qsizetype(3 * 4096)}) {
        SCOPED_TRACE(keep);
        QFile cut(db.dir() + "cut.mdb");
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(whole.left(keep));
        cut.close();
        Connection c;
        c.setConnectionString(Connection::makeConnectionString(cut.fileName(), defaultDatabasePassword()));
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbError::Code::Corrupt);
            // Corrupt alone isn't enough: the text must say that the file is incomplete and may
            // have been cut short.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("数据库文件不完整（可能已被截断）")))
                << e.what();
        }
        EXPECT_EQ(fileBytes(cut.fileName()), whole.left(keep));
    }
}

// A COMMIT that fails (a reader holds the file past the busy timeout) is undone and reported; the
// connection is out of the transaction, so every later statement reported done is in the file and
// the next transaction starts. A bulk run ending so throws from its end instead of passing quietly.
TEST(Connection, AFailedCommitIsUndoneAndReported) {
    test::TestDb db;
    Connection& w = db.conn();
    w.setBusyTimeout(200);
    Connection reader;
    reader.sameDatabaseAs(w);
    // Counts through a fresh connection, which sees only what has been committed to the file and
    // not what w still holds in a transaction.
    const auto count = [&](const char* code) {
        Connection fresh;
        fresh.sameDatabaseAs(w);
        return fresh
            .scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码=:c"),
                    {{QStringLiteral("c"), QString::fromUtf8(code)}})
            .toInt();
    };
    const auto insert = [&](const char* code) {
        w.execute(QStringLiteral("insert into 设备资料表 (设备编码) values (:c)"),
                  {{QStringLiteral("c"), QString::fromUtf8(code)}});
    };
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Transaction::commit",
         [&] {
             Connection::Transaction tx(w);
             insert("IN1");
             tx.commit();
         }},
        {"BulkRun::commit",
         [&] {
             Connection::BulkRun run(w);
             // The step itself succeeds although the reader is active, because SQLite lets a
             // writer prepare its changes beside readers; only the commit needs the file to
             // itself.
             EXPECT_EQ(run.step([&] { insert("IN2"); }), QString());
             run.commit();
         }},
        {"end of a BulkRun's scope",
         [&] {
             // There is no commit() call here, so the expected exception has to come from the end
             // of run's scope.
             Connection::BulkRun run(w);
             EXPECT_EQ(run.step([&] { insert("IN3"); }), QString());
         }},
    };
    int n = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        // BEGIN alone takes no lock. The select after it takes the shared lock, which the open
        // transaction then keeps until the reader's COMMIT.
        reader.execute(QStringLiteral("BEGIN"));
        reader.scalar(QStringLiteral("select count(*) from 设备资料表"));
        try {
            cs.run();
            ADD_FAILURE() << "the commit passed";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbError::Code::Busy) << e.what();
        }
        EXPECT_FALSE(w.inTransaction());
        // Releases the shared lock; without this the insert below would run into the busy timeout
        // as well.
        reader.execute(QStringLiteral("COMMIT"));
        // A new key for every round, AFTER1 to AFTER3, because 设备编码 is unique. The QByteArray
        // keeps the bytes alive for the calls that take a plain pointer.
        const QByteArray after = QStringLiteral("AFTER%1").arg(++n).toUtf8();
        insert(after.constData()); // reported done: must be on disk
        EXPECT_EQ(count(after.constData()), 1);
        Connection::Transaction again(w);
        insert("AGAIN");
        // Removes the row within the same transaction, so the next round can insert the same key
        // again.
        w.execute(QStringLiteral("delete from 设备资料表 where 设备编码='AGAIN'"));
        EXPECT_NO_THROW(again.commit());
    }
    for (const char* lost : {"IN1", "IN2", "IN3"})
        EXPECT_EQ(count(lost), 0) << lost;
}

// Leaving a bulk run by an exception undoes it whole; leaving it normally keeps every good row.
TEST(Connection, BulkRunEndsByItsScope) {
    test::TestDb db;
    Connection& c = db.conn();
    const auto rows = [&] { return c.scalar(QStringLiteral("select count(*) from 历史月份表")).toInt(); };
    try {
        Connection::BulkRun run(c);
        run.step([&] { c.execute(QStringLiteral("insert into 历史月份表 (历史月份) values ('2013-01')")); });
        // Thrown between steps, so it unwinds past run, whose end then undoes the step that had
        // already succeeded.
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(c.inTransaction());
    {
        Connection::BulkRun run(c);
        run.step([&] { c.execute(QStringLiteral("insert into 历史月份表 (历史月份) values ('2013-02')")); });
    }
    EXPECT_EQ(rows(), 1);
}

// Whose file it is and whether the password matches is judged before anything is written: a
// refused file keeps every byte, another program's WAL file included.
TEST(Connection, ARefusedFileIsLeftAsItWas) {
    struct Case {
        const char* what;
        bool ours;
        DbError::Code expected;
    };
    for (const Case& cs : {Case{"another program's WAL file", false, DbError::Code::NotADatabase},
                           Case{"ours under another password, WAL", true, DbError::Code::WrongPassword}}) {
        SCOPED_TRACE(cs.what);
        test::TestDb db;
        db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2026')"));
        // Without the _zeph_meta table the file is no longer taken for one of ours, although its
        // password still matches.
        if (!cs.ours) db.conn().execute(QStringLiteral("drop table _zeph_meta"));
        // WAL mode is recorded in the file's header, so an open that set its own journal mode
        // before judging the file would change these bytes.
        db.conn().execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        db.conn().close();
        const QByteArray before = fileBytes(db.dbPath());
        // Makes sure the case is a real one: 2 in the header's write and read version, at offsets
        // 18 and 19, marks a WAL file.
        ASSERT_EQ(before.mid(18, 2), QByteArray("\x02\x02", 2));
        Connection c;
        // The foreign file gets the right password and ours a wrong one, so only one reason for
        // refusal applies in either case.
        c.setConnectionString(Connection::makeConnectionString(
            db.dbPath(), cs.ours ? QStringLiteral("其他") : defaultDatabasePassword()));
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), cs.expected) << e.what();
        }
        EXPECT_EQ(fileBytes(db.dbPath()), before);
    }
}

// The settings every open applies, and a folder whose name the connection string must quote.
TEST(Connection, OpenSettingsAndQuotedFolder) {
    QTemporaryDir base;
    // The name holds a semicolon, both quotes, an equals sign and a space. The folder doesn't
    // exist yet; CreateDeliveredDatabase has to make it.
    const QString dir = base.path() + QStringLiteral("/程序;目录 'a\"b=c");
    CreateDeliveredDatabase(dir);
    // PrepareConnection takes the database path from this setting, which outlives the test; the
    // guard below resets it so that later tests don't inherit the folder.
    setAppDir(dir);
    const auto reset = qScopeGuard([] { setAppDir(QString()); });
    Connection c;
    PrepareConnection(c);
    EXPECT_EQ(c.databasePath(), dir + QStringLiteral("/MainData.mdb"));
    ASSERT_NO_THROW(c.open());
    struct Pragma {
        const char* name;
        const char* value;
    };
    // EXTRA: the folder is synced after the journal's deletion, so a commit survives a power cut.
    for (const Pragma& p : {Pragma{"synchronous", "3"}, Pragma{"journal_mode", "delete"}})
        EXPECT_EQ(c.scalar(QStringLiteral("PRAGMA %1").arg(QLatin1String(p.name))).toString(),
                  QLatin1String(p.value))
            << p.name;
    EXPECT_GE(c.scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), 5000);
}

// A delivered file appears under its name complete or not at all: a fill that fails half-way, and
// the leftovers of a run killed before, leave nothing behind.
TEST(Schema, CreateMakesTheFileWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/MainData.mdb");
    EXPECT_THROW(CreateDeliveredDatabase(dir.path(), defaultDatabasePassword(),
                                         [](Connection& c) {
                                             c.execute(QStringLiteral(
                                                 "insert into 历史年份表 (历史年份) values ('2026')"));
                                             // Fails after a row has been written, so there is a
                                             // partly filled file to clean up. The exception must
                                             // also reach the caller.
                                             throw DbError(DbError::Code::Full, QStringLiteral("磁盘已满"));
                                         }),
                 DbError);
    // Listing the folder also catches a leftover temporary file or journal, not just the final
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    // A killed run's file and journal (here: junk) do not spoil the next one.
    for (const char* leftover : {"/MainData.mdb.new", "/MainData.mdb.new-journal"}) {
        QFile f(dir.path() + QLatin1String(leftover));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
    }
    CreateDeliveredDatabase(dir.path(), defaultDatabasePassword(), [](Connection& c) {
        c.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2026')"));
    });
    // The final file stands alone: the junk files were replaced or removed and no journal is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("MainData.mdb")});
    Connection c;
    c.setConnectionString(Connection::makeConnectionString(path, defaultDatabasePassword()));
    EXPECT_EQ(c.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 历史年份表")).toInt(), 1);
}

// A key column of a fixed table never holds an empty key, as a primary index implies.
TEST(Schema, KeyColumnsRefuseNull) {
    test::TestDb db;
    for (const auto& [table, other] : {std::pair{"设备资料表", "设备名称"},
                                       {"单位资料表", "单位全称"},
                                       {"人员资料表", "姓名"},
                                       {"用户权限表", "权限字串"},
                                       {"基础定义表", "项目名称"}}) {
        // The insert names only the second column of the pair, so the key is left NULL and the row
        // must be refused.
        EXPECT_THROW(db.conn().execute(QStringLiteral("insert into %1 (%2) values ('x')")
                                           .arg(QString::fromUtf8(table), QString::fromUtf8(other))),
                     DbError)
            << table;
    }
}

// The start-up upgrade widens a ledger table made narrower than the equipment columns it copies,
// keeping every row, every id, the numbering past deleted ids and both indexes; run again, it
// changes nothing.
TEST(Upgrade, WidensNarrowLedgerTablesAndKeepsEveryRow) {
    test::TestDb db;
    Connection& c = db.conn();
    // The layout files were made with before.
    c.execute(QStringLiteral(
        "Create Table 租金表2013 (ID COUNTER null,日期 String(50) null,账目生成 String(50) null,设备编码 "
        "String(50) null,"
        "分类编号 SMALLINT null,标示编号 String(50) null,设备名称 String(200) null,规格型号 String(50) null,"
        "备注说明 String(50) null,购置日期 String(50) null,计量单位 String(50) null,标准租价 money null,"
        "购置价格 money null,设备价值 money null,名称简码 String(50) null,所在单位 String(50) null,本期租价 "
        "money null,"
        "起租日期 Date null,停租日期 Date null,核算日期 Date null,单位类型 String(50) null,损赔金额 money "
        "null,"
        "损赔说明 String(50) null,本期天数 SMALLINT null,本期租金 money null,本期总额 money null,审核日期 "
        "String(50) null,"
        "租金计算 String(50) null,生成时间 String(25) null,调整天数 SMALLINT null,调整标志 SMALLINT null)"));
    c.execute(QStringLiteral("Create UNIQUE INDEX ID ON 租金表2013(ID) WITH  PRIMARY"));
    c.execute(QStringLiteral("Create INDEX 租金表2013_index ON 租金表2013(日期,账目生成,设备编码)"));
    for (int i = 1; i <= 5; ++i)
        c.execute(QStringLiteral(
                      "insert into 租金表2013 (日期,设备编码,设备名称,损赔说明,标准租价,起租日期) values "
                      "('2013-01',:c,:n,'押金',12.5,'2013-01-05')"),
                  {{QStringLiteral("c"), QStringLiteral("SB%1").arg(i)},
                   {QStringLiteral("n"), QString(200, QChar(0x540D))}});
    // Rows 1, 3 and 4 remain. Deleting 5, the highest id, matters: a rebuild that only copied the
    // rows would hand out 5 again, while the counter has to go on with 6.
    c.execute(QStringLiteral("delete from 租金表2013 where ID in (2,5)"));
    const auto dump = [&] {
        Dataset q(c);
        // Sorted by ID, so the two dumps can be compared even if the rebuild stores the rows in
        // another order.
        q.setSql(QStringLiteral("select * from 租金表2013 order by ID"));
        q.open();
        QStringList rows;
        for (q.first(); !q.eof(); q.next()) {
            QStringList cells;
            for (int i = 0; i < q.fieldCount(); ++i)
                cells << q.textAt(q.recNo(), i);
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    };
    const QStringList before = dump();
    ASSERT_EQ(before.size(), 3);

    QStringList warnings;
    UpgradeDatabase(c, [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dump(), before);
    Dataset q(c);
    q.setSql(QStringLiteral("select * from 租金表2013"));
    q.open();
    // 设备名称 grows from 200 and 损赔说明 from 50 to 255, and 分类编号 from SMALLINT to Long, while 规格型号
    // keeps its 50.
    EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("设备名称"))).size, 255);
    EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("损赔说明"))).size, 255);
    EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("分类编号"))).type, FieldType::Long);
    EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("ID"))).type, FieldType::Counter);
    EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("规格型号"))).size, 50);
    // 51 characters in a column of 50: the length limit must still be enforced after the rebuild.
    EXPECT_THROW(c.execute(QStringLiteral("insert into 租金表2013 (规格型号) values (:s)"),
                           {{QStringLiteral("s"), QString(51, 'x')}}),
                 DbError);
    // Both texts were too long for the old columns, 255 against 200 and 86 against 50, and must
    // now fit.
    c.execute(QStringLiteral("insert into 租金表2013 (日期,设备名称,损赔说明) values ('2013-02',:n,:s)"),
              {{QStringLiteral("n"), QString(255, 'n')}, {QStringLiteral("s"), QString(86, 's')}});
    EXPECT_EQ(c.scalar(QStringLiteral("select max(ID) from 租金表2013")).toInt(), 6);
    // The inner query sorts the names so that the joined text has a fixed order. Both names carry
    // the table's name as a prefix, as index names are shared across an SQLite database.
    EXPECT_EQ(c.scalar(QStringLiteral("select group_concat(name) from (select name from sqlite_master where "
                                      "type='index' and tbl_name='租金表2013' order by name)"))
                  .toString(),
              QStringLiteral("租金表2013.ID,租金表2013.租金表2013_index"));
    // Row 1 still exists, so this insert shows that the index on ID is still a unique one.
    EXPECT_THROW(c.execute(QStringLiteral("insert into 租金表2013 (ID) values (1)")), DbError);

    const QString schema = c.scalar(QStringLiteral("select group_concat(sql) from sqlite_master")).toString();
    UpgradeDatabase(c, [&](const QString& w) { warnings << w; });
    EXPECT_EQ(c.scalar(QStringLiteral("select group_concat(sql) from sqlite_master")).toString(), schema);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(c.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// Closing the connection (a new login prepares it afresh) undoes an open transaction: its commit
// then fails instead of passing for one.
TEST(Connection, ACommitAfterCloseFails) {
    test::TestDb db;
    Connection& c = db.conn();
    Connection::Transaction tx(c);
    c.execute(QStringLiteral("insert into 历史月份表 (历史月份) values ('2013-01')"));
    // Prepares the connection again while tx is still open on it, so tx is left with a transaction
    // that no longer exists.
    PrepareConnection(c);
    EXPECT_THROW(tx.commit(), DbError);
    // This query opens the file again; the count of 0 shows that the insert went with the closed
    // connection.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 历史月份表")).toInt(), 0);
}
