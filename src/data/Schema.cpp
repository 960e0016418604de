#include "data/Schema.h"

#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/SqlDialect.h"
#include "data/Startup.h"
#include "data/pg/PgEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <optional>

namespace zeph {

QString defaultDatabasePassword() {
    return QStringLiteral("qz7#wp");
}

namespace {

// The fixed tables, written in the system's own dialect. A key column is NOT NULL, as the
// primary index on it implies: SQLite's unique index alone would take any number of empty keys.
const char* const kTables[] = {
    "Create Table 设备资料表 (设备编码 String(50) not null, 分类编号 Long null, 标示编号 String(50) null, "
    "设备名称 String(255) null, 规格型号 String(50) null, 备注说明 String(50) null, 购置日期 String(50) "
    "null, "
    "计量单位 String(50) null, 名称简码 String(10) null, 所在单位 String(50) null, 标准租价 money null, "
    "购置价格 money null, 设备价值 money null, 本期租价 money null, 起租日期 Date null, 损赔金额 money null, "
    "损赔说明 String(80) null, 本期天数 Long null, 本期租金 money null, 本期总额 money null, "
    "预定维修 String(50) null, 调整天数 SMALLINT null)",
    "Create UNIQUE INDEX PrimaryKey ON 设备资料表(设备编码) WITH  PRIMARY",
    // A holder's rows in the order the rent lists show them (by code), straight from the index.
    "Create INDEX 所在单位 ON 设备资料表(所在单位, 设备编码)",
    // A category's rows with the two amounts the equipment lists total: summed from the index.
    "Create INDEX 分类编号 ON 设备资料表(分类编号, 购置价格, 设备价值)",

    "Create Table 设备分类表 (类别号 COUNTER null, 父类号 Long null, 类名称 String(30) null, 分类串 "
    "String(50) null, "
    "底标识 SMALLINT null)",
    "Create INDEX 父类号 ON 设备分类表(父类号)",
    "Create Table 单位分类表 (类别号 COUNTER null, 父类号 Long null, 类名称 String(30) null, 分类串 "
    "String(50) null, "
    "底标识 SMALLINT null)",
    "Create INDEX 父类号 ON 单位分类表(父类号)",
    "Create Table 人员分类表 (类别号 COUNTER null, 父类号 Long null, 类名称 String(30) null, 分类串 "
    "String(50) null, "
    "底标识 SMALLINT null)",
    "Create INDEX 父类号 ON 人员分类表(父类号)",

    "Create Table 单位资料表 (单位简称 String(100) not null, 名称简码 String(10) null, 分类编号 Long null, "
    "单位全称 String(255) null, 地址 String(255) null, 联系人 String(50) null, 电话 String(50) null, "
    "Email String(50) null, 单位类型 String(10) null, 租金计算 String(50) null)",
    "Create UNIQUE INDEX PrimaryKey ON 单位资料表(单位简称) WITH  PRIMARY",

    "Create Table 人员资料表 (人员名称 String(20) not null, 名称简码 String(10) null, 分类编号 Long null, "
    "姓名 String(50) null, 性别 String(10) null, 出生年月 String(10) null, 入司时间 String(10) null, "
    "住址 String(100) null)",
    "Create UNIQUE INDEX PrimaryKey ON 人员资料表(人员名称) WITH  PRIMARY",

    // 用户口令 holds an Argon2id hash, hence wider than a typed password needs.
    "Create Table 用户权限表 (用户名称 String(10) not null, 用户口令 String(255) null, 权限字串 String(255) "
    "null, "
    "内部仓库 String(50) null, 内部仓库代码 String(10) null, 租赁单位 String(50) null, 租赁单位代码 "
    "String(10) null, "
    "维修单位 String(50) null, 维修单位代码 String(10) null, 报废账目 String(50) null, 报废账目代码 "
    "String(10) null)",
    "Create UNIQUE INDEX PrimaryKey ON 用户权限表(用户名称) WITH  PRIMARY",

    "Create Table 基础定义表 (项目编码 String(10) not null, 项目名称 String(255) null)",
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

QStringList equipmentSortColumns() {
    return {QStringLiteral("设备名称"), QStringLiteral("规格型号"), QStringLiteral("标准租价"),
            QStringLiteral("计量单位"), QStringLiteral("标示编号"), QStringLiteral("购置日期"),
            QStringLiteral("购置价格"), QStringLiteral("设备价值")};
}

namespace {

// Indexes of the equipment table that hold more than their column: a holder's rows by code, as
// the rent lists show them, without a sort; a category's rows with the two amounts the equipment
// lists total, summed from the index alone rather than from every row.
const std::vector<std::pair<QString, QStringList>>& wideIndexes() {
    static const std::vector<std::pair<QString, QStringList>> wide = {
        {QStringLiteral("所在单位"), {QStringLiteral("所在单位"), QStringLiteral("设备编码")}},
        {QStringLiteral("分类编号"),
         {QStringLiteral("分类编号"), QStringLiteral("购置价格"), QStringLiteral("设备价值")}},
    };
    return wide;
}

bool sameColumns(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) return false;
    return true;
}

} // namespace

namespace {

// Whether the column of an equipment list's sort lacks its index: an index of its own or one that
// starts with the column serves the order alike.
bool sortIndexMissing(const TableDef& def, const QString& column) {
    const bool exists = std::any_of(def.columns.begin(), def.columns.end(), [&](const TableColumnDef& d) {
        return d.name.compare(column, Qt::CaseInsensitive) == 0;
    });
    const bool indexed = std::any_of(def.indexes.begin(), def.indexes.end(), [&](const TableIndexDef& i) {
        return !i.columns.isEmpty() && i.columns.first().compare(column, Qt::CaseInsensitive) == 0;
    });
    return exists && !indexed;
}

// The index of that name when it is there and narrower than the wide one.
std::optional<TableIndexDef> narrowIndex(const TableDef& def, const QString& name, const QStringList& columns) {
    const auto it = std::find_if(def.indexes.begin(), def.indexes.end(), [&](const TableIndexDef& i) {
        return i.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (it == def.indexes.end() || sameColumns(it->columns, columns)) return std::nullopt;
    return *it;
}

} // namespace

// Each index is made in a transaction of its own, so an upgrade stopped half-way makes the rest at
// the next start; two programs starting at once take turns on the table, and the second finds the
// first one's index under the lock, never between its look and its statement.
QStringList AddSortIndexes(Connection& c) {
    const QString table = QStringLiteral("设备资料表");
    const TableDef def = c.tableDefinition(table);
    QStringList made;
    for (const QString& column : equipmentSortColumns()) {
        if (!sortIndexMissing(def, column)) continue;
        Connection::Transaction turn(c);
        c.lockName(table);
        if (sortIndexMissing(c.tableDefinition(table), column)) {
            c.execute(QStringLiteral("Create INDEX %1 ON %2(%1)").arg(column, table));
            made << column;
        }
        turn.commit();
    }
    return made;
}

QStringList WidenListIndexes(Connection& c) {
    const QString table = QStringLiteral("设备资料表");
    const TableDef def = c.tableDefinition(table);
    QStringList widened;
    for (const auto& [name, columns] : wideIndexes()) {
        if (!narrowIndex(def, name, columns)) continue;
        // Replaced whole in one transaction: a stopped upgrade leaves the old index, never none.
        Connection::Transaction turn(c);
        c.lockName(table);
        if (const auto narrow = narrowIndex(c.tableDefinition(table), name, columns)) {
            c.execute(QStringLiteral("drop index %1 on %2").arg(narrow->name, table));
            c.execute(
                QStringLiteral("Create INDEX %1 ON %2(%3)").arg(name, table, columns.join(QLatin1Char(','))));
            widened << name;
        }
        turn.commit();
    }
    return widened;
}

QStringList quickSearchColumns() {
    return {QStringLiteral("设备编码"), QStringLiteral("名称简码"), QStringLiteral("设备名称"),
            QStringLiteral("规格型号"), QStringLiteral("标示编号"), QStringLiteral("备注说明")};
}

QString AddQuickSearchIndex(Connection& c, const std::function<void(qint64, qint64)>& progress) {
    const QString table = QStringLiteral("设备资料表");
    const QStringList want = quickSearchColumns();
    const auto covered = [&](const QStringList& have) {
        return std::all_of(want.begin(), want.end(),
                           [&](const QString& col) { return have.contains(col, Qt::CaseInsensitive); });
    };
    if (covered(c.substringIndexColumns(table))) return {};
    Connection::Transaction tx(c);
    const QString note = c.addSubstringIndex(table, want, progress);
    tx.commit();
    return note;
}

void CreateFixedTables(Connection& c) {
    for (const char* stmt : kTables)
        c.execute(QString::fromUtf8(stmt));
    c.execute(QStringLiteral("insert into 基础定义表 (项目编码,项目名称) values ('0000','')"));
}

const std::vector<LedgerColumnDef>& ledgerColumnDefs() {
    // 设备名称 and 损赔说明 hold what the equipment row holds (Text(255), Text(80)), the note plus
    // "每月预收调整" for every adjustment made from it; 分类编号 is a Long there. 本期天数 stays a
    // small integer: a period of more than 32767 days is a wrong date, refused when written.
    static const std::vector<LedgerColumnDef> cols{
        {u"ID", "COUNTER"},           {u"日期", "String(50)"},      {u"账目生成", "String(50)"},
        {u"设备编码", "String(50)"},  {u"分类编号", "Long"},        {u"标示编号", "String(50)"},
        {u"设备名称", "String(255)"}, {u"规格型号", "String(50)"},  {u"备注说明", "String(50)"},
        {u"购置日期", "String(50)"},  {u"计量单位", "String(50)"},  {u"标准租价", "money"},
        {u"购置价格", "money"},       {u"设备价值", "money"},       {u"名称简码", "String(50)"},
        {u"所在单位", "String(50)"},  {u"本期租价", "money"},       {u"起租日期", "Date"},
        {u"停租日期", "Date"},        {u"核算日期", "Date"},        {u"单位类型", "String(50)"},
        {u"损赔金额", "money"},       {u"损赔说明", "String(255)"}, {u"本期天数", "SMALLINT"},
        {u"本期租金", "money"},       {u"本期总额", "money"},       {u"审核日期", "String(50)"},
        {u"租金计算", "String(50)"},  {u"生成时间", "String(25)"},  {u"调整天数", "SMALLINT"},
        {u"调整标志", "SMALLINT"},
    };
    return cols;
}

QString ledgerTableDefinition(const QString& table) {
    QString sql = QStringLiteral("Create Table ") + table + QStringLiteral(" (ID COUNTER");
    for (const LedgerColumnDef& col : ledgerColumnDefs()) {
        if (QStringView(col.name) == u"ID") continue;
        sql += u',' + QString::fromUtf16(col.name) + u' ' + QLatin1String(col.type) + QStringLiteral(" null");
    }
    return sql + u')';
}

namespace {

struct StoredColumn {
    QString name;
    QString decl; // as SQLite keeps it: VARCHAR(50), SMALLINT, INT, MONEY, DATE, INTEGER
    bool notNull = false;
    bool key = false;
};

// Width of a declared type, for comparing: characters for a text, 2 or 4 bytes for an integer.
int widthOf(const QString& decl) {
    static const QRegularExpression sized(QStringLiteral("^\\s*(?:VARCHAR|String)\\s*\\((\\d+)\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = sized.match(decl);
    if (m.hasMatch()) return m.captured(1).toInt();
    const QString d = decl.trimmed().toUpper();
    if (d == QLatin1String("SMALLINT")) return 2;
    if (d == QLatin1String("INT") || d == QLatin1String("LONG")) return 4;
    return -1;
}

// The dialect's spelling of a stored column, widened to the current layout where that is wider.
QString dialectColumn(const StoredColumn& col, const QHash<QString, QString>& target) {
    if (col.key) return col.name + QStringLiteral(" COUNTER");
    QString type = col.decl;
    const QString d = col.decl.trimmed().toUpper();
    static const QRegularExpression sized(QStringLiteral("^VARCHAR\\s*\\((\\d+)\\)$"));
    if (const auto m = sized.match(d); m.hasMatch())
        type = QStringLiteral("String(%1)").arg(m.captured(1));
    else if (d == QLatin1String("INT"))
        type = QStringLiteral("Long");
    else if (d == QLatin1String("MONEY"))
        type = QStringLiteral("money");
    else if (d == QLatin1String("DATE"))
        type = QStringLiteral("Date");
    const auto want = target.constFind(col.name);
    if (want != target.cend() && widthOf(*want) > widthOf(col.decl) && widthOf(col.decl) >= 0) type = *want;
    return col.name + u' ' + type + (col.notNull ? QStringLiteral(" not null") : QStringLiteral(" null"));
}

} // namespace

QStringList WidenLedgerTables(Connection& c) {
    // Narrow ledger columns exist only in files made by earlier versions; a server's tables are
    // made wide from the start.
    if (!c.capabilities().singleFile) return {};
    QHash<QString, QString> target;
    for (const LedgerColumnDef& col : ledgerColumnDefs())
        target.insert(QString::fromUtf16(col.name), QLatin1String(col.type));
    static const QRegularExpression ledgerName(QStringLiteral("^租金表\\d{4}$"));
    QStringList tables;
    for (const QString& t : c.tableNames())
        if (ledgerName.match(t).hasMatch()) tables << t;

    QStringList widened;
    for (const QString& table : tables) {
        std::vector<StoredColumn> cols;
        bool narrow = false;
        {
            Dataset info(c);
            info.setSql(QStringLiteral("PRAGMA table_info(%1)").arg(sql::quoteIdent(table)));
            info.open();
            for (info.first(); !info.eof(); info.next()) {
                StoredColumn col{info.asString(QStringLiteral("name")), info.asString(QStringLiteral("type")),
                                 info.asInteger(QStringLiteral("notnull")) != 0,
                                 info.asInteger(QStringLiteral("pk")) != 0 &&
                                     info.asString(QStringLiteral("type"))
                                             .compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0};
                const auto want = target.constFind(col.name);
                if (!col.key && want != target.cend() && widthOf(col.decl) >= 0 &&
                    widthOf(*want) > widthOf(col.decl))
                    narrow = true;
                cols.push_back(col);
            }
        }
        if (!narrow) continue;

        const QString temp = table + QStringLiteral("_widen");
        QStringList defs, names;
        for (const StoredColumn& col : cols) {
            defs << dialectColumn(col, target);
            names << sql::quoteIdent(col.name);
        }
        Connection::Transaction tx(c);
        // The indexes as stored (their names are kept per table), to make again after the swap.
        QStringList indexes;
        {
            Dataset idx(c);
            idx.setSql(QStringLiteral(
                "select sql from sqlite_master where type='index' and tbl_name=:t and sql is not null"));
            idx.setParam(QStringLiteral("t"), table);
            idx.open();
            for (idx.first(); !idx.eof(); idx.next())
                indexes << idx.asString(QStringLiteral("sql"));
        }
        const Value seq = c.tableExists(QStringLiteral("sqlite_sequence"))
                              ? c.scalar(QStringLiteral("select seq from sqlite_sequence where name=:t"),
                                         {{QStringLiteral("t"), table}})
                              : Value();
        c.execute(QStringLiteral("drop table if exists %1").arg(sql::quoteIdent(temp)));
        c.execute(QStringLiteral("Create Table %1 (%2)").arg(temp, defs.join(QLatin1Char(','))));
        c.execute(QStringLiteral("insert into %1 (%2) select %2 from %3")
                      .arg(sql::quoteIdent(temp), names.join(QLatin1Char(',')), sql::quoteIdent(table)));
        c.execute(QStringLiteral("drop table %1").arg(sql::quoteIdent(table)));
        c.execute(
            QStringLiteral("alter table %1 rename to %2").arg(sql::quoteIdent(temp), sql::quoteIdent(table)));
        for (const QString& index : indexes)
            c.executeNative(index);
        // Entry ids are never reused, not even those of entries deleted before the rebuild.
        if (!seq.isNull())
            c.execute(QStringLiteral("update sqlite_sequence set seq=max(seq,:s) where name=:t"),
                      {{QStringLiteral("s"), seq}, {QStringLiteral("t"), table}});
        tx.commit();
        widened << table;
    }
    return widened;
}

namespace {

// A new database of ours on the server: the meta table first (the database must be empty), then
// every fixed table and the fill in one transaction; a failure takes the meta table away again.
void createOnServer(const QString& server, const std::function<void(Connection&)>& fill) {
    const QString password = ServerPassword();
    BuildServerDatabase({server, 10000, password}, [&] {
        Connection c;
        c.setServer(server, password);
        c.open();
        Connection::Transaction tx(c);
        CreateFixedTables(c);
        if (fill) fill(c);
        c.executeNative(ServerBuiltStatement());
        tx.commit();
    });
}

} // namespace

void CreateDeliveredDatabase(const QString& dir, const QString& password,
                             const std::function<void(Connection&)>& fill) {
    QDir d(dir);
    if (!d.exists() && !QDir().mkpath(dir))
        throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法创建文件夹：%1").arg(dir));
    const QString server = ServerConnInfo();
    if (!server.isEmpty()) return createOnServer(server, fill);
    const QString path = d.absoluteFilePath(QStringLiteral("MainData.mdb"));
    if (QFileInfo::exists(path))
        throw DbError(DbError::Code::Generic, QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(path));
    // Build under a temporary name and rename at the end, so a failure leaves no half-made file.
    const QString temp = path + QStringLiteral(".new");
    // A run killed half-way leaves its file and journal: the journal must go with the file, or
    // SQLite would play it back into the new one.
    const auto removeTemp = [&] {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
    };
    removeTemp();
    CreateDatabaseFile(temp, Connection::hashPassword(password));
    try {
        Connection c;
        c.setConnectionString(Connection::makeConnectionString(temp, password));
        c.open();
        Connection::Transaction tx(c);
        CreateFixedTables(c);
        tx.commit();
        if (fill) fill(c);
    } catch (...) {
        removeTemp();
        throw;
    }
    // QFile::rename never replaces a file: one made meanwhile under the real name stays.
    if (!QFile::rename(temp, path)) {
        removeTemp();
        throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法写入数据库文件：%1").arg(path));
    }
}

} // namespace zeph
