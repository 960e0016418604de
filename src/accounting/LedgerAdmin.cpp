/*
 * Audits, deletes and adjusts batches of rent ledger entries, and guards the saving of a single
 * one. The batch operations share one path: the table name is checked, a transaction is opened,
 * checkEntries refuses the whole batch if an ID is repeated, missing or out of scope, and only
 * then are entries changed and the transaction committed. An exception on the way leaves before
 * the commit. Auditing and adjusting walk the entries through forEachEntry, while deletion goes ID
 * by ID because it skips audited entries instead of failing on them.
 */
#include "accounting/LedgerAdmin.h"

#include "accounting/LedgerEntries.h"
#include "accounting/Renewal.h"
#include "accounting/RentComputation.h"
#include "core/Rights.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/CommonProcs.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace zeph {

namespace {

const QString kAudit = QStringLiteral("审核日期");
const QString kCode = QStringLiteral("设备编码");
const QString kId = QStringLiteral("ID");

// Entries are read a few hundred at a time: one statement per chunk, short enough for any engine.
constexpr size_t kChunk = 500;

// Table names are joined into the statement text, since SQL parameters can stand only for values.
// Each public function that takes a table name therefore has to pass it through here before
// building a statement with it.
void requireTable(const QString& table) {
    if (!isLedgerTableName(table))
        throw DbError(DbError::Code::Syntax, QStringLiteral("租金账目表名不正确：%1").arg(table));
}

// The error of one entry, naming it for the user: its code and ID, then the engine's text.
[[noreturn]] void entryFailed(const QString& code, LedgerId id, const std::exception& e) {
    // A DbError keeps its code through the rewrapping, so a caller can still tell one kind of
    // failure from another; any other exception becomes Generic with no engine message.
    const auto* db = dynamic_cast<const DbError*>(&e);
    throw DbError(db ? db->code() : DbError::Code::Generic,
                  QStringLiteral("账目\"%1\"(ID %2)：%3").arg(code).arg(id).arg(QString::fromUtf8(e.what())),
                  db ? db->engineMessage() : QString());
}

// "ID 5、7、9", at most twenty IDs named, then how many more.
QString idList(const std::vector<LedgerId>& ids) {
    QStringList shown;
    for (size_t i = 0; i < ids.size() && i < 20; ++i)
        shown << QString::number(ids[i]);
    QString out = QStringLiteral("ID ") + shown.join(QStringLiteral("、"));
    // The number is the size of the whole list, not of the part left out: 23 IDs give twenty
    // numbers followed by 等23个.
    if (ids.size() > 20) out += QStringLiteral("等%1个").arg(ids.size());
    return out;
}

// An ID given twice would be audited, adjusted or counted twice.
void requireDistinct(const std::vector<LedgerId>& ids) {
    QSet<LedgerId> seen;
    std::vector<LedgerId> repeated;
    for (LedgerId id : ids) {
        // An ID given three times is still reported once: 5, 7, 5, 5 leaves only 5 in the repeated
        // list.
        if (!seen.contains(id)) {
            seen.insert(id);
        } else if (std::find(repeated.begin(), repeated.end(), id) == repeated.end()) {
            repeated.push_back(id);
        }
    }
    // mid(3) drops the leading "ID " that idList writes, because this message already says ID.
    if (!repeated.empty())
        throw DbError(DbError::Code::Constraint, QStringLiteral("账目ID重复：") + idList(repeated).mid(3));
}

// The IDs of a chunk as the list of an "in (...)": numbers we format ourselves.
QString inList(const std::vector<LedgerId>& ids, size_t at, size_t end) {
    // The range must not be empty, or the statement would end in "in ()". The callers' loops
    // ensure it by running only while at is below the size. IDs 4, 8 and 15 give "4,8,15".
    QString in;
    for (size_t i = at; i < end; ++i) {
        if (i > at) in += u',';
        in += QString::number(ids[i]);
    }
    return in;
}

// Run inside the caller's write transaction, before any change: every ID is given once, names a
// stored entry and, for a limited scope, an entry of a lessee within it. Refuses with every ID
// that fails named.
void checkEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                  const LesseeScope& scope) {
    requireDistinct(ids);
    QString rootPath;
    if (scope.limited)
        rootPath =
            c.scalar(QStringLiteral("select top 1 分类串 from 单位分类表 where 父类号=0 order by 类别号"))
                .toString();
    std::vector<LedgerId> missing, outside;
    QStringList outsideUnits;
    for (size_t at = 0; at < ids.size(); at += kChunk) {
        // 1200 IDs are read as 0 to 499, 500 to 999 and 1000 to 1199; the end index is exclusive.
        const size_t end = std::min(ids.size(), at + kChunk);
        Dataset q(c);
        q.setLockRows(true);
        // The joins are LEFT joins so that an entry whose unit is unknown or has no category still
        // comes back, with an empty path. An inner join would drop it, and it would be reported as
        // missing.
        if (scope.limited)
            q.setSql(
                QStringLiteral("select 租金表.ID,租金表.所在单位,单位分类表.分类串 from ") + table +
                QStringLiteral(" AS 租金表 LEFT JOIN 单位资料表 ON 单位资料表.单位简称 = 租金表.所在单位 "
                               "LEFT JOIN 单位分类表 ON 单位分类表.类别号 = 单位资料表.分类编号 "
                               "where 租金表.ID in (") +
                inList(ids, at, end) + u')');
        else
            q.setSql(QStringLiteral("select ID from ") + table + QStringLiteral(" where ID in (") +
                     inList(ids, at, end) + u')');
        q.open();
        // The query has no order of its own, so rows are looked up by ID. The loop below can then
        // follow the caller's order, and the error messages name the IDs in that order.
        QHash<LedgerId, int> rowOf;
        for (int r = 0; r < q.rowCount(); ++r)
            rowOf.insert(q.valueAt(r, 0).toInt(), r);
        for (size_t i = at; i < end; ++i) {
            const auto it = rowOf.constFind(ids[i]);
            if (it == rowOf.cend()) {
                missing.push_back(ids[i]);
                continue;
            }
            if (!scope.limited) continue;
            QString path = q.valueAt(*it, 2).toString().trimmed();
            if (path.isEmpty()) path = rootPath; // shown under the root alone
            if (InScope(path, scope.categoryId)) continue;
            outside.push_back(ids[i]);
            const QString unit = QLatin1Char('"') + q.valueAt(*it, 1).toString() + QLatin1Char('"');
            if (!outsideUnits.contains(unit)) outsideUnits << unit;
        }
    }
    // Thrown only after all chunks are read, so the message covers the whole batch. When some
    // entries are missing and others out of scope, only the missing ones are reported.
    if (!missing.empty())
        throw DbError(DbError::Code::NotFound,
                      QStringLiteral("账目(%1)不存在，可能已被删除，请刷新后再试").arg(idList(missing)));
    if (!outside.empty())
        throw DbError(DbError::Code::Constraint,
                      QStringLiteral("对账目(%1)的租赁单位%2权限不足（不在可操作范围内）！")
                          .arg(idList(outside), outsideUnits.join(QStringLiteral("、"))));
}

// Calls work(entries) with the query on each entry of `ids` in turn, in the order given. The IDs
// are numbers we format ourselves, so they go into the statement's text.
template <class Work>
void forEachEntry(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                  const EntryProgress& progress, Work work) {
    int done = 0;
    for (size_t at = 0; at < ids.size(); at += kChunk) {
        const size_t end = std::min(ids.size(), at + kChunk);
        Dataset entries(c);
        entries.setLockRows(true);
        entries.setSql(QStringLiteral("select * from ") + table + QStringLiteral(" where ID in (") +
                       inList(ids, at, end) + u')');
        entries.open();
        const int idCol = entries.fieldIndex(kId);
        // Row numbers are taken once per chunk, so work may edit and post the current row but must
        // not requery the dataset or add or remove rows, or later IDs would land on the wrong
        // entry.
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
                // Only failures of work are given the entry's name. The not-found error above
                // already carries the ID, and an exception from progress passes through unchanged.
                entryFailed(entries.value(kCode).toString(), ids[i], e);
            }
            // The count runs on across chunks. It is reported before the caller commits, so an
            // entry counted here can still be undone by a later failure.
            if (progress) progress(++done, int(ids.size()));
        }
    }
}

} // namespace

// User 001 on 1 November 2026 gives "001 2026-11-01".
QString AuditMark(const QString& user, const QDate& day) {
    return user + u' ' + day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Any text other than blanks counts as a mark, whatever its form; null and blank values mean not
// audited.
bool IsAuditMark(const QString& stored) {
    return !stored.trimmed().isEmpty();
}

int AuditLedgerEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                       const QString& user, const QDate& day, bool undo, const EntryProgress& progress,
                       const LesseeScope& scope) {
    requireTable(table);
    // Undoing stores an empty value, and user and day are then ignored. An entry that already has
    // a mark is not refused: its mark is replaced by the new one.
    const Value mark = undo ? Value() : Value(AuditMark(user, day));
    int changed = 0;
    Connection::Transaction tx(c);
    checkEntries(c, table, ids, scope);
    forEachEntry(c, table, ids, progress, [&](Dataset& entry) {
        entry.edit();
        entry.setValue(kAudit, mark);
        // The recomputation keeps 生成时间: an audit is no change of the entry's content.
        ComputeLedgerRow(entry);
        entry.post();
        ++changed;
    });
    // One commit for the whole batch: if any entry fails, the exception skips this line and no
    // entry's mark is committed.
    tx.commit();
    return changed;
}

int DeleteLedgerEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                        std::vector<LedgerId>* audited, const LesseeScope& scope) {
    requireTable(table);
    const QString select = QStringLiteral("select 审核日期 from ") + table + QStringLiteral(" where ID=:id");
    const QString remove = QStringLiteral("Delete From ") + table + QStringLiteral("\nWhere ID=:id");
    int deleted = 0;
    Connection::Transaction tx(c);
    checkEntries(c, table, ids, scope);
    for (LedgerId id : ids) {
        const Params p{{QStringLiteral("id"), Value(id)}};
        // audited as the entry stands now, under the lock, whatever the caller's list showed
        if (IsAuditMark(c.scalar(select, p).toString())) {
            // Audited entries are appended without clearing the caller's list first. Of five IDs
            // with two audited, the result is 3 and the list grows by two.
            if (audited) audited->push_back(id);
            continue;
        }
        deleted += c.execute(remove, p);
    }
    tx.commit();
    return deleted;
}

QString AdjustmentTargetMonth(const QString& entryMonth, const QDate& today) {
    const QString m = entryMonth.trimmed();
    // Anything shorter than "yyyy-MM" holds no usable month, so the current one is taken. Longer
    // text, such as a full date, is cut to its first seven characters.
    if (m.size() <= 6) return today.toString(QStringLiteral("yyyy-MM"));
    // The 15th plus 30 days always lands in the next calendar month.
    const QDateTime mid = StrToDateYmd(m.left(7) + QStringLiteral("-15"));
    // "2026-12" becomes 2026-12-15, then 2027-01-14, and so "2027-01"; the year rolls over by
    // itself.
    return mid.date().addDays(30).toString(QStringLiteral("yyyy-MM"));
}

namespace {

// The adjustment run inside the caller's transaction, its checks passed.
int appendAdjustments(Connection& c, const QString& sourceTable, const std::vector<LedgerId>& ids,
                      const QString& targetMonth, const QString& user, const EntryProgress& progress) {
    // The target table follows from the target month and can differ from the source table, as when
    // a December entry is adjusted into January.
    const QString table = LedgerTableNameOf(targetMonth);
    requireTable(table);
    int written = 0;
    // The first adjustment of a year goes into a table nobody has made yet.
    if (!LedgerTableExists(c, table) && !CreateLedgerTable(c, table))
        throw DbError(DbError::Code::Generic, QStringLiteral("无法建立账目表%1").arg(table));
    forEachEntry(c, sourceTable, ids, progress, [&](Dataset& source) {
        AppendAdjustmentEntry(c, table, targetMonth, user, source);
        ++written;
    });
    // An empty batch adds no month to the history.
    if (written > 0) AddHistoryMonth(c, targetMonth);
    return written;
}

} // namespace

int AppendAdjustmentEntries(Connection& c, const QString& sourceTable, const std::vector<LedgerId>& ids,
                            const QString& targetMonth, const QString& user, const EntryProgress& progress,
                            const LesseeScope& scope) {
    requireTable(sourceTable);
    // Checked here as well as in appendAdjustments, so that a bad target month is refused before
    // the transaction opens. The variant below cannot do so, as it learns its month only from the
    // first entry.
    requireTable(LedgerTableNameOf(targetMonth));
    Connection::Transaction tx(c);
    checkEntries(c, sourceTable, ids, scope);
    const int written = appendAdjustments(c, sourceTable, ids, targetMonth, user, progress);
    tx.commit();
    return written;
}

AdjustmentRun AppendAdjustmentEntriesAfterFirst(Connection& c, const QString& sourceTable,
                                                const std::vector<LedgerId>& ids, const QDate& today,
                                                const QString& user, const LesseeScope& scope) {
    requireTable(sourceTable);
    AdjustmentRun run;
    Connection::Transaction tx(c);
    checkEntries(c, sourceTable, ids, scope);
    // Must come before ids.front(), which is undefined on an empty list. Nothing has been written,
    // so leaving without a commit loses nothing.
    if (ids.empty()) return run;
    const QString month =
        c.scalar(QStringLiteral("select 日期 from ") + sourceTable + QStringLiteral(" where ID=:id"),
                 {{QStringLiteral("id"), Value(ids.front())}})
            .toString();
    // The first ID decides for the whole batch: with entries of 2026-03 and 2026-05 in that order,
    // both adjustments go into 2026-04.
    run.month = AdjustmentTargetMonth(month, today);
    run.written = appendAdjustments(c, sourceTable, ids, run.month, user, {});
    tx.commit();
    return run;
}

// Opens no transaction of its own. To rely on the answer for a following write, call it inside the
// transaction that does the write, as SaveLedgerEntry does.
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
    // With no edit or insert pending there is nothing to save, and that counts as success.
    if (ledger.state() != Dataset::State::Edit && ledger.state() != Dataset::State::Insert) return true;
    requireTable(table);
    Connection& c = ledger.connection();
    Connection::Transaction tx(c);
    if (ledger.state() == Dataset::State::Edit) {
        // The stored mark is read again from the table, because the dataset may have been opened
        // before someone audited the entry. The table argument must therefore name the table the
        // dataset was read from. An inserted entry has no stored mark to check.
        const Value id = ledger.value(kId);
        if (!isBlankValue(id)) CheckEntryNotAudited(c, table, id.toInt());
    }
    // A refused post returns before the commit; a thrown error passes to the caller in the same
    // uncommitted state.
    if (!ledger.post()) return false;
    tx.commit();
    return true;
}

} // namespace zeph
