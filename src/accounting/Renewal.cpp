#include "accounting/Renewal.h"

#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "data/DbError.h"

#include <QSet>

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
QString entryKey(const QString& code, const QString& start) {
    return code.trimmed().toUpper() + u'\x1f' + start;
}

// Keeps the query's current row and stills its change signals while a run walks its rows.
class HoldCursor {
public:
    explicit HoldCursor(Dataset& ds) : m_ds(ds), m_mark(ds.isEmpty() ? 0 : ds.bookmark()) {
        ds.disableControls();
    }
    ~HoldCursor() {
        if (m_ds.state() == Dataset::State::Browse && m_mark != 0 && m_ds.bookmarkValid(m_mark))
            m_ds.gotoBookmark(m_mark);
        m_ds.enableControls();
    }

private:
    Dataset& m_ds;
    Dataset::Bookmark m_mark;
};

// A bulk run computes and saves rows itself: the window's save-time handlers (which compute again
// and show their own messages) stand aside, so a row's error comes back once, as the run's result.
class QuietHandlers {
public:
    explicit QuietHandlers(Dataset& ds)
        : m_ds(ds), m_before(std::move(ds.beforePost)), m_error(std::move(ds.onPostError)) {
        ds.beforePost = nullptr;
        ds.onPostError = nullptr;
    }
    ~QuietHandlers() {
        m_ds.beforePost = std::move(m_before);
        m_ds.onPostError = std::move(m_error);
    }

private:
    Dataset& m_ds;
    std::function<bool(Dataset&)> m_before;
    std::function<Dataset::PostErrorAction(Dataset&, const DbError&)> m_error;
};

void goTo(Dataset& ds, Dataset::Bookmark b) {
    if (!ds.gotoBookmark(b)) throw DbError(DbError::Code::State, QStringLiteral("所选设备已不在当前列表中"));
}

void postRow(Dataset& ds) {
    if (ds.state() != Dataset::State::Browse && !ds.post())
        throw DbError(DbError::Code::State, QStringLiteral("保存被取消"));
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

RenewalCheck CheckRenewal(Dataset& equipment, const std::vector<Dataset::Bookmark>& scope,
                          const QDateTime& accountingDate) {
    RenewalCheck result;
    try {
        Connection& c = equipment.connection();
        const QDate d = accountingDate.date();
        const QString day = dayText(d);
        const QString table = LedgerTableName(d.year());
        QSet<QString> existing;
        if (!LedgerTableExists(c, table)) {
            if (!CreateLedgerTable(c, table))
                throw DbError(DbError::Code::Generic, QStringLiteral("无法建立") + table);
        } else {
            Dataset entries(c);
            entries.setSql(QStringLiteral("select 设备编码,起租日期 from ") + table +
                           QStringLiteral(" where (日期=:month)"));
            entries.setParam(QStringLiteral("month"), day.left(7));
            entries.open();
            for (int r = 0; r < entries.rowCount(); ++r)
                existing.insert(entryKey(entries.valueAt(r, 0).toString(), startText(entries.valueAt(r, 1))));
        }

        HoldCursor hold(equipment);
        for (Dataset::Bookmark b : scope) {
            goTo(equipment, b);
            const QString code = equipment.asString(kCode);
            const QString quoted = u'"' + code + u'"';
            if (equipment.asString(kUnitType) != kLessee) {
                result.warning = quoted + QStringLiteral("没在租赁单位，不能续租。请正确选择要续租的设备！");
                return result;
            }
            const QString start = startText(equipment.value(kStart));
            if (start.isEmpty()) {
                result.warning = quoted + QStringLiteral("的起租日期空，不能续租。请正确选择要续租的设备！");
                return result;
            }
            if (start >= day) {
                result.warning = quoted + QStringLiteral("的起租日期比核算日期晚,请正确选择要续租的设备！");
                return result;
            }
            if (existing.contains(entryKey(code, start))) {
                result.warning = quoted + QStringLiteral("的同期账已生成过，请先删除旧账！");
                return result;
            }
        }
        result.ok = true;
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

RunResult RenewRows(Dataset& equipment, const std::vector<Dataset::Bookmark>& scope,
                    const QDateTime& accountingDate, const QString& user, const RowProgress& progress) {
    RunResult result;
    Connection& c = equipment.connection();
    const QDate d = accountingDate.date();
    const QDateTime day(d, QTime(0, 0));
    const QString dText = dayText(d);
    const QString table = LedgerTableName(d.year());
    // The period is advanced without the window's save-time computation, so the cleared columns
    // stay empty until the row is computed again.
    const QuietHandlers quiet(equipment);

    try {
        HoldCursor hold(equipment);
        Connection::BulkRun run(c);
        bool wrote = false;
        const int total = int(scope.size());
        for (Dataset::Bookmark b : scope) {
            bool rowWrote = false;
            const QString error = run.step([&] {
                goTo(equipment, b);
                // The entry bills the period up to the accounting date, whatever was computed before.
                ComputeRent(equipment, day);
                rowWrote = WriteRenewalEntry(c, table, user, equipment, day, dText);
                AdvanceRentPeriod(equipment, day);
            });
            if (!error.isEmpty()) {
                if (equipment.state() != Dataset::State::Browse) equipment.cancel();
                result.failedCode = equipment.asString(kCode);
                result.warning = QStringLiteral("生成账目出错：") + error;
                break;
            }
            wrote = wrote || rowWrote;
            ++result.done;
            if (progress) progress(result.done, total);
        }
        // The ledger window offers only listed months: a month that received entries is listed,
        // also when the run stopped part-way.
        if (wrote) {
            const QString error = run.step([&] { AddHistoryMonth(c, dText.left(7)); });
            if (!error.isEmpty() && result.warning.isEmpty())
                result.warning = QStringLiteral("生成账目出错：") + error;
        }
        run.commit();
        result.complete = result.warning.isEmpty();
    } catch (const std::exception& e) {
        // The commit failed: nothing of the run is stored.
        result.done = 0;
        result.complete = false;
        result.warning = QStringLiteral("生成账目出错：") + QString::fromUtf8(e.what());
    }
    return result;
}

namespace {

// One bulk run over `total` rows, a savepoint each: `stepAt(i)` works on the i-th row. The first
// row that fails stops the run with its code and error; a failed commit stores nothing.
template <class Step>
RunResult runRows(Dataset& equipment, int total, const RowProgress& progress, Step stepAt) {
    RunResult result;
    const QuietHandlers quiet(equipment);
    try {
        HoldCursor hold(equipment);
        Connection::BulkRun run(equipment.connection());
        for (int i = 0; i < total; ++i) {
            const QString error = run.step([&] { stepAt(i); });
            if (!error.isEmpty()) {
                if (equipment.state() != Dataset::State::Browse) equipment.cancel();
                result.failedCode = equipment.asString(kCode);
                result.warning = error;
                break;
            }
            ++result.done;
            if (progress) progress(result.done, total);
        }
        run.commit();
        result.complete = result.warning.isEmpty();
    } catch (const std::exception& e) {
        result.done = 0;
        result.complete = false;
        result.warning = QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace

RunResult ComputeAllRows(Dataset& equipment, const QDateTime& accountingDate, const RowProgress& progress) {
    if (equipment.isEmpty()) {
        RunResult result;
        result.complete = true;
        return result;
    }
    return runRows(equipment, equipment.rowCount(), progress, [&](int r) {
        equipment.moveTo(r);
        ComputeRent(equipment, accountingDate);
        postRow(equipment);
    });
}

const QStringList& blockSettingColumns() {
    static const QStringList columns{kStart, QStringLiteral("本期租价"), QStringLiteral("损赔金额"),
                                     QStringLiteral("损赔说明")};
    return columns;
}

RunResult SetBlockColumn(Dataset& equipment, const std::vector<Dataset::Bookmark>& rows,
                         const QString& column, const QString& text, const QDateTime& accountingDate,
                         const RowProgress& progress) {
    if (!blockSettingColumns().contains(column)) {
        RunResult result;
        result.warning = QStringLiteral("不能批量设置的列：") + column;
        return result;
    }
    const QString price = QStringLiteral("本期租价");
    return runRows(equipment, int(rows.size()), progress, [&](int i) {
        goTo(equipment, rows[size_t(i)]);
        if (equipment.state() == Dataset::State::Browse) equipment.edit();
        // The text as if typed into the cell: an empty text clears a date or an amount.
        equipment.setValue(column, Value(text));
        if (column == kStart && isBlankValue(equipment.value(price)))
            equipment.setValue(price, equipment.value(QStringLiteral("标准租价")));
        ComputeRent(equipment, accountingDate);
        postRow(equipment);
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
