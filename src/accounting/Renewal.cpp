#include "accounting/Renewal.h"

#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "core/Rights.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/QueryStream.h"
#include "data/SqlDialect.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <span>
#include <vector>

namespace zeph {

namespace {

const QString kUnitType = QStringLiteral("单位类型");
const QString kLessee = QStringLiteral("租赁单位");
const QString kStart = QStringLiteral("起租日期");
const QString kCode = QStringLiteral("设备编码");

QString dayText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString startText(const Value& v) {
    if (isBlankValue(v)) return {};
    const QDate d = v.toDate();
    return d.isValid() ? dayText(d) : v.toString().trimmed();
}

// Codes compare as the engine compares keys: ASCII letter case ignored.
QString codeKey(const QString& code) {
    return code.trimmed().toUpper();
}
QString entryKey(const QString& code, const QString& start) {
    return codeKey(code) + u'\x1f' + start;
}

QString quotedCode(const QString& code) {
    return u'"' + code + u'"';
}

void postRow(Dataset& ds) {
    if (ds.state() != Dataset::State::Browse && !ds.post())
        throw DbError(DbError::Code::State, QStringLiteral("保存被取消"));
}

// The condition that selects the rows of a unit, a category or every row (" where ..." or empty),
// its values added to params.
QString scopeWhere(const EquipmentScope& scope, bool lesseesOnly, Params& params) {
    QStringList conditions;
    if (lesseesOnly) {
        conditions << QStringLiteral("(单位资料表.单位类型=:type)");
        params.push_back({QStringLiteral("type"), kLessee});
    }
    if (scope.kind == EquipmentScope::Kind::Unit) {
        conditions << QStringLiteral("(设备资料表.所在单位=:unit)");
        params.push_back({QStringLiteral("unit"), scope.unit});
    } else if (scope.kind == EquipmentScope::Kind::Category) {
        // The units of the category first: the engine then reads their rows by the index of
        // 所在单位. The pattern is made of a number alone.
        conditions << QStringLiteral("(设备资料表.所在单位 in (select 单位简称 from 单位资料表 inner join "
                                     "单位分类表 on 单位分类表.类别号 = 单位资料表.分类编号 where "
                                     "单位分类表.分类串 like :path))");
        params.push_back({QStringLiteral("path"), QStringLiteral("%-%1-%").arg(scope.category)});
    }
    return conditions.isEmpty() ? QString()
                                : QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
}

// The rows of a scope as stored when it is made, in scope order: one query for a unit, a category
// or every row; for a list of codes one query per chunk of codes (each found by the key's index),
// so a selection of ten thousand rows is read in a few statements.
class ScopeRows {
public:
    // `select` is the query without condition; `order` its order clause (may be empty).
    ScopeRows(Connection& c, const EquipmentScope& scope, bool lesseesOnly, const QString& select,
              const QString& order) {
        if (scope.kind == EquipmentScope::Kind::Codes) {
            readCodes(c, scope.codes, select);
            return;
        }
        auto ds = std::make_unique<Dataset>(c);
        ds->setLockRows(true);
        Params params;
        ds->setSql(select + scopeWhere(scope, lesseesOnly, params) + order);
        for (const Param& p : params)
            ds->setParam(p.name, p.value);
        ds->open();
        m_at.reserve(size_t(ds->rowCount()));
        for (int r = 0; r < ds->rowCount(); ++r)
            m_at.push_back({0, r, {}});
        m_sets.push_back(std::move(ds));
    }

    int size() const { return int(m_at.size()); }

    // The dataset of the i-th row, positioned on it; null when its code names no row.
    Dataset* row(int i) {
        const At& at = m_at[size_t(i)];
        if (at.set < 0) return nullptr;
        Dataset* ds = m_sets[size_t(at.set)].get();
        ds->moveTo(at.row);
        return ds;
    }
    // The code as stored, or as named when no row has it.
    QString code(int i) const {
        const At& at = m_at[size_t(i)];
        if (at.set < 0) return at.code;
        const Dataset& ds = *m_sets[size_t(at.set)];
        return ds.valueAt(at.row, ds.fieldIndex(kCode)).toString();
    }

private:
    struct At {
        int set; // -1: no such row
        int row;
        QString code;
    };

    void readCodes(Connection& c, const QStringList& codes, const QString& select) {
        constexpr qsizetype kChunk = 500;
        QStringList unique;
        QSet<QString> seen;
        for (const QString& code : codes)
            if (!seen.contains(codeKey(code))) {
                seen.insert(codeKey(code));
                unique << code;
            }
        for (qsizetype from = 0; from < unique.size(); from += kChunk) {
            const QStringList part = unique.mid(from, kChunk);
            auto ds = std::make_unique<Dataset>(c);
            ds->setLockRows(true);
            ds->setLockRows(true);
            QStringList names;
            for (qsizetype i = 0; i < part.size(); ++i) {
                names << QStringLiteral(":c%1").arg(i);
                ds->setParam(QStringLiteral("c%1").arg(i), part[i]);
            }
            ds->setSql(select + QStringLiteral(" where (设备资料表.设备编码 in (") + names.join(u',') +
                       QStringLiteral("))"));
            ds->open();
            QHash<QString, int> rowOf;
            const int col = ds->fieldIndex(kCode);
            for (int r = 0; r < ds->rowCount(); ++r)
                rowOf.insert(codeKey(ds->valueAt(r, col).toString()), r);
            const int set = int(m_sets.size());
            for (const QString& code : part) {
                const int r = rowOf.value(codeKey(code), -1);
                m_at.push_back({r < 0 ? -1 : set, r, code});
            }
            m_sets.push_back(std::move(ds));
        }
    }

    std::vector<std::unique_ptr<Dataset>> m_sets;
    std::vector<At> m_at;
};

// The rows a renewal reads: every equipment column (the entry copies them) and the holder's.
ScopeRows renewalRows(Connection& c, const EquipmentScope& scope) {
    return ScopeRows(c, scope, true, rentEquipmentBaseSql(), rentEquipmentOrder());
}

// The columns of the rent alone: what compute-all and block setting read (a hundred thousand
// rows read in a third of the time the whole rows take).
const QString kRentSelect =
    QStringLiteral("SELECT 设备资料表.设备编码,设备资料表.起租日期,设备资料表.本期天数,设备资料表.调整天数,"
                   "设备资料表.本期租价,设备资料表.标准租价,设备资料表.本期租金,设备资料表.损赔金额,"
                   "设备资料表.损赔说明,设备资料表.本期总额,单位资料表.租金计算 FROM 设备资料表 LEFT JOIN "
                   "单位资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位 ");

// The rows compute-all and block setting read, in the file's order.
ScopeRows rentRows(Connection& c, const EquipmentScope& scope) {
    return ScopeRows(c, scope, false, kRentSelect, QString());
}

QString missingRowText(const QString& code) {
    return QStringLiteral("设备%1不存在（可能已被其他工作站删除或改名），请刷新后重新选择！")
        .arg(quotedCode(code));
}

// The renewal checks over the rows read, in scope order; the first failing test gives the warning.
RenewalCheck checkRows(Connection& c, ScopeRows& rows, const RenewalRequest& req) {
    RenewalCheck result;
    const QString day = dayText(req.date);
    const QString table = LedgerTableName(req.date.year());
    // The accounting month's entries: a period billed already is not billed again.
    QSet<QString> existing;
    if (rows.size() > 0 && LedgerTableExists(c, table)) {
        Dataset entries(c);
        entries.setLockRows(true);
        entries.setSql(QStringLiteral("select 设备编码,起租日期 from ") + table +
                       QStringLiteral(" where (日期=:month)"));
        entries.setParam(QStringLiteral("month"), day.left(7));
        entries.open();
        for (int r = 0; r < entries.rowCount(); ++r)
            existing.insert(entryKey(entries.valueAt(r, 0).toString(), startText(entries.valueAt(r, 1))));
    }
    const QString refuse = QStringLiteral("请正确选择要续租的设备！");
    for (int i = 0; i < rows.size(); ++i) {
        Dataset* ds = rows.row(i);
        if (!ds) {
            result.warning = missingRowText(rows.code(i));
            return result;
        }
        const QString quoted = quotedCode(ds->asString(kCode));
        if (ds->asString(kUnitType) != kLessee) {
            result.warning = quoted + QStringLiteral("没在租赁单位，不能续租。") + refuse;
            return result;
        }
        if (!req.lesseeScope.trimmed().isEmpty() &&
            !InScope(ds->asString(QStringLiteral("分类串")), req.lesseeScope)) {
            result.warning =
                quoted + QStringLiteral("所在的租赁单位不在当前用户的数据权限内，不能续租。") + refuse;
            return result;
        }
        const QString start = startText(ds->value(kStart));
        if (start.isEmpty()) {
            result.warning = quoted + QStringLiteral("的起租日期空，不能续租。") + refuse;
            return result;
        }
        if (start >= day) {
            result.warning = quoted + QStringLiteral("的起租日期比核算日期晚,") + refuse;
            return result;
        }
        // The entry's 本期天数 is a SMALLINT: a period longer than it holds cannot be billed.
        const QDate startDay = ds->value(kStart).toDate();
        std::int64_t days = startDay.isValid() ? startDay.daysTo(req.date) : 0;
        if (ds->asString(QStringLiteral("租金计算")) == endDayRule()) ++days;
        if (days > kMaxLedgerDays) {
            result.warning = quoted +
                             QStringLiteral("的起租日期到核算日期超过%1天，不能续租。").arg(kMaxLedgerDays) +
                             refuse;
            return result;
        }
        if (existing.contains(entryKey(ds->asString(kCode), start))) {
            result.warning = quoted + QStringLiteral("的同期账已生成过，请先删除旧账！");
            return result;
        }
    }
    result.ok = true;
    return result;
}

} // namespace

QString rentEquipmentBaseSql() {
    // Every equipment row with its holder's columns. Written outwards from 设备资料表 with LEFT JOINs:
    // the same rows as the nested RIGHT JOINs of the design, but the engine can then use the
    // indexes of 所在单位 and the unit's key (a unit's list reads 10,000 rows in a tenth of the time).
    return QStringLiteral(
        "SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM (设备资料表 "
        "LEFT JOIN 单位资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) LEFT JOIN 单位分类表 "
        "ON 单位分类表.类别号 = 单位资料表.分类编号 ");
}

QString rentEquipmentOrder() {
    return QStringLiteral(" order by 单位类型,所在单位,设备编码 ");
}

RenewalCheck CheckRenewal(Connection& c, const RenewalRequest& request) {
    RenewalCheck result;
    result.warning = BillableDateProblem(request.date, QDate::currentDate());
    if (!result.warning.isEmpty()) return result;
    try {
        ScopeRows rows = renewalRows(c, request.scope);
        return checkRows(c, rows, request);
    } catch (const std::exception& e) {
        result.warning = QString::fromUtf8(e.what());
    }
    return result;
}

void AdvanceRentPeriod(Dataset& equipment, const QDateTime& accountingDate) {
    if (equipment.state() == Dataset::State::Browse) equipment.edit();
    const QDate d = accountingDate.date();
    if (equipment.asString(kUnitType) != kLessee)
        equipment.setValue(kStart, Value());
    else if (equipment.asString(QStringLiteral("租金计算")) != endDayRule())
        equipment.setValue(kStart, Value(d));
    else
        equipment.setValue(kStart, Value(d.addDays(1)));
    for (const char* col : {"本期天数", "调整天数", "本期租金", "损赔金额", "损赔说明", "本期总额"})
        equipment.setValue(QString::fromUtf8(col), Value());
    postRow(equipment);
}

void AddHistoryMonth(Connection& c, const QString& month) {
    const Params p{{QStringLiteral("m"), month}};
    if (c.scalar(QStringLiteral("select count(*) from 历史月份表 where 历史月份=:m"), p).toInt() == 0)
        c.execute(QStringLiteral("insert into 历史月份表 (历史月份) values (:m)"), p);
}

RunResult RenewUnits(Connection& c, const RenewalRequest& request, const RowProgress& progress) {
    RunResult result;
    // A date no period can be billed up to is refused before the file is touched.
    result.warning = BillableDateProblem(request.date, QDate::currentDate());
    if (!result.warning.isEmpty()) {
        result.refused = true;
        return result;
    }
    const QDateTime day(request.date, QTime(0, 0));
    const QString dText = dayText(request.date);
    const QString table = LedgerTableName(request.date.year());
    try {
        // BEGIN IMMEDIATE: from here no other program commits until this run ends, so what is
        // read and checked below is what is billed.
        Connection::BulkRun run(c);
        ScopeRows rows = renewalRows(c, request.scope);
        const RenewalCheck check = checkRows(c, rows, request);
        if (!check.ok) {
            result.refused = true;
            result.warning = check.warning;
            run.commit();
            return result;
        }
        const int total = rows.size();
        // The year table is made only by a run that writes into it.
        if (total > 0 && !LedgerTableExists(c, table) && !CreateLedgerTable(c, table))
            throw DbError(DbError::Code::Generic, QStringLiteral("无法建立") + table);
        bool wrote = false;
        for (int i = 0; i < total; ++i) {
            Dataset* ds = rows.row(i);
            bool rowWrote = false;
            const QString error = run.step([&] {
                // The entry bills the period up to the accounting date, whatever was computed before.
                ComputeRent(*ds, day);
                rowWrote = WriteRenewalEntry(c, table, request.user, *ds, day, dText);
                AdvanceRentPeriod(*ds, day);
            });
            if (!error.isEmpty()) {
                if (ds->state() != Dataset::State::Browse) ds->cancel();
                result.failedCode = rows.code(i);
                result.warning = QStringLiteral("生成账目出错：") + error;
                break;
            }
            wrote = wrote || rowWrote;
            ++result.done;
            if (progress && !progress(result.done, total) && result.done < total) {
                result.cancelled = true;
                break;
            }
        }
        // The ledger window offers only listed months: a month that received entries is listed,
        // also when the run stopped part-way.
        if (wrote) {
            const QString error = run.step([&] { AddHistoryMonth(c, dText.left(7)); });
            if (!error.isEmpty() && result.warning.isEmpty())
                result.warning = QStringLiteral("生成账目出错：") + error;
        }
        run.commit();
        result.complete = result.warning.isEmpty() && !result.cancelled;
    } catch (const std::exception& e) {
        // A read failed, or the commit did: nothing of the run is stored.
        result.done = 0;
        result.complete = false;
        result.cancelled = false;
        result.warning = QStringLiteral("生成账目出错：") + QString::fromUtf8(e.what());
    }
    return result;
}

namespace {

// One bulk run over the rows of a scope, read under the write lock, a savepoint each: `work`
// changes and saves the row its dataset is on. The first row that fails stops the run with its
// code and error; a failed commit stores nothing.
template <class Work>
RunResult runRows(Connection& c, const EquipmentScope& scope, const RowProgress& progress, Work work) {
    RunResult result;
    try {
        Connection::BulkRun run(c);
        ScopeRows rows = rentRows(c, scope);
        const int total = rows.size();
        for (int i = 0; i < total; ++i) {
            Dataset* ds = rows.row(i);
            const QString error = run.step([&] {
                if (!ds) throw DbError(DbError::Code::NotFound, missingRowText(rows.code(i)));
                work(*ds);
            });
            if (!error.isEmpty()) {
                if (ds && ds->state() != Dataset::State::Browse) ds->cancel();
                result.failedCode = rows.code(i);
                result.warning = error;
                break;
            }
            ++result.done;
            if (progress && !progress(result.done, total) && result.done < total) {
                result.cancelled = true;
                break;
            }
        }
        run.commit();
        result.complete = result.warning.isEmpty() && !result.cancelled;
    } catch (const std::exception& e) {
        result.done = 0;
        result.complete = false;
        result.cancelled = false;
        result.warning = QString::fromUtf8(e.what());
    }
    return result;
}

// Compute-all over a unit, a category or every row, written in sets. The rows are read under the
// write lock as a stream (nothing of them held), each with the column that names it in its table,
// computed as ComputeRent computes a row of a query, and the rows whose values change are written
// back by that column, a few hundred to a statement and several statements to a savepoint. The
// failure rule of a run with a savepoint per row holds: the rows of a savepoint that fails are
// written again row by row, each in its own savepoint, so the failing row alone is undone and
// named; a row whose computation fails ends the run after the rows before it are written.
class SetComputation {
public:
    SetComputation(Connection& c, Connection::BulkRun& run, const QDateTime& day)
        : m_c(c), m_run(run), m_day(day) {}

    RunResult run(const EquipmentScope& scope, const RowProgress& progress) {
        RunResult result;
        const QString table = QStringLiteral("设备资料表");
        // The column that keeps the order the rows were made in names each row as well: the
        // row ID of the file, the numbering column of a server's table.
        const QString key = m_c.orderColumn(table);
        if (key.isEmpty())
            throw DbError(DbError::Code::NotFound, QStringLiteral("无法确定%1的行号列").arg(table));
        m_keySql = QStringLiteral("设备资料表.") + sql::nameInStatement(key);
        Params params;
        const QString where = scopeWhere(scope, false, params);
        const int total =
            progress ? int(QueryStream::count(m_c, kRentSelect + where, params).value_or(0)) : 0;
        QString native = m_c.translate(QStringLiteral("SELECT ") + m_keySql + QStringLiteral(" AS zeph_key,") +
                                       kComputedColumns + where);
        // In the order the rows were made, as the file reads them and the window lists them: a
        // failing row leaves the rows before it done, on either database.
        if (!m_c.capabilities().insertOrder) native += QStringLiteral(" ORDER BY ") + m_keySql;
        // On a server the rows read are locked for the run; a file database's write lock holds
        // them already.
        if (m_c.capabilities().rowLocks == Capabilities::RowLocks::ForUpdate)
            native = m_c.engine().writer().lockedRead(native, {table});
        QueryStream rows(m_c, native, params, QueryStream::Spelling::Native);
        locateColumns(rows);
        std::vector<Value> v;
        int index = 0;
        while (rows.next(v)) {
            try {
                compute(index, v);
            } catch (const std::exception& e) {
                // The rows before it are written first: they stay done.
                const Value failing = v[size_t(m_col[Key])];
                if (!flush(result)) return result;
                result.done = index;
                result.failedCode = codeOf(failing);
                result.warning = QString::fromUtf8(e.what());
                return result;
            }
            ++index;
            if (m_pending.size() >= kSavepointRows && !flush(result)) return result;
            if (progress && !progress(index, std::max(total, index)) && index < std::max(total, index)) {
                if (!flush(result)) return result;
                result.done = index;
                result.cancelled = true;
                return result;
            }
        }
        if (!flush(result)) return result;
        result.done = index;
        result.complete = true;
        return result;
    }

private:
    enum Column { Key, Start, Days, AdjustDays, Price, StandardPrice, Rent, Damage, Total, Rule, ColumnCount };
    // Rows written by one statement, and by the statements of one savepoint. A savepoint costs
    // the engine more than a statement does; a failing set of savepoint rows is written again
    // row by row.
    static constexpr size_t kStatementRows = 256;
    static constexpr size_t kSavepointRows = 4096;

    // The columns the computation reads, after the row's key.
    inline static const QString kComputedColumns = QStringLiteral(
        "设备资料表.起租日期,设备资料表.本期天数,设备资料表.调整天数,设备资料表.本期租价,设备资料表.标准租价,"
        "设备资料表.本期租金,设备资料表.损赔金额,设备资料表.本期总额,单位资料表.租金计算 FROM 设备资料表 "
        "LEFT JOIN 单位资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位 ");

    struct Pending {
        int index; // in scope order
        Value key, days, rent, total;
        bool setPrice; // a blank price takes the standard price
        Value price;
    };

    void locateColumns(const QueryStream& rows) {
        static const char16_t* const names[ColumnCount] = {u"zeph_key", u"起租日期", u"本期天数", u"调整天数",
                                                           u"本期租价", u"标准租价", u"本期租金", u"损赔金额",
                                                           u"本期总额", u"租金计算"};
        for (int k = 0; k < ColumnCount; ++k) {
            m_col[k] = -1;
            for (size_t i = 0; i < rows.columns().size(); ++i)
                if (rows.columns()[i].name.compare(QString::fromUtf16(names[k]), Qt::CaseInsensitive) == 0) {
                    m_col[k] = int(i);
                    m_type[k] = rows.columns()[i].type;
                }
            if (m_col[k] < 0)
                throw DbError(DbError::Code::NotFound,
                              QStringLiteral("没有列\"%1\"").arg(QString::fromUtf16(names[k])));
        }
    }

    // A written value as the column stores it; a value that does not fit throws, naming the column.
    Value stored(int column, const Value& v) const {
        static const QString names[] = {QStringLiteral("本期天数"), QStringLiteral("本期租金"),
                                        QStringLiteral("本期总额"), QStringLiteral("本期租价")};
        const int n = column == Days ? 0 : column == Rent ? 1 : column == Total ? 2 : 3;
        return v.coerced(m_type[column], names[n]);
    }

    void compute(int index, std::vector<Value>& v) {
        const auto at = [&](Column c) -> Value& { return v[size_t(m_col[c])]; };
        RentRow row;
        row.startDate = std::move(at(Start));
        row.rule = std::move(at(Rule));
        row.days = at(Days);
        row.price = at(Price);
        row.standardPrice = std::move(at(StandardPrice));
        row.adjustDays = std::move(at(AdjustDays));
        row.damage = std::move(at(Damage));
        row.rent = at(Rent);
        row.total = at(Total);
        const bool priceBlank = isBlankValue(row.price);
        ComputeRent(row, m_day);
        Pending p{index,
                  at(Key),
                  stored(Days, row.days),
                  stored(Rent, row.rent),
                  stored(Total, row.total),
                  priceBlank,
                  priceBlank ? stored(Price, row.price) : Value()};
        // A row that stays as it is needs no statement.
        if (!(p.days == at(Days)) || !(p.rent == at(Rent)) || !(p.total == at(Total)) ||
            (p.setPrice && !(p.price == at(Price))))
            m_pending.push_back(std::move(p));
    }

    // The code of the row a key names, for the result of a failed run.
    QString codeOf(const Value& key) {
        return m_c
            .scalar(QStringLiteral("SELECT 设备资料表.设备编码 FROM 设备资料表 WHERE ") + m_keySql +
                        QStringLiteral("=:k"),
                    {{QStringLiteral("k"), key}})
            .toString();
    }

    // Writes the pending rows; false when one failed (the result then names it).
    bool flush(RunResult& result) {
        if (m_pending.empty()) return true;
        const QString error = m_run.step([&] { write(m_pending.data(), m_pending.size()); });
        if (error.isEmpty()) {
            m_pending.clear();
            return true;
        }
        // Row by row, to undo the failing one alone.
        for (const Pending& p : m_pending) {
            const QString rowError = m_run.step([&] { write(&p, 1); });
            if (!rowError.isEmpty()) {
                result.done = p.index;
                result.failedCode = codeOf(p.key);
                result.warning = rowError;
                m_pending.clear();
                return false;
            }
        }
        m_pending.clear();
        return true;
    }

    // The rows whose price is set and the others, each kind in one statement: a statement is
    // undone whole when it fails, and names only the columns a row-by-row update would.
    // A set's rows go by statements of kStatementRows, the rest by statements of halving size,
    // so that a few statement texts serve every set.
    void write(const Pending* rows, size_t n) {
        for (const bool withPrice : {false, true}) {
            const size_t width = withPrice ? 5 : 4;
            m_values.clear();
            for (size_t i = 0; i < n; ++i) {
                const Pending& p = rows[i];
                if (p.setPrice != withPrice) continue;
                m_values.insert(m_values.end(), {p.key, p.days, p.rent, p.total});
                if (withPrice) m_values.push_back(p.price);
            }
            const std::span<const Value> all(m_values);
            size_t at = 0;
            const size_t count = m_values.size() / width;
            for (size_t size = kStatementRows; size > 0; size /= 2)
                while (count - at >= size) {
                    m_c.executePositional(setStatement(size, withPrice), all.subspan(at * width, size * width));
                    at += size;
                }
        }
    }

    // UPDATE ... FROM a list of values, one row of them per equipment row: the key, the days,
    // the rent, the total and, with the price, the price. The first row's values are typed, which
    // types the whole list for a server that reads parameters as text.
    const QString& setStatement(size_t count, bool withPrice) {
        QString& text = m_statements[withPrice ? 1 : 0][count];
        if (!text.isEmpty()) return text;
        const QString first = withPrice ? QStringLiteral(
                                              "(CAST(? AS BIGINT),CAST(? AS INTEGER),CAST(? AS NUMERIC),"
                                              "CAST(? AS NUMERIC),CAST(? AS NUMERIC))")
                                        : QStringLiteral("(CAST(? AS BIGINT),CAST(? AS INTEGER),CAST(? AS "
                                                         "NUMERIC),CAST(? AS NUMERIC))");
        const QString next = withPrice ? QStringLiteral(",(?,?,?,?,?)") : QStringLiteral(",(?,?,?,?)");
        text = QStringLiteral("UPDATE 设备资料表 SET 本期天数=v.column2,本期租金=v.column3,本期总额=v.column4");
        if (withPrice) text += QStringLiteral(",本期租价=v.column5");
        text += QStringLiteral(" FROM (VALUES ") + first;
        text.reserve(text.size() + next.size() * qsizetype(count) + 64);
        for (size_t i = 1; i < count; ++i)
            text += next;
        text += QStringLiteral(") AS v WHERE ") + m_keySql + QStringLiteral("=v.column1");
        return text;
    }

    Connection& m_c;
    Connection::BulkRun& m_run;
    QDateTime m_day;
    QString m_keySql;
    int m_col[ColumnCount] = {};
    FieldType m_type[ColumnCount] = {};
    std::vector<Pending> m_pending;
    std::vector<Value> m_values;
    QHash<size_t, QString> m_statements[2];
};

} // namespace

RunResult ComputeAllRows(Connection& c, const EquipmentScope& scope, const QDate& accountingDate,
                         const RowProgress& progress) {
    const QDateTime day(accountingDate, QTime(0, 0));
    if (scope.kind != EquipmentScope::Kind::Codes) {
        RunResult result;
        try {
            Connection::BulkRun run(c);
            result = SetComputation(c, run, day).run(scope, progress);
            run.commit();
        } catch (const std::exception& e) {
            result = RunResult();
            result.warning = QString::fromUtf8(e.what());
        }
        return result;
    }
    return runRows(c, scope, progress, [&](Dataset& ds) {
        ComputeRent(ds, day);
        postRow(ds);
    });
}

const QStringList& blockSettingColumns() {
    static const QStringList columns{kStart, QStringLiteral("本期租价"), QStringLiteral("损赔金额"),
                                     QStringLiteral("损赔说明")};
    return columns;
}

RunResult SetBlockColumn(Connection& c, const QStringList& codes, const QString& column, const QString& text,
                         const QDate& accountingDate, const RowProgress& progress) {
    RunResult result;
    if (!blockSettingColumns().contains(column)) {
        result.refused = true;
        result.warning = QStringLiteral("不能批量设置的列：") + column;
        return result;
    }
    if (column == kStart && !text.trimmed().isEmpty()) {
        // A start date no period could ever be billed from is refused at once; a text that is no
        // date at all is refused by the column, with the row named.
        const QDateTime named = Value::parseDate(text.trimmed());
        if (named.isValid()) {
            result.warning = BillableDateProblem(named.date(), QDate::currentDate());
            if (!result.warning.isEmpty()) {
                result.refused = true;
                return result;
            }
        }
    }
    const QString price = QStringLiteral("本期租价");
    const QDateTime day(accountingDate, QTime(0, 0));
    return runRows(c, EquipmentScope::ofCodes(codes), progress, [&](Dataset& ds) {
        ds.edit();
        // The text as if typed into the cell: an empty text clears a date or an amount.
        ds.setValue(column, Value(text));
        if (column == kStart && isBlankValue(ds.value(price)))
            ds.setValue(price, ds.value(QStringLiteral("标准租价")));
        ComputeRent(ds, day);
        postRow(ds);
    });
}

QString blockSettingQuestion(const QString& currentCode, const QString& column, const QString& text) {
    return QStringLiteral("确认将所选设备（\"%1\"等）的%2设为\"%3\"吗?")
        .arg(currentCode, column, text.isEmpty() ? QStringLiteral("空") : text);
}

QString renewalQuestion(const QString& currentCode, int selectedCount) {
    const QString scope = selectedCount > 0
                              ? QStringLiteral("所选(\"%1\"等%2").arg(currentCode).arg(selectedCount)
                              : QStringLiteral("当前(\"%1\"等1").arg(currentCode);
    return QStringLiteral("确认将") + scope + QStringLiteral("个)设备进行续租吗？");
}

QString renewalDoneText(int count) {
    return QStringLiteral("续租处理完毕(%1个设备生成租金账并续租)！").arg(count);
}

} // namespace zeph
