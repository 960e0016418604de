#pragma once
// The yearly rent ledger: one table 租金表YYYY per calendar year, created on first use, and the
// three kinds of entry the system generates (stop-rent, renewal, adjustment).
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zeph {

class Connection;
class Dataset;

// "租金表" + the four-digit year.
QString LedgerTableName(int year);
// The year table of a date text "yyyy-mm-dd" or month "yyyy-mm": "租金表" + its first four characters.
QString LedgerTableNameOf(const QString& dateText);
// Whether a name is a year table's name; every routine here refuses any other name, since the
// name is spliced into the statements.
bool isLedgerTableName(const QString& table);

// The create statement of a year table, every column in its order with its declared type (the
// layout lives with the schema, which the start-up upgrade also widens older tables to).
QString ledgerCreateStatement(const QString& table);
// Ledger columns in their order of creation (ID first).
QStringList ledgerColumnNames();

// Existence probe: true when "select top 1 ID from <table>" can be run.
bool LedgerTableExists(Connection& c, const QString& table);

// Makes the year table with its unique primary index "ID" and the index <table>_index on
// (日期,账目生成,设备编码). Called when the probe failed. The table and its indexes are made in one
// transaction, so a failure leaves nothing half made. A leftover table of that name is dropped
// first only when it holds no entry, so entries are never lost. Errors are swallowed (the entry
// written next reports them); returns whether the table is there afterwards.
bool CreateLedgerTable(Connection& c, const QString& table);

// Writes the stop-rent entry of the current row of an equipment query (equipment columns plus
// the holder's 单位类型 and 租金计算, with ComputeRent just run up to the stop date; the record
// may still be in edit state) into the table of the stop date's year, creating that table when
// the probe fails. The table and the month are those of the day the text names ("2033-2-1" is
// filed under 2033-02); a text that names no day is refused. Nothing is written when the query is
// empty. Throws DbError when the entry
// cannot be written (a bad stop date, a table that cannot be made, a refused insert), so that
// the caller does not go on to clear the unit's period as if it had been billed.
void AppendLedgerEntry(Connection& c, const QString& user, const Dataset& row, const QString& stopDateText);

// Writes the renewal entry of the current equipment row into the given year table (which the
// caller has made sure exists). Nothing is written, and the result is true, when the row's
// 起租日期 is not earlier than the accounting date. On an error shows "生成账目出错：" with the
// error text and returns false.
bool AppendRenewalEntry(Connection& c, const QString& table, const QString& user, const Dataset& row,
                        const QDateTime& accountingDate, const QString& accountingDateText);

// The same without the message box: returns whether an entry was written, throws DbError.
bool WriteRenewalEntry(Connection& c, const QString& table, const QString& user, const Dataset& row,
                       const QDateTime& accountingDate, const QString& accountingDateText);

// Writes one adjustment entry from the current entry of a ledger query into the target table
// and month: 调整标志 1, 本期天数 0, both dates at the date the source was billed up to, the note
// with "每月预收调整" appended. Neither probes nor creates the table; errors are thrown.
void AppendAdjustmentEntry(Connection& c, const QString& table, const QString& month, const QString& user,
                           const Dataset& source);

} // namespace zeph
