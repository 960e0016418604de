// Backup and restore on a database server: the server's dump as the backup file, a restore made
// beside the current database and swapped in only when whole, the current one kept; what is not
// a whole dump of ours is refused with nothing changed on the server.
#include "admin/BackupRestore.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "data/pg/PgBackup.h"
#include "support/PgServer.h"
#include "support/TestDb.h"
#include "support/Zephctl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

namespace {

int equipmentCount(Connection& c) {
    return c.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt();
}

void addEquipment(Connection& c, const QString& code) {
    c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,'发电机')"),
              {{QStringLiteral("c"), code}});
}

template <class F> QString refusal(F&& f) {
    try {
        f();
    } catch (const BackupError& e) {
        return e.text();
    }
    return {};
}

// The server's databases whose names begin with `prefix`.
QStringList databasesLike(Connection& c, const QString& prefix) {
    QStringList names;
    auto q = c.query(QStringLiteral("select datname from pg_database where left(datname, length(:p)) = :p "
                                    "order by datname"),
                     {{QStringLiteral("p"), prefix}});
    while (q->next())
        names << q->value(0).toString();
    return names;
}

// Settings of another database on the same server.
QString onDatabase(const QString& conninfo, const QString& name) {
    return conninfo + QStringLiteral(" dbname='%1'").arg(name);
}

class ServerBackup : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ServerBackend()) GTEST_SKIP() << "the server's backup runs with --zeph-backend=server";
    }
    void TearDown() override {
        for (const QString& name : dropAfter)
            test::DropPgDatabase(name);
    }
    QStringList dropAfter;
};

} // namespace

TEST_F(ServerBackup, BacksUpRestoresBesideAndKeepsTheCurrentDatabase) {
    test::TestDb db;
    Connection& c = db.conn();
    const QString name = db.database().name;
    addEquipment(c, QStringLiteral("OLD"));
    // The quick filter's trigram indexes (an extension's) go with the dump and come back.
    AddQuickSearchIndex(c);
    QStringList warnings;
    const auto warn = [&](const QString& w) { warnings << w; };
    BackupDatabase(c, DefaultBackupFile(), warn);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(IsServerDump(DefaultBackupFile()));
    EXPECT_EQ(CheckServerDump(DefaultBackupFile()), 0);
    EXPECT_EQ(CheckBackupFile(DefaultBackupFile()), 1); // no file database
    EXPECT_TRUE(QDir(BackupFolder()).entryList({QStringLiteral("*.tmp")}).isEmpty());

    // Another workstation is on the database while it is restored; a third one is in the
    // middle of a run.
    addEquipment(c, QStringLiteral("NEWER"));
    Connection other;
    other.sameDatabaseAs(c);
    ASSERT_EQ(equipmentCount(other), 2);
    Connection busy;
    busy.sameDatabaseAs(c);
    auto run = std::make_unique<Connection::Transaction>(busy);
    addEquipment(busy, QStringLiteral("UNFINISHED"));

    const QString kept = RestoreDatabase(c, DefaultBackupFile(), warn);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_FALSE(c.isOpen()); // left closed; the next query opens it
    const QStringList keptNames = databasesLike(c, name + QStringLiteral("_before_restore_"));
    ASSERT_EQ(keptNames.size(), 1);
    dropAfter << keptNames;
    EXPECT_EQ(kept, QStringLiteral("数据库服务器上的数据库 ") + keptNames[0]);
    EXPECT_EQ(equipmentCount(c), 1);
    EXPECT_TRUE(databasesLike(c, name + QStringLiteral("_restore_")).isEmpty());
    // The kept database holds the data as it stood, whole; the unfinished run is in neither.
    Connection old;
    old.setServer(onDatabase(db.database().conninfo, keptNames[0]));
    EXPECT_EQ(equipmentCount(old), 2);
    old.close();
    // The others' sessions were ended: the next query reaches the restored data, and the run
    // that was cut off is refused, not committed.
    EXPECT_EQ(equipmentCount(other), 1);
    EXPECT_THROW(run->commit(), DbError);
    run.reset();
    EXPECT_EQ(equipmentCount(busy), 1);

    EXPECT_EQ(c.substringIndexColumns(QStringLiteral("设备资料表")).size(), quickSearchColumns().size());

    // The restored database keeps numbering after the rows it holds.
    addEquipment(c, QStringLiteral("AFTER"));
    EXPECT_EQ(
        c.scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码 in ('OLD','AFTER')")).toInt(),
        2);
}

TEST_F(ServerBackup, RefusesWhatIsNotAWholeDumpOfOursAndChangesNothing) {
    test::TestDb db;
    Connection& c = db.conn();
    const QString name = db.database().name;
    addEquipment(c, QStringLiteral("LIVE"));
    BackupDatabase(c, DefaultBackupFile(), {});
    QFile good(DefaultBackupFile());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    const QString dir = db.dir();
    const auto write = [&](const QString& file, const QByteArray& bytes) {
        QFile f(dir + file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return dir + file;
    };

    // A file database's backup; a dump of another program's database; a dump of ours without
    // the user table; a dump cut short; one whose last table's data is spoilt (its table of
    // contents reads well, the restore fails half-way); text.
    QByteArray spoilt = goodBytes;
    spoilt.replace(spoilt.size() - 40, 36, QByteArray(36, 'U'));
    QTemporaryDir fileDir;
    ASSERT_EQ(zephctl({QStringLiteral("create"), fileDir.path()}).code, 0);
    const test::PgDatabase foreign = test::NewPgServerDatabase();
    dropAfter << foreign.name;
    ASSERT_TRUE(test::PgSuperuserSql(foreign.name, QStringLiteral("create table 设备资料表 (a int)")));
    ServerSettings foreignSettings{foreign.conninfo};
    DumpServerDatabase(foreignSettings, write(QStringLiteral("foreign.dump"), {}));
    c.execute(QStringLiteral("drop table 用户权限表"));
    DumpServerDatabase(c.serverSettings(), write(QStringLiteral("nousers.dump"), {}));
    c.execute(QStringLiteral("create table 用户权限表 (用户名 String(20))"));

    const QString illegal = QStringLiteral("选择的数据备份文件不合法，不能恢复！");
    const QString incomplete = QStringLiteral("选择的数据备份文件已经不完整或版本错误，不能恢复！");
    const QString failed = QStringLiteral("由于未知的原因恢复操作失败！");
    const struct {
        QString path;
        QString text;
    } cases[] = {
        {fileDir.path() + QStringLiteral("/MainData.mdb"), illegal},
        {write(QStringLiteral("text.txt"), "设备编码,设备名称\nA1,发电机\n"), illegal},
        {write(QStringLiteral("empty.dump"), {}), illegal},
        {write(QStringLiteral("head.dump"), goodBytes.left(5)), illegal},
        {dir + QStringLiteral("foreign.dump"), incomplete},
        {dir + QStringLiteral("nousers.dump"), incomplete},
        {write(QStringLiteral("cut.dump"), goodBytes.left(goodBytes.size() * 9 / 10)), illegal},
        {write(QStringLiteral("spoilt.dump"), spoilt), failed},
        {dir + QStringLiteral("no such file.dump"), QStringLiteral("原备份数据读取不成功，恢复失败！")},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(refusal([&] { RestoreDatabase(c, k.path, {}); }), k.text) << k.path.toStdString();
        EXPECT_EQ(equipmentCount(c), 1) << k.path.toStdString();
        EXPECT_TRUE(c.tableExists(QStringLiteral("用户权限表")));
        EXPECT_TRUE(databasesLike(c, name + QStringLiteral("_")).isEmpty()) << k.path.toStdString();
    }
}

// As the README's administrator makes it: a role that owns its database and is no superuser.
// It backs up and restores through zephctl with the CREATEDB right, and without it the restore
// is refused with the reason and nothing changed.
TEST_F(ServerBackup, ZephctlAsTheProgramsOwnRole) {
    const QString role = QStringLiteral("zr%1").arg(QCoreApplication::applicationPid());
    const test::PgDatabase made = test::NewPgServerDatabase();
    dropAfter << made.name;
    ASSERT_TRUE(test::PgSuperuserSql(
        QStringLiteral("postgres"),
        QStringLiteral("drop role if exists %1; create role %1 login createdb").arg(role)));
    ASSERT_TRUE(test::PgSuperuserSql(QStringLiteral("postgres"),
                                     QStringLiteral("alter database %1 owner to %2").arg(made.name, role)));
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/公司");
    QDir().mkpath(dir);
    WriteServerSetting(dir + QStringLiteral("/Database.ini"), {made.host, {}, made.name, role, {}});
    CtlRun r = zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const auto count = [&] {
        return zephctl({QStringLiteral("sql"), dir, QStringLiteral("select count(*) as n from 设备资料表")})
            .out;
    };
    const QString before = count();

    r = zephctl({QStringLiteral("backup"), dir});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("数据备份成功！\n")));
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir, QStringLiteral("delete from 设备资料表")}).code, 0);
    r = zephctl({QStringLiteral("restore"), dir, dir + QStringLiteral("/Backup/HVTADataBak")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("数据恢复成功！\n原数据已保存到：数据库服务器上的数据库 ") +
                                 made.name + QStringLiteral("_before_restore_")))
        << r.out.toStdString();
    EXPECT_EQ(count(), before);
    for (const QString& line : r.out.split(u'\n'))
        if (line.contains(QStringLiteral("_before_restore_"))) dropAfter << line.section(u' ', -1);

    ASSERT_TRUE(test::PgSuperuserSql(QStringLiteral("postgres"),
                                     QStringLiteral("alter role %1 nocreatedb").arg(role)));
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir, QStringLiteral("delete from 设备资料表")}).code, 0);
    r = zephctl({QStringLiteral("restore"), dir, dir + QStringLiteral("/Backup/HVTADataBak")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(
        QStringLiteral("由于未知的原因恢复操作失败！\n数据库用户“%1”没有建立数据库的权限（CREATEDB）")
            .arg(role)))
        << r.err.toStdString();
    EXPECT_EQ(count(), QStringLiteral("n\n0\n"));

    for (const QString& name : dropAfter)
        test::DropPgDatabase(name);
    dropAfter.clear();
    test::PgSuperuserSql(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(role));
}
