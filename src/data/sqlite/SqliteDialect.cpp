#include "data/sqlite/SqliteEngine.h"

namespace zeph {

namespace {

class FileWriter final : public sql::SqlWriter {
public:
    QString columnType(const QString& column, const QString& type, int size, bool& counter) const override {
        const QString t = type.toLower();
        counter = false;
        if (t == QLatin1String("counter") || t == QLatin1String("autoincrement")) {
            counter = true;
            return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        }
        if (t == QLatin1String("string") || t == QLatin1String("text") || t == QLatin1String("varchar") ||
            t == QLatin1String("char") || t == QLatin1String("nvarchar") || t == QLatin1String("memo")) {
            if (size > 0) {
                // The check names column and limit, so the engine's refusal can be explained.
                return QStringLiteral("VARCHAR(%1) COLLATE NOCASE CONSTRAINT %2 CHECK(length(%3)<=%1)")
                    .arg(size)
                    .arg(sql::quoteIdent(QStringLiteral("长度:%1:%2").arg(column).arg(size)),
                         sql::quoteIdent(column));
            }
            return QStringLiteral("TEXT COLLATE NOCASE");
        }
        if (t == QLatin1String("smallint") || t == QLatin1String("short")) return QStringLiteral("SMALLINT");
        if (t == QLatin1String("long") || t == QLatin1String("int") || t == QLatin1String("integer"))
            return QStringLiteral("INT");
        if (t == QLatin1String("money") || t == QLatin1String("currency")) return QStringLiteral("MONEY");
        if (t == QLatin1String("date") || t == QLatin1String("datetime")) return QStringLiteral("DATE");
        if (t == QLatin1String("double") || t == QLatin1String("float") || t == QLatin1String("real"))
            return QStringLiteral("REAL");
        if (t == QLatin1String("byte")) return QStringLiteral("SMALLINT");
        return type;
    }

    QString limit(const QString& select, const QString& count) const override {
        return select + QStringLiteral(" LIMIT ") + count;
    }

    QString createIndex(bool unique, const QString& table, const QString& index,
                        const QString& columns) const override {
        return QStringLiteral("CREATE %1INDEX %2 ON %3%4")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(),
                 sql::quoteIdent(sql::indexName(table, index)), sql::quoteIdent(table), columns);
    }

    QString dropIndex(const QString& table, const QString& index) const override {
        return QStringLiteral("DROP INDEX %1").arg(sql::quoteIdent(sql::indexName(table, index)));
    }

    QString lockedRead(const QString& select, const QStringList&) const override {
        // The write transaction holds the whole file from its start: nothing read in it can change.
        return select;
    }
};

} // namespace

const sql::SqlWriter& FileDatabaseWriter() {
    static const FileWriter writer;
    return writer;
}

} // namespace zeph
