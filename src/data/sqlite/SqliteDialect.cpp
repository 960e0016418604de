#include "data/sqlite/SqliteEngine.h"

namespace zeph {

namespace {

class FileWriter final : public sql::SqlWriter {
public:
    QString columnType(const QString& column, sql::DeclaredType kind, const QString& type,
                       int size) const override {
        switch (kind) {
        case sql::DeclaredType::Counter:
            return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        case sql::DeclaredType::Text:
            if (size > 0) {
                // The check names column and limit, so the engine's refusal can be explained.
                return QStringLiteral("VARCHAR(%1) COLLATE NOCASE CONSTRAINT %2 CHECK(length(%3)<=%1)")
                    .arg(size)
                    .arg(sql::quoteIdent(QStringLiteral("长度:%1:%2").arg(column).arg(size)),
                         sql::quoteIdent(column));
            }
            return QStringLiteral("TEXT COLLATE NOCASE");
        case sql::DeclaredType::Short:
            return QStringLiteral("SMALLINT");
        case sql::DeclaredType::Long:
            return QStringLiteral("INT");
        case sql::DeclaredType::Money:
            return QStringLiteral("MONEY");
        case sql::DeclaredType::Date:
            return QStringLiteral("DATE");
        case sql::DeclaredType::Float:
            return QStringLiteral("REAL");
        case sql::DeclaredType::Other:
            break;
        }
        return type;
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
