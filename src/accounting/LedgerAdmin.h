#pragma once
// Managing stored ledger entries by their IDs: audit and its undo, delete, adjustment entries,
// and the save of an edited entry. The routines behind the ledger window's buttons; no widgets,
// each call one transaction that either does all its work or none of it.
//
// An audited entry (审核日期 set) is protected here, not only in the window: only the audit and
// its undo change it, and delete skips it.
//
// Several workstations: each run takes the write lock before it reads its entries, and decides on
// what it read under the lock (present or not, audited or not, the lessee's category). IDs the
// caller listed earlier are only a proposal. A run refuses, with nothing changed, an ID given
// twice, IDs of entries that are gone (all of them named) and entries outside the user's scope.
#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace zeph {

class Connection;
class Dataset;

using LedgerId = std::int64_t;

// Whose entries a run may touch: any entry (the default), or only the entries of lessees within
// one lessee category, the user's scope as the ledger window applies it. An entry whose lessee
// lies in no category shows only under the tree's root, so it is within the scope when the root is.
struct LesseeScope {
    bool limited = false;
    QString categoryId; // the scope's 类别号 as text; blank permits nothing
    static LesseeScope any() { return {}; }
    static LesseeScope of(const QString& categoryId) { return {true, categoryId}; }
};

// Called after each entry with the entries done so far and the entries in the run.
using EntryProgress = std::function<void(int done, int total)>;

// The audit mark: user + " " + the date as "yyyy-mm-dd".
QString AuditMark(const QString& user, const QDate& day);

// Whether a stored 审核日期 marks the entry as audited (its text, trimmed, is not empty).
bool IsAuditMark(const QString& stored);

// Audits the entries (undo false: 审核日期 := AuditMark(user, day), also over an earlier mark) or
// undoes their audit (undo true: 审核日期 cleared), recomputing each entry's days, rent and total
// and keeping its 生成时间. One transaction: an entry that is missing, repeated, outside the scope
// or cannot be recomputed or written ends the run with nothing changed and a DbError naming the
// entry and the engine's text. Returns the number of entries changed.
int AuditLedgerEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                       const QString& user, const QDate& day, bool undo, const EntryProgress& progress = {},
                       const LesseeScope& scope = {});

// Deletes the entries that are not audited; audited ones are skipped (their IDs go to `audited`
// when given), as the audit stands when the lock is held. One transaction; returns the number
// deleted. Throws DbError, with nothing deleted, for missing (all named), repeated or out-of-scope
// IDs and on an engine error.
int DeleteLedgerEntries(Connection& c, const QString& table, const std::vector<LedgerId>& ids,
                        std::vector<LedgerId>* audited = nullptr, const LesseeScope& scope = {});

// The month an adjustment of an entry of `entryMonth` goes to: the calendar month after it
// ("2012-12" gives "2013-01"), or `today`'s month when the trimmed text has six characters or
// fewer. Throws DbError when the month cannot be read as a date.
QString AdjustmentTargetMonth(const QString& entryMonth, const QDate& today);

// Writes one adjustment entry per source entry (in the order given) into the target month's year
// table, created when missing, and lists the month in 历史月份表. One transaction: a failing entry
// ends the run with nothing written and a DbError naming the entry and the engine's text.
// Returns the number of entries written.
int AppendAdjustmentEntries(Connection& c, const QString& sourceTable, const std::vector<LedgerId>& ids,
                            const QString& targetMonth, const QString& user,
                            const EntryProgress& progress = {}, const LesseeScope& scope = {});

// The same with the target month taken from the first entry as read under the lock
// (AdjustmentTargetMonth of its 日期 and `today`), for callers that list no entry of their own.
struct AdjustmentRun {
    int written = 0;
    QString month;
};
AdjustmentRun AppendAdjustmentEntriesAfterFirst(Connection& c, const QString& sourceTable,
                                                const std::vector<LedgerId>& ids, const QDate& today,
                                                const QString& user, const LesseeScope& scope = {});

// Throws DbError ("已经审核通过，禁止修改！" with the entry's code) when the stored entry with this
// ID is audited. A missing entry passes (the write that follows reports it).
void CheckEntryNotAudited(Connection& c, const QString& table, LedgerId id);

// Saves the entry being edited or added on a ledger query of `table` (its beforePost runs as
// usual): refuses with a DbError when the stored entry is audited. The check and the write are
// one transaction. Returns false when beforePost refused the save (the entry stays in edit).
bool SaveLedgerEntry(Dataset& ledger, const QString& table);

} // namespace zeph
