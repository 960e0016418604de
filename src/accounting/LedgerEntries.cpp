#include "accounting/LedgerEntries.h"

#include "accounting/RentComputation.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/Schema.h"
#include "gridtools/Messages.h"

#include <QHash>
#include <array>
#include <chrono>

namespace zeph {

namespace {

struct LedgerColumn {
    const char16_t* name;
    FieldType type; // how a value is typed when it is written (the declared types: Schema.h)
};

// The year table's columns in their order of creation.
constexpr std::array<LedgerColumn, 31> kColumns{{
    {u"ID", FieldType::Counter},     {u"日期", FieldType::Text},      {u"账目生成", FieldType::Text},
    {u"设备编码", FieldType::Text},  {u"分类编号", FieldType::Long},  {u"标示编号", FieldType::Text},
    {u"设备名称", FieldType::Text},  {u"规格型号", FieldType::Text},  {u"备注说明", FieldType::Text},
    {u"购置日期", FieldType::Text},  {u"计量单位", FieldType::Text},  {u"标准租价", FieldType::Money},
    {u"购置价格", FieldType::Money}, {u"设备价值", FieldType::Money}, {u"名称简码", FieldType::Text},
    {u"所在单位", FieldType::Text},  {u"本期租价", FieldType::Money}, {u"起租日期", FieldType::Date},
    {u"停租日期", FieldType::Date},  {u"核算日期", FieldType::Date},  {u"单位类型", FieldType::Text},
    {u"损赔金额", FieldType::Money}, {u"损赔说明", FieldType::Text},  {u"本期天数", FieldType::Short},
    {u"本期租金", FieldType::Money}, {u"本期总额", FieldType::Money}, {u"审核日期", FieldType::Text},
    {u"租金计算", FieldType::Text},  {u"生成时间", FieldType::Text},  {u"调整天数", FieldType::Short},
    {u"调整标志", FieldType::Short},
}};

// Positions in kColumns.
enum Column {
    cID,
    c日期,
    c账目生成,
    c设备编码,
    c分类编号,
    c标示编号,
    c设备名称,
    c规格型号,
    c备注说明,
    c购置日期,
    c计量单位,
    c标准租价,
    c购置价格,
    c设备价值,
    c名称简码,
    c所在单位,
    c本期租价,
    c起租日期,
    c停租日期,
    c核算日期,
    c单位类型,
    c损赔金额,
    c损赔说明,
    c本期天数,
    c本期租金,
    c本期总额,
    c审核日期,
    c租金计算,
    c生成时间,
    c调整天数,
    c调整标志,
};

const QStringList& columnNames() {
    static const QStringList names = [] {
        QStringList n;
        for (const auto& col : kColumns)
            n << QString::fromUtf16(col.name);
        return n;
    }();
    return names;
}

const QString& columnName(int c) {
    return columnNames()[c];
}

// Columns every generated entry copies from its source row as they stand.
constexpr std::array<Column, 16> kCopied{
    c设备编码, c分类编号, c标示编号, c设备名称, c规格型号, c备注说明, c购置日期, c计量单位,
    c标准租价, c购置价格, c设备价值, c名称简码, c所在单位, c单位类型, c本期租价, c起租日期,
};
// Period figures an equipment row adds to a stop-rent or renewal entry.
constexpr std::array<Column, 7> kPeriod{
    c损赔金额, c损赔说明, c本期天数, c调整天数, c本期租金, c本期总额, c租金计算,
};

void requireTableName(const QString& table) {
    if (!isLedgerTableName(table))
        throw DbError(DbError::Code::Syntax, QStringLiteral("租金账目表名不正确：%1").arg(table));
}

// The time stamp "yyyy-mm-dd hh:mm:ss". Reading the local time costs a time-zone lookup, and a bulk
// run writes thousands of entries a second: one stamp serves until its second is over.
QString nowText() {
    static QString text;
    static std::chrono::steady_clock::time_point validUntil;
    const auto now = std::chrono::steady_clock::now();
    if (text.isEmpty() || now >= validUntil) {
        const QDateTime dt = QDateTime::currentDateTime();
        text = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        validUntil = now + std::chrono::milliseconds(1000 - dt.time().msec());
    }
    return text;
}

// The stop date of a stop-rent entry; a run stops many units on the same date, and building a
// local date-time costs a time-zone lookup, so the last one is kept.
QDateTime stopDateOf(const QString& text) {
    static QString lastText;
    static QDateTime last;
    if (text != lastText || !last.isValid()) {
        last = Value::parseDate(text);
        lastText = text;
    }
    return last;
}

// The source row's columns by ledger column: one pass over the row's fields instead of a lookup
// per column. Names the engine gave a suffix in a nested join ("名称简码:1") count as plain.
class SourceColumns {
public:
    explicit SourceColumns(const Dataset& row) : m_row(row) {
        // A run writes many entries from the same query: its column mapping is worked out once.
        thread_local const Dataset* lastRow = nullptr;
        thread_local QString lastSql;
        thread_local int lastCount = -1;
        thread_local std::array<int, kColumns.size()> lastIndex;
        if (&row == lastRow && row.fieldCount() == lastCount && row.sql() == lastSql) {
            m_index = lastIndex;
            return;
        }
        static const QHash<QString, int> byName = [] {
            QHash<QString, int> h;
            for (int i = 0; i < int(kColumns.size()); ++i)
                h.insert(columnName(i), i);
            return h;
        }();
        m_index.fill(-1);
        for (int k = 0; k < row.fieldCount(); ++k) {
            QString name = row.field(k).name;
            const qsizetype colon = name.indexOf(u':');
            if (colon > 0) name.truncate(colon);
            const auto it = byName.constFind(name);
            if (it != byName.cend() && m_index[size_t(*it)] < 0) m_index[size_t(*it)] = k;
        }
        lastRow = &row;
        lastSql = row.sql();
        lastCount = row.fieldCount();
        lastIndex = m_index;
    }
    Value value(int c) const {
        const int k = m_index[size_t(c)];
        return k >= 0 ? m_row.value(k) : m_row.value(columnName(c)); // an unknown name raises
    }

private:
    const Dataset& m_row;
    std::array<int, kColumns.size()> m_index;
};

// One insert into a year table. A column is written only when its value, as text and trimmed, is
// not empty; the value itself goes in as read, typed as its column.
class EntryInsert {
public:
    void add(int c, const Value& v) {
        if (!isBlankValue(v)) always(c, v);
    }
    void always(int c, const Value& v) {
        m_values[size_t(m_count)] = v.coerced(kColumns[size_t(c)].type, columnName(c));
        m_columns[size_t(m_count)] = c;
        ++m_count;
        m_mask |= std::uint64_t(1) << c;
    }
    void copyFrom(const SourceColumns& row, int c) { add(c, row.value(c)); }

    void run(Connection& conn, const QString& table) {
        requireTableName(table);
        conn.executePositional(statement(table), std::span<const Value>(m_values.data(), size_t(m_count)));
    }

private:
    // The statement text depends only on the table and the set of columns: built once per pair.
    QString statement(const QString& table) const {
        static QHash<std::pair<QString, std::uint64_t>, QString> cache;
        const std::pair<QString, std::uint64_t> key{table, m_mask};
        auto it = cache.constFind(key);
        if (it == cache.cend()) {
            QString cols;
            QString vals;
            for (int i = 0; i < m_count; ++i) {
                if (i > 0) {
                    cols += u',';
                    vals += u',';
                }
                cols += columnName(m_columns[size_t(i)]);
                vals += u'?';
            }
            if (cache.size() > 1000) cache.clear();
            it = cache.insert(key, QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols +
                                       QStringLiteral(") values (") + vals + u')');
        }
        return *it;
    }

    std::array<Value, kColumns.size()> m_values;
    std::array<int, kColumns.size()> m_columns{};
    int m_count = 0;
    std::uint64_t m_mask = 0;
};

// An equipment row's entry: the shared part of stop-rent and renewal entries.
void addEquipmentRow(EntryInsert& ins, const SourceColumns& row) {
    for (Column c : kCopied)
        ins.copyFrom(row, c);
    for (Column c : kPeriod)
        ins.copyFrom(row, c);
}

// "yyyy-MM-dd"; written without a format to read for the years every ledger date has, since a
// run writes it for every row.
QString dayText(const QDate& d) {
    if (d.isValid() && d.year() >= 0 && d.year() <= 9999) return Value::formatDate(d, QTime(0, 0));
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dateText(const Value& v) {
    if (isBlankValue(v)) return {};
    const QDate d = v.toDate();
    return d.isValid() ? dayText(d) : v.toString();
}

} // namespace

QString LedgerTableName(int year) {
    return QStringLiteral("租金表") + QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

QString LedgerTableNameOf(const QString& dateText) {
    return QStringLiteral("租金表") + dateText.left(4);
}

bool isLedgerTableName(const QString& table) {
    static const QString prefix = QStringLiteral("租金表");
    if (table.size() != prefix.size() + 4 || !table.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < table.size(); ++i)
        if (table[i] < u'0' || table[i] > u'9') return false;
    return true;
}

QStringList ledgerColumnNames() {
    return columnNames();
}

QString ledgerCreateStatement(const QString& table) {
    return ledgerTableDefinition(table);
}

bool LedgerTableExists(Connection& c, const QString& table) {
    if (!isLedgerTableName(table)) return false;
    // Entries of a run mostly go to one table: its probe text is kept.
    thread_local QString lastTable;
    thread_local QString probe;
    if (table != lastTable) {
        probe = QStringLiteral("select top 1 ID from ") + table;
        lastTable = table;
    }
    try {
        c.scalar(probe);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool CreateLedgerTable(Connection& c, const QString& table) {
    if (!isLedgerTableName(table)) return false;
    // Two programs starting a year at once take turns; the second finds the first one's table.
    Connection::Transaction turn(c);
    c.lockName(table);
    if (LedgerTableExists(c, table)) {
        turn.commit();
        return true;
    }
    // A table of that name that failed the probe is a leftover (no ID column, say); drop it only
    // when it is readable and holds nothing, so that no entry is ever lost to a transient error.
    try {
        if (c.scalar(QStringLiteral("select top 1 1 from ") + table).isNull())
            c.execute(QStringLiteral("drop table ") + table);
    } catch (const DbError&) {
    }
    try {
        Connection::Transaction tx(c);
        c.execute(ledgerCreateStatement(table));
        c.execute(QStringLiteral("Create UNIQUE INDEX ID ON ") + table +
                  QStringLiteral("(ID) WITH  PRIMARY"));
        c.execute(QStringLiteral("Create INDEX ") + table + QStringLiteral("_index ON ") + table +
                  QStringLiteral("(日期,账目生成,设备编码)"));
        tx.commit();
    } catch (const DbError&) {
        // The entry written next reports the failure.
    }
    const bool made = LedgerTableExists(c, table);
    turn.commit();
    return made;
}

void AppendLedgerEntry(Connection& c, const QString& user, const Dataset& row, const QString& stopDateText) {
    if (row.isEmpty()) return;
    const QDateTime stop = stopDateOf(stopDateText.trimmed());
    if (!stop.isValid())
        throw DbError(DbError::Code::BadValue, QStringLiteral("停租日期不正确：%1").arg(stopDateText));
    // The table and the month come from the date as read, not from the text's first characters:
    // "2033-2-1" belongs to the month 2033-02, not to "2033-2-".
    const QString day = stop.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString table = LedgerTableNameOf(day);
    requireTableName(table);
    if (!LedgerTableExists(c, table)) CreateLedgerTable(c, table);

    EntryInsert ins;
    ins.always(c日期, day.left(7));
    ins.add(c账目生成, user);
    addEquipmentRow(ins, SourceColumns(row));
    ins.always(c停租日期, stop);
    ins.always(c调整标志, 0);
    ins.always(c生成时间, nowText());
    ins.run(c, table);
}

bool WriteRenewalEntry(Connection& c, const QString& table, const QString& user, const Dataset& row,
                       const QDateTime& accountingDate, const QString& accountingDateText) {
    const QDate accountingDay = accountingDate.date();
    const QString day = dayText(accountingDay);
    // A period that starts on or after the accounting date has nothing to bill yet.
    if (dateText(row.value(QStringLiteral("起租日期"))) >= day) return false;
    EntryInsert ins;
    // Filed under the month of the date the text names, like a stop-rent entry (read as a
    // calendar date: a run writes it for every row).
    const Value named = Value::dateFromText(accountingDateText);
    if (named.isNull())
        throw DbError(DbError::Code::BadValue, QStringLiteral("核算日期不正确：%1").arg(accountingDateText));
    ins.always(c日期, dayText(named.toDate()).left(7));
    ins.add(c账目生成, user);
    addEquipmentRow(ins, SourceColumns(row));
    ins.always(c核算日期, Value(accountingDay));
    ins.always(c调整标志, 0);
    ins.always(c生成时间, nowText());
    ins.run(c, table);
    return true;
}

bool AppendRenewalEntry(Connection& c, const QString& table, const QString& user, const Dataset& row,
                        const QDateTime& accountingDate, const QString& accountingDateText) {
    try {
        WriteRenewalEntry(c, table, user, row, accountingDate, accountingDateText);
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("生成账目出错：") + QString::fromUtf8(e.what()));
        return false;
    }
}

void AppendAdjustmentEntry(Connection& c, const QString& table, const QString& month, const QString& user,
                           const Dataset& source) {
    EntryInsert ins;
    ins.always(c日期, month);
    ins.add(c账目生成, user);
    const SourceColumns src(source);
    for (Column col : kCopied)
        ins.copyFrom(src, col);
    // Both dates start where the source entry was billed up to, so the entry counts no day
    // until one of them is edited.
    Value billedTo = src.value(c核算日期);
    if (isBlankValue(billedTo)) billedTo = src.value(c停租日期);
    ins.add(c停租日期, billedTo);
    ins.add(c核算日期, billedTo);
    ins.always(c损赔说明, src.value(c损赔说明).toString() + QStringLiteral("每月预收调整"));
    ins.always(c本期天数, 0);
    ins.copyFrom(src, c租金计算);
    ins.always(c调整标志, 1);
    ins.always(c生成时间, nowText());
    ins.run(c, table);
}

} // namespace zeph
