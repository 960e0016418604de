// zephctl migrate DIR --to CONNINFO: moves a firm from its database file onto a database server.
// Every table is copied in one transaction on the server and checked (rows, money sums) before
// it commits; the file stays as it was. The server's password comes from libpq's password file
// or PGPASSWORD, never from the command line.
#include "MigrateCommand.h"
#include "CtlOutput.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Migrate.h"
#include "data/Startup.h"
#include "data/pg/PgEngine.h"

namespace zeph {

int RunMigrateCommand(const QString& dir, const QString& to) {
    if (to.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
        writeLine(stderr, QStringLiteral("连接设置中不能写密码：请用 ~/.pgpass（或 PGPASSFILE）或环境变量 PGPASSWORD。"));
        return 2;
    }
    setAppDir(dir);
    if (!ServerConnInfo().isEmpty()) {
        writeLine(stderr, QStringLiteral("这个文件夹的数据已经在数据库服务器上（Database.ini），无需迁移。"));
        return 1;
    }
    Connection from;
    PrepareConnection(from);
    from.open();
    const MigrateReport r = MigrateToServer(from, to, QString(), [](const QString& table, qint64 rows) {
        writeLine(stdout, QStringLiteral("%1\t%2").arg(table).arg(rows));
    });
    writeLine(stdout, QStringLiteral("迁移完成：%1 个表，%2 行，已复制到 %3。")
                          .arg(r.tables)
                          .arg(r.rows)
                          .arg(DescribeServer(to)));
    return 0;
}

} // namespace zeph
