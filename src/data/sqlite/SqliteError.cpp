/*
 * Turns a SQLite result code and message into a DbError with a Chinese text for the user. The low
 * byte of the code picks the case, and the full code is consulted only to tell a replaced file
 * from a read-only one. SQLite's own message goes along unchanged as the last argument. The error
 * is returned, so throwing it is left to the caller.
 */
#include "data/sqlite/SqliteError.h"

#include <QStringList>
#include <sqlite3.h>

namespace zeph {

// Turns an engine failure into our error with a clear text.
DbError SqliteError(int rc, const QString& engine, const QString& context) {
    // Extended codes keep the primary code in the low byte: SQLITE_READONLY_DBMOVED is 1032, and
    // 1032 & 0xff is 8, SQLITE_READONLY. Unmasked, it would fall through to default.
    const int primary = rc & 0xff;
    QString lead = context.isEmpty() ? QString() : context + QStringLiteral("：");
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(DbError::Code::Busy,
                       lead +
                           QStringLiteral("数据库正被其他程序使用，等待超时，请稍后再试。（%1）").arg(engine),
                       engine);
    // The test for a moved file works only on connections with extended result codes turned on; a
    // plain 8 gets the general read-only text.
    case SQLITE_READONLY:
        // The file this connection opened was replaced under it (a restore by this or another
        // program): writing the old one would be lost work.
        if (rc == SQLITE_READONLY_DBMOVED)
            return DbError(DbError::Code::ReadOnly,
                           lead + QStringLiteral("数据库文件已被替换（刚做过数据恢复），这次修改没有保存。"
                                                 "请重新打开窗口后再试。（%1）")
                                      .arg(engine),
                           engine);
        return DbError(
            DbError::Code::ReadOnly,
            lead + QStringLiteral("数据库文件或其所在文件夹是只读的，无法写入。（%1）").arg(engine), engine);
    case SQLITE_FULL:
        return DbError(DbError::Code::Full,
                       lead + QStringLiteral("磁盘已满，数据未能写入。（%1）").arg(engine), engine);
    case SQLITE_CORRUPT:
        return DbError(DbError::Code::Corrupt,
                       lead + QStringLiteral("数据库文件已损坏或不完整。（%1）").arg(engine), engine);
    case SQLITE_NOTADB:
        return DbError(DbError::Code::NotADatabase,
                       lead + QStringLiteral("文件不是有效的数据库。（%1）").arg(engine), engine);
    // Shares the ReadOnly code with SQLITE_READONLY, so only the text tells the two apart.
    case SQLITE_CANTOPEN:
        return DbError(
            DbError::Code::ReadOnly,
            lead + QStringLiteral("无法打开或写入数据库文件（文件夹可能只读）。（%1）").arg(engine), engine);
    case SQLITE_IOERR:
        return DbError(DbError::Code::Generic,
                       lead + QStringLiteral("读写数据库文件出错。（%1）").arg(engine), engine);
    case SQLITE_CONSTRAINT: {
        // Our length checks are named "长度:<column>:<n>".
        const int at = engine.indexOf(QStringLiteral("长度:"));
        if (at >= 0) {
            // Cutting at the marker first drops SQLite's own prefix, which has a colon too: "CHECK
            // constraint failed: 长度:Name:20" gives 长度, Name, 20.
            const QStringList parts = engine.mid(at).split(QLatin1Char(':'));
            if (parts.size() >= 3)
                return DbError(
                    DbError::Code::TooLong,
                    lead +
                        QStringLiteral("字段“%1”最多只能输入 %2 个字符。").arg(parts[1], parts[2].trimmed()),
                    engine);
        }
        return DbError(DbError::Code::Constraint, lead + engine, engine);
    }
    case SQLITE_ERROR:
        return DbError(DbError::Code::Syntax, lead + engine, engine);
    default:
        return DbError(DbError::Code::Generic, lead + engine, engine);
    }
}

} // namespace zeph
