#include "accounting/LedgerAdmin.h"

#include "accounting/LedgerEntries.h"
#include "accounting/Renewal.h"
#include "accounting/RentComputation.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/CommonProcs.h"

#include <QHash>

namespace zeph {

namespace {

const QString kAudit = QStringLiteral("审核日期");
const QString kCode = QStringLiteral("设备编码");
const QString kId = QStringLiteral("ID");

// Entries are read a few hundred at a time: one statement per chunk, short enough for any engine.
constexpr size_t kChunk = 500;

void requireTable(const QString& table) {
    if (!isLedgerTableName(table))
        throw DbError(DbError::Code::Syntax, QStringLiteral("租金账目表名不正确：%1").arg(table));
}

// The error of one entry, naming it for the user: its code and ID, then the engine's text.
[[noreturn]] void entryFailed(const QString& code, LedgerId id, const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    throw DbError(db ? db->code() : DbError::Code::Generic,
                  QStringLiteral("账目\"%1\"(ID %2)：%3").arg(code).arg(id).arg(QString::fromUtf8(e.what())),
                  db ? db->engineMessage() : QString());
}

// Calls work(entries) with the query on each entry of `ids` in turn, in the order given. The IDs
// are numbers we format ourselves, so they go into the statement's text.
template <class Work>
void forEachEntry(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                  const EntryProgress& progress, Work work) {
    int done = 0;
    for (size_t at = 0; at < ids.size(); at += kChunk) {
        const size_t end = std::min(ids.size(), at + kChunk);
        QString in;
        for (size_t i = at; i < end; ++i) {
            if (i > at) in += u',';
            in += QString::number(ids[i]);
        }
        Dataset entries(c);
        entries.setSql(QStringLiteral("select * from ") + table + QStringLiteral(" where ID in (") + in +
                       u')');
        entries.open();
        const int idCol = entries.fieldIndex(kId);
        QHash<LedgerId, int> rowOf;
        for (int r = 0; r < entries.rowCount(); ++r)
            rowOf.insert(entries.valueAt(r, idCol).toInt(), r);
        for (size_t i = at; i < end; ++i) {
            const auto it = rowOf.constFind(ids[i]);
            if (it == rowOf.cend())
                throw DbError(DbError::Code::NotFound,
                              QStringLiteral("账目(ID %1)不存在，可能已被删除，请刷新后再试").arg(ids[i]));
            entries.moveTo(*it);
            try {
                work(entries);
            } catch (const std::exception& e) {
                entryFailed(entries.value(kCode).toString(), ids[i], e);
            }
            if (progress) progress(++done, int(ids.size()));
        }
    }
}

} // namespace

QString AuditMark(const QString& user, const QDate& day) {
    return user + u' ' + day.toString(QStringLiteral("yyyy-MM-dd"));
}

bool IsAuditMark(const QString& stored) {
    return !stored.trimmed().isEmpty();
}

int AuditLedgerEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                       const QString& user, const QDate& day, bool undo, const EntryProgress& progress) {
    requireTable(table);
    const Value mark = undo ? Value() : Value(AuditMark(user, day));
    int changed = 0;
    Connection::Transaction tx(c);
    forEachEntry(c, table, ids, progress, [&](Dataset& entry) {
        entry.edit();
        entry.setValue(kAudit, mark);
        // The recomputation keeps 生成时间: an audit is no change of the entry's content.
        ComputeLedgerRow(entry);
        entry.post();
        ++changed;
    });
    tx.commit();
    return changed;
}

int DeleteLedgerEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids) {
    requireTable(table);
    const QString select = QStringLiteral("select 审核日期 from ") + table + QStringLiteral(" where ID=:id");
    const QString remove = QStringLiteral("Delete From ") + table + QStringLiteral("\nWhere ID=:id");
    int deleted = 0;
    Connection::Transaction tx(c);
    for (LedgerId id : ids) {
        const Params p{{QStringLiteral("id"), Value(id)}};
        // a missing entry reads as unaudited and its delete removes nothing
        if (IsAuditMark(c.scalar(select, p).toString())) continue;
        deleted += c.execute(remove, p);
    }
    tx.commit();
    return deleted;
}

QString AdjustmentTargetMonth(const QString& entryMonth, const QDate& today) {
    const QString m = entryMonth.trimmed();
    if (m.size() <= 6) return today.toString(QStringLiteral("yyyy-MM"));
    // The 15th plus 30 days always lands in the next calendar month.
    const QDateTime mid = StrToDateYmd(m.left(7) + QStringLiteral("-15"));
    return mid.date().addDays(30).toString(QStringLiteral("yyyy-MM"));
}

int AppendAdjustmentEntries(Connection& c, const QString& sourceTable, const std::vector<LedgerId>& ids,
                            const QString& targetMonth, const QString& user, const EntryProgress& progress) {
    requireTable(sourceTable);
    const QString table = LedgerTableNameOf(targetMonth);
    requireTable(table);
    int written = 0;
    Connection::Transaction tx(c);
    // The first adjustment of a year goes into a table nobody has made yet.
    if (!LedgerTableExists(c, table) && !CreateLedgerTable(c, table))
        throw DbError(DbError::Code::Generic, QStringLiteral("无法建立账目表%1").arg(table));
    forEachEntry(c, sourceTable, ids, progress, [&](Dataset& source) {
        AppendAdjustmentEntry(c, table, targetMonth, user, source);
        ++written;
    });
    if (written > 0) AddHistoryMonth(c, targetMonth);
    tx.commit();
    return written;
}

void CheckEntryNotAudited(Connection& c, const QString& table, LedgerId id) {
    requireTable(table);
    const Params p{{QStringLiteral("id"), Value(id)}};
    const QString stored =
        c.scalar(QStringLiteral("select 审核日期 from ") + table + QStringLiteral(" where ID=:id"), p)
            .toString();
    if (!IsAuditMark(stored)) return;
    const QString code =
        c.scalar(QStringLiteral("select 设备编码 from ") + table + QStringLiteral(" where ID=:id"), p)
            .toString();
    throw DbError(DbError::Code::Constraint,
                  QStringLiteral("账目\"%1\"(ID %2)已经审核通过，禁止修改！").arg(code).arg(id));
}

bool SaveLedgerEntry(Dataset& ledger, const QString& table) {
    if (ledger.state() != Dataset::State::Edit && ledger.state() != Dataset::State::Insert) return true;
    requireTable(table);
    Connection& c = ledger.connection();
    Connection::Transaction tx(c);
    if (ledger.state() == Dataset::State::Edit) {
        const Value id = ledger.value(kId);
        if (!isBlankValue(id)) CheckEntryNotAudited(c, table, id.toInt());
    }
    if (!ledger.post()) return false;
    tx.commit();
    return true;
}

} // namespace zeph
