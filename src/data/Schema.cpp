#include "data/Schema.h"

#include "data/Connection.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace zeph {

QString defaultDatabasePassword() { return QStringLiteral("qz7#wp"); }

namespace {

// The fixed tables, written in the system's own dialect.
const char* const kTables[] = {
    "Create Table 设备资料表 (设备编码 String(50) null, 分类编号 Long null, 标示编号 String(50) null, "
    "设备名称 String(255) null, 规格型号 String(50) null, 备注说明 String(50) null, 购置日期 String(50) null, "
    "计量单位 String(50) null, 名称简码 String(10) null, 所在单位 String(50) null, 标准租价 money null, "
    "购置价格 money null, 设备价值 money null, 本期租价 money null, 起租日期 Date null, 损赔金额 money null, "
    "损赔说明 String(80) null, 本期天数 Long null, 本期租金 money null, 本期总额 money null, "
    "预定维修 String(50) null, 调整天数 SMALLINT null)",
    "Create UNIQUE INDEX PrimaryKey ON 设备资料表(设备编码) WITH  PRIMARY",
    "Create INDEX 所在单位 ON 设备资料表(所在单位)",
    "Create INDEX 分类编号 ON 设备资料表(分类编号)",

    "Create Table 设备分类表 (类别号 COUNTER null, 父类号 Long null, 类名称 String(30) null, 分类串 String(50) null, "
    "底标识 SMALLINT null)",
    "Create INDEX 父类号 ON 设备分类表(父类号)",
    "Create Table 单位分类表 (类别号 COUNTER null, 父类号 Long null, 类名称 String(30) null, 分类串 String(50) null, "
    "底标识 SMALLINT null)",
    "Create INDEX 父类号 ON 单位分类表(父类号)",
    "Create Table 人员分类表 (类别号 COUNTER null, 父类号 Long null, 类名称 String(30) null, 分类串 String(50) null, "
    "底标识 SMALLINT null)",
    "Create INDEX 父类号 ON 人员分类表(父类号)",

    "Create Table 单位资料表 (单位简称 String(100) null, 名称简码 String(10) null, 分类编号 Long null, "
    "单位全称 String(255) null, 地址 String(255) null, 联系人 String(50) null, 电话 String(50) null, "
    "Email String(50) null, 单位类型 String(10) null, 租金计算 String(50) null)",
    "Create UNIQUE INDEX PrimaryKey ON 单位资料表(单位简称) WITH  PRIMARY",

    "Create Table 人员资料表 (人员名称 String(20) null, 名称简码 String(10) null, 分类编号 Long null, "
    "姓名 String(50) null, 性别 String(10) null, 出生年月 String(10) null, 入司时间 String(10) null, "
    "住址 String(100) null)",
    "Create UNIQUE INDEX PrimaryKey ON 人员资料表(人员名称) WITH  PRIMARY",

    // 用户口令 holds an Argon2id hash, hence wider than a typed password needs.
    "Create Table 用户权限表 (用户名称 String(10) null, 用户口令 String(255) null, 权限字串 String(255) null, "
    "内部仓库 String(50) null, 内部仓库代码 String(10) null, 租赁单位 String(50) null, 租赁单位代码 String(10) null, "
    "维修单位 String(50) null, 维修单位代码 String(10) null, 报废账目 String(50) null, 报废账目代码 String(10) null)",
    "Create UNIQUE INDEX PrimaryKey ON 用户权限表(用户名称) WITH  PRIMARY",

    "Create Table 基础定义表 (项目编码 String(10) null, 项目名称 String(255) null)",
    "Create UNIQUE INDEX PrimaryKey ON 基础定义表(项目编码) WITH  PRIMARY",

    "Create Table 历史年份表 (历史年份 String(10) null)",
    "Create Table 历史月份表 (历史月份 String(10) null)",
};

} // namespace

QStringList fixedTableNames() {
    return {QStringLiteral("设备资料表"), QStringLiteral("设备分类表"), QStringLiteral("单位分类表"),
            QStringLiteral("人员分类表"), QStringLiteral("单位资料表"), QStringLiteral("人员资料表"),
            QStringLiteral("用户权限表"), QStringLiteral("基础定义表"), QStringLiteral("历史年份表"),
            QStringLiteral("历史月份表")};
}

void CreateFixedTables(Connection& c) {
    for (const char* stmt : kTables)
        c.execute(QString::fromUtf8(stmt));
    c.execute(QStringLiteral("insert into 基础定义表 (项目编码,项目名称) values ('0000','')"));
}

void CreateDeliveredDatabase(const QString& dir, const QString& password) {
    QDir d(dir);
    if (!d.exists() && !QDir().mkpath(dir))
        throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法创建文件夹：%1").arg(dir));
    const QString path = d.absoluteFilePath(QStringLiteral("MainData.mdb"));
    if (QFileInfo::exists(path))
        throw DbError(DbError::Code::Generic, QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(path));
    // Build under a temporary name and rename at the end, so a failure leaves no half-made file.
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(temp.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const QString err = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
        char* msg = nullptr;
        const QByteArray init = QStringLiteral("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;"
                                               "CREATE TABLE _zeph_meta (key TEXT PRIMARY KEY, value TEXT);"
                                               "INSERT INTO _zeph_meta VALUES ('schema','zeph'),('password','%1');")
                                    .arg(Connection::hashPassword(password))
                                    .toUtf8();
        const int rc2 = rc == SQLITE_OK ? sqlite3_exec(db, init.constData(), nullptr, nullptr, &msg) : rc;
        const QString err2 = msg ? QString::fromUtf8(msg) : err;
        sqlite3_free(msg);
        sqlite3_close_v2(db);
        if (rc2 != SQLITE_OK) {
            QFile::remove(temp);
            throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法创建数据库文件：%1（%2）").arg(path, err2), err2);
        }
    }
    try {
        Connection c;
        c.setConnectionString(Connection::makeConnectionString(temp, password));
        c.open();
        Connection::Transaction tx(c);
        CreateFixedTables(c);
        tx.commit();
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法写入数据库文件：%1").arg(path));
    }
}

} // namespace zeph
