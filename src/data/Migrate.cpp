#include "data/Migrate.h"

#include "data/Connection.h"
#include "data/Money.h"
#include "data/QueryStream.h"
#include "data/SqlDialect.h"
#include "data/pg/PgEngine.h"

#include <vector>

namespace zeph {

namespace {

// Rows per INSERT: one statement carries many rows, well below every server's parameter limit.
constexpr int kRowsPerInsert = 200;

QString createStatement(const TableDef& def) {
    QStringList cols;
    for (const TableColumnDef& c : def.columns)
        cols << sql::nameInStatement(c.name) + QLatin1Char(' ') + c.type +
                    (c.notNull ? QStringLiteral(" not null") : QStringLiteral(" null"));
    return QStringLiteral("Create Table %1 (%2)")
        .arg(sql::nameInStatement(def.name), cols.join(QLatin1Char(',')));
}

QString insertStatement(const TableDef& def, int rows) {
    QStringList cols;
    for (const TableColumnDef& c : def.columns)
        cols << sql::nameInStatement(c.name);
    QStringList marks(int(def.columns.size()), QStringLiteral("?"));
    const QString one = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList all(rows, one);
    return QStringLiteral("insert into %1 (%2) values %3")
        .arg(sql::nameInStatement(def.name), cols.join(QLatin1Char(',')), all.join(QLatin1Char(',')));
}

} // namespace

MigrateReport MigrateToServer(Connection& from, const QString& to, const QString& password,
                              const std::function<void(const QString&, qint64)>& progress) {
    if (!from.capabilities().singleFile)
        throw DbError(DbError::Code::Generic, QStringLiteral("数据已经在数据库服务器上，无需迁移。"));
    const ServerSettings settings{to, 10000, password};
    // Everything the copy reads comes from one moment of the file: no program commits meanwhile.
    Connection::Transaction snapshot(from);
    std::vector<TableDef> defs;
    for (const QString& table : from.tableNames())
        defs.push_back(from.tableDefinition(table));

    MigrateReport report;
    BuildServerDatabase(settings, [&] {
        Connection target;
        target.setServer(to, password);
        target.open();
        Connection::Transaction tx(target);
        for (const TableDef& def : defs) {
            target.execute(createStatement(def));
            for (const TableIndexDef& idx : def.indexes) {
                QStringList cols;
                for (const QString& c : idx.columns)
                    cols << sql::nameInStatement(c);
                target.execute(QStringLiteral("Create %1INDEX %2 ON %3(%4)")
                                   .arg(idx.unique ? QStringLiteral("UNIQUE ") : QString(),
                                        sql::nameInStatement(idx.name), sql::nameInStatement(def.name),
                                        cols.join(QLatin1Char(','))));
            }

            // The rows, many per statement; the money columns summed exactly on the way.
            const int n = int(def.columns.size());
            QStringList names;
            for (const TableColumnDef& c : def.columns)
                names << sql::nameInStatement(c.name);
            // Read as a list reads it: money as exact amounts, dates as dates; in the order the
            // rows were made, which the server's numbering of the new rows then keeps.
            QString select = QStringLiteral("select %1 from %2")
                                 .arg(names.join(QLatin1Char(',')), sql::nameInStatement(def.name));
            if (const QString order = from.orderColumn(def.name); !order.isEmpty())
                select += QStringLiteral(" order by ") + order;
            QueryStream q(from, select);
            std::vector<FieldType> types;
            for (const StreamColumn& c : q.columns())
                types.push_back(c.type);
            std::vector<Money> sums(static_cast<size_t>(n));
            std::vector<Value> row;
            std::vector<Value> batch;
            batch.reserve(size_t(n) * kRowsPerInsert);
            qint64 rows = 0;
            const QString full = insertStatement(def, kRowsPerInsert);
            const auto flush = [&] {
                const int count = int(batch.size()) / n;
                if (count == 0) return;
                target.executePositional(count == kRowsPerInsert ? full : insertStatement(def, count), batch);
                batch.clear();
            };
            while (q.next(row)) {
                for (int i = 0; i < n; ++i) {
                    Value& v = row[size_t(i)];
                    if (types[size_t(i)] == FieldType::Money && !v.isNull()) sums[size_t(i)] += v.toMoney();
                    batch.push_back(std::move(v));
                }
                ++rows;
                if (int(batch.size()) == n * kRowsPerInsert) flush();
            }
            flush();

            // The server must hold what the file holds: as many rows, the same money to the cent.
            const qint64 there =
                target.scalar(QStringLiteral("select count(*) from %1").arg(sql::nameInStatement(def.name)))
                    .toInt();
            if (there != rows)
                throw DbError(DbError::Code::Generic,
                              QStringLiteral("表“%1”迁移后行数不符：文件 %2 行，服务器 %3 行。")
                                  .arg(def.name)
                                  .arg(rows)
                                  .arg(there));
            for (int i = 0; i < n; ++i) {
                if (types[size_t(i)] != FieldType::Money) continue;
                const Value sum = target.scalar(
                    QStringLiteral("select sum(%1) from %2").arg(names[i], sql::nameInStatement(def.name)));
                const Money server = sum.isNull() ? Money() : sum.toMoney();
                if (server != sums[size_t(i)])
                    throw DbError(DbError::Code::Generic,
                                  QStringLiteral("表“%1”字段“%2”迁移后金额合计不符：文件 %3，服务器 %4。")
                                      .arg(def.name, def.columns[size_t(i)].name, sums[size_t(i)].toString(),
                                           server.toString()));
            }
            ++report.tables;
            report.rows += rows;
            if (progress) progress(def.name, rows);
        }
        target.executeNative(ServerBuiltStatement());
        tx.commit();
    });
    // The server plans its reads by statistics it gathers on its own only some time later: the
    // copied tables get theirs now, so the first windows opened on them are planned well.
    Connection stats;
    stats.setServer(to, password);
    stats.executeNative(QStringLiteral("ANALYZE"));
    return report;
}

} // namespace zeph
