/*
 * Keeps equipment bookings in a head table and a line table and decides whether rows and counts
 * can be booked. LoadFleetSnapshot reads rows, category names and bookings into memory;
 * RowAvailable, HeldBy, FreeCount and CheckBooking then work on that snapshot alone.
 * SaveReservation checks a request against a snapshot read under a named lock before it writes.
 * Handing out goes in steps: PlanCheckout proposes rows, CheckoutBaselineOf records what the
 * lessee has before the movement, and CompleteCheckout afterwards compares and marks the booking
 * as out. Refusals from saving, cancelling and planning travel as ReservationRefused with a text
 * for the user.
 */
#include "reservations/Reservations.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "movements/StockMovements.h"

#include <QDateTime>
#include <algorithm>
#include <set>

namespace zeph {

namespace {

// The SQL texts below spell these table names out again, so a rename has to reach them as well.
const QString kHead = QStringLiteral("设备预订表");
const QString kLines = QStringLiteral("设备预订明细表");

QString dateKey(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString quotedName(const QString& s) {
    return QStringLiteral("“") + s + QStringLiteral("”");
}

// ":p0,:p1,..." with the parameters appended to `params`.
template <class T> QString placeholders(const QString& prefix, const std::vector<T>& values, Params& params) {
    // For prefix "k" and the values 3 and 7 the result is ":k0,:k1", with k0=3 and k1=7 appended.
    // Lists that share one Params need different prefixes, or their names collide. An empty list
    // gives an empty text, which would make "in ()", so callers test for that first.
    QStringList marks;
    for (size_t i = 0; i < values.size(); ++i) {
        const QString name = prefix + QString::number(i);
        marks << QLatin1Char(':') + name;
        params.push_back({name, Value(values[i])});
    }
    return marks.join(QLatin1Char(','));
}

// Lets the reading functions work on a database in which the booking tables have not been created
// yet.
bool tablesExist(Connection& c) {
    return c.tableExists(kHead) && c.tableExists(kLines);
}

QString categoryName(const FleetSnapshot& s, int category) {
    const auto it = s.categoryNames.find(category);
    return it == s.categoryNames.end() ? QStringLiteral("类别%1").arg(category) : it->second;
}

// Days of [from, to] as a list of runs "d1至d2" of consecutive days.
QString dayRuns(const std::vector<QDate>& days) {
    // The days must be in ascending order. The 1st, 2nd, 3rd and 5th of May 2030 become
    // "2030-05-01至2030-05-03、2030-05-05": j runs to the last day that follows directly, and i
    // continues after it.
    QStringList runs;
    for (size_t i = 0; i < days.size();) {
        size_t j = i;
        while (j + 1 < days.size() && days[j].addDays(1) == days[j + 1])
            ++j;
        runs << (i == j ? DayText(days[i]) : DayText(days[i]) + QStringLiteral("至") + DayText(days[j]));
        i = j + 1;
    }
    return runs.join(QStringLiteral("、"));
}

} // namespace

// The text is kept as a QString as well, so that it can be shown without converting it back from
// the exception's byte string.
ReservationRefused::ReservationRefused(const QString& text)
    : std::runtime_error(text.toStdString()), m_text(text) {}

QString DayText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Each table is tested on its own, so repeated calls do no harm and a database with just one of
// the two gets the other.
void EnsureReservationTables(Connection& c) {
    if (!c.tableExists(kHead)) {
        c.execute(
            QStringLiteral("Create Table 设备预订表 (预订编号 COUNTER, 租赁单位 String(100) null, "
                           "开始日期 Date null, 结束日期 Date null, 预订状态 String(10) null, "
                           "备注说明 String(255) null, 操作用户 String(50) null, 生成时间 String(25) null)"));
        c.execute(QStringLiteral("Create UNIQUE INDEX 预订编号 ON 设备预订表(预订编号) WITH  PRIMARY"));
        c.execute(QStringLiteral("Create INDEX 设备预订表_index ON 设备预订表(预订状态,结束日期)"));
    }
    if (!c.tableExists(kLines)) {
        c.execute(QStringLiteral("Create Table 设备预订明细表 (明细编号 COUNTER, 预订编号 Long null, "
                                 "设备编码 String(50) null, 分类编号 Long null, 预订数量 Long null)"));
        c.execute(QStringLiteral("Create UNIQUE INDEX 明细编号 ON 设备预订明细表(明细编号) WITH  PRIMARY"));
        c.execute(QStringLiteral("Create INDEX 设备预订明细表_index ON 设备预订明细表(预订编号)"));
        c.execute(QStringLiteral("Create INDEX 设备预订明细表_code ON 设备预订明细表(设备编码)"));
    }
}

// Creates the tables and extends the administrator's rights in one transaction, committed at the
// end. A second run changes nothing: the tables exist and the rights string is then long enough.
void UpgradeReservations(Connection& c) {
    Connection::Transaction tx(c);
    EnsureReservationTables(c);
    // An administrator's string written before these positions existed reads them as "no"; the
    // administrator has every right, so he gets them once. A string that has them stays as set.
    Dataset users(c);
    users.setSql(QStringLiteral("select 用户名称, 权限字串 from 用户权限表"));
    users.open();
    for (users.first(); !users.eof(); users.next()) {
        const QString name = users.asString(QStringLiteral("用户名称"));
        if (name.toLower() != QLatin1String("admin")) continue;
        QString rights = users.asString(QStringLiteral("权限字串"));
        if (rights.size() >= kReserveRight) continue;
        // Rights are characters counted from 1. If kReserveRight were 5, "111" would be padded to
        // "1110" and become "111011", which sets positions 5 and 6. The padding is '0', so no
        // right in between is granted by accident.
        rights = rights.leftJustified(kReserveRight - 1, QLatin1Char('0')) + QStringLiteral("11");
        c.execute(QStringLiteral("update 用户权限表 set 权限字串=:r where 用户名称=:n"),
                  {{QStringLiteral("r"), rights}, {QStringLiteral("n"), name}});
    }
    tx.commit();
}

// ---- the rules -------------------------------------------------------------------------------

const FleetRow* FleetSnapshot::row(const QString& code) const {
    // Keys are stored in lower case, so codes match whatever their case. The pointer leads into
    // the rows vector and holds only as long as the snapshot lives and its rows are not added to.
    const auto it = rowIndex.find(code.toLower());
    return it == rowIndex.end() ? nullptr : &rows[size_t(it->second)];
}

// A row in the warehouse can be booked for any day. A lessee's row can be booked from the day
// after its return date: back by the 10th means available from the 11th. Without a return date, or
// with any other kind of holder, it is not available.
bool RowAvailable(const FleetRow& row, const QDate& day) {
    if (row.holderType == kWarehouse) return true;
    return row.holderType == kLessee && row.backBy.isValid() && row.backBy < day;
}

// Gives the end of a sentence that callers put after the equipment code. The empty holder is
// tested first because such a row has no useful holder type to go by. A row in the warehouse gives
// an empty text.
QString RowUnavailableReason(const FleetRow& row) {
    if (row.holder.trimmed().isEmpty()) return QStringLiteral("尚未入库");
    if (row.holderType == kScrapAccount) return QStringLiteral("已报废");
    if (row.holderType == kRepairShop) return QStringLiteral("在维修单位") + row.holder;
    if (row.holderType == kLessee) {
        if (row.backBy.isValid())
            return QStringLiteral("租给%1，%2才归还").arg(row.holder, DayText(row.backBy));
        return QStringLiteral("在租赁单位%1，没有预订的归还日期").arg(row.holder);
    }
    if (row.holderType == kWarehouse) return {};
    return QStringLiteral("在%1%2").arg(row.holderType.isEmpty() ? QStringLiteral("单位") : row.holderType,
                                        row.holder);
}

// Returns the number of the first open booking that names the row on that day, or 0 when there is
// none. The booking numbered `except` is passed over, so that a booking does not stand in its own
// way. Lines with count 0 do not hold a row.
int HeldBy(const FleetSnapshot& s, const QString& code, const QDate& day, int except) {
    for (const Booking& b : s.bookings) {
        if (b.id == except || b.state != kReservationBooked || !b.covers(day)) continue;
        for (const BookingLine& l : b.lines)
            if (l.count > 0 && !l.code.isEmpty() && l.code.compare(code, Qt::CaseInsensitive) == 0)
                return b.id;
    }
    return 0;
}

int FreeCount(const FleetSnapshot& s, int category, const QDate& day, int except) {
    // Named rows are taken out one by one, while counts are summed and deducted at the end. With 4
    // rows available, 1 of them named and counts asking for 4, the result is 3 - 4 = -1. A set
    // keeps a row named by two bookings from being deducted twice, and a named row that is
    // unavailable anyway is not deducted again.
    std::set<QString> named;
    int asked = 0;
    for (const Booking& b : s.bookings) {
        if (b.id == except || b.state != kReservationBooked || !b.covers(day)) continue;
        for (const BookingLine& l : b.lines) {
            if (l.count <= 0) continue;
            if (l.code.isEmpty()) {
                if (l.category == category) asked += l.count;
            } else {
                named.insert(l.code.toLower());
            }
        }
    }
    int free = 0;
    for (const FleetRow& r : s.rows)
        if (r.category == category && RowAvailable(r, day) && !named.count(r.code.toLower())) ++free;
    return free - asked;
}

// Returns an empty text when the booking fits, otherwise the first reason against it. The first
// pass looks at each named row by itself: duplicate, unknown, unavailable or held by another
// booking. The second pass looks at the categories as a whole, because counts compete with named
// rows for the same equipment.
QString CheckBooking(const FleetSnapshot& s, const Booking& b) {
    std::set<int> categories;
    std::set<QString> seen;
    for (const BookingLine& l : b.lines) {
        if (l.code.isEmpty()) {
            categories.insert(l.category);
            continue;
        }
        // The comparison ignores case, so "a1" after "A1" is a duplicate.
        if (!seen.insert(l.code.toLower()).second)
            return QStringLiteral("设备编码%1重复！").arg(quotedName(l.code));
        const FleetRow* row = s.row(l.code);
        if (!row) return QStringLiteral("设备编码%1不存在！").arg(quotedName(l.code));
        // The category comes from the register and not from the booking line, because the second
        // pass counts the rows by the register's category.
        categories.insert(row->category);
        std::vector<QDate> off;
        for (QDate d = b.from; d <= b.to; d = d.addDays(1))
            if (!RowAvailable(*row, d)) off.push_back(d);
        if (!off.empty())
            return QStringLiteral("设备%1在%2不能预订：%3。")
                .arg(quotedName(row->code), dayRuns(off), RowUnavailableReason(*row));
        for (const Booking& other : s.bookings) {
            if (other.id == b.id || other.state != kReservationBooked) continue;
            // Both ends belong to a booking, so one that ends on the 5th collides with one that
            // starts on the 5th. The shared days then run from the later start to the earlier end,
            // here just the 5th.
            if (other.to < b.from || b.to < other.from) continue;
            for (const BookingLine& ol : other.lines) {
                if (ol.count <= 0 || ol.code.compare(row->code, Qt::CaseInsensitive) != 0) continue;
                const QDate a = std::max(b.from, other.from), z = std::min(b.to, other.to);
                const QString days = a == z ? DayText(a) : DayText(a) + QStringLiteral("至") + DayText(z);
                return QStringLiteral("设备%1在%2已被预订（预订单%3，%4，%5至%6）！")
                    .arg(quotedName(row->code), days, QString::number(other.id), other.lessee,
                         DayText(other.from), DayText(other.to));
            }
        }
    }
    // Per category and day, the booking together with the others must fit into the rows free.
    FleetSnapshot with = s;
    // When a booking is changed, its stored form is taken out first; otherwise its old and new
    // lines would both be counted. A new booking has id 0 and removes nothing.
    with.bookings.erase(std::remove_if(with.bookings.begin(), with.bookings.end(),
                                       [&](const Booking& o) { return o.id == b.id && b.id != 0; }),
                        with.bookings.end());
    Booking mine = b;
    // The copy gets an id that no stored booking uses, and the open state because FreeCount passes
    // over bookings in any other state.
    mine.id = -1;
    mine.state = kReservationBooked;
    with.bookings.push_back(mine);
    // This covers the categories of named rows too: naming a row can take away the last one that
    // another booking's count relies on.
    for (int category : categories) {
        std::vector<QDate> short_;
        int worst = 0, asked = 0;
        for (const BookingLine& l : b.lines)
            if (l.code.isEmpty() && l.category == category) asked += l.count;
        for (QDate d = b.from; d <= b.to; d = d.addDays(1)) {
            const int left = FreeCount(with, category, d);
            if (left < 0) {
                short_.push_back(d);
                // The worst day decides the shortage reported: days with -1 and -3 give "3 short",
                // since 3 more rows would satisfy both.
                worst = std::min(worst, left);
            }
        }
        if (short_.empty()) continue;
        const QString name = quotedName(categoryName(s, category));
        // A booking that asks for a count is told its own figure. One that only names rows in this
        // category is told instead that counts of other bookings have used the category up.
        if (asked > 0)
            return QStringLiteral("类别%1在%2可预订的设备不够：预订%3件，缺%4件。")
                .arg(name, dayRuns(short_), QString::number(asked), QString::number(-worst));
        return QStringLiteral("类别%1在%2已按数量预订满，再预订这些设备将缺%3件。")
            .arg(name, dayRuns(short_), QString::number(-worst));
    }
    return {};
}

// The two lists are joined with "or": a row is loaded if its category or its code is listed. They
// limit the rows only, never the bookings, so with both lists empty the snapshot has no rows but
// still has the bookings of the days.
FleetSnapshot LoadFleetSnapshot(Connection& c, const std::vector<int>& categories, const QStringList& codes,
                                const QDate& from, const QDate& to) {
    FleetSnapshot s;
    QStringList where;
    Params params;
    if (!categories.empty())
        where << QStringLiteral("设备资料表.分类编号 in (%1)")
                     .arg(placeholders(QStringLiteral("k"), categories, params));
    std::vector<QString> codeList(codes.begin(), codes.end());
    if (!codeList.empty())
        where << QStringLiteral("设备资料表.设备编码 in (%1)")
                     .arg(placeholders(QStringLiteral("c"), codeList, params));
    if (!where.isEmpty()) {
        Dataset q(c);
        q.setSql(
            QStringLiteral("select 设备资料表.设备编码, 设备资料表.设备名称, 设备资料表.分类编号, "
                           "设备资料表.所在单位, 设备资料表.起租日期, 单位资料表.单位类型 from 设备资料表 "
                           "left join 单位资料表 on 设备资料表.所在单位=单位资料表.单位简称 where ") +
            where.join(QStringLiteral(" or ")) + QStringLiteral(" order by 设备资料表.设备编码"));
        for (const Param& p : params)
            q.setParam(p.name, p.value);
        q.open();
        s.rows.reserve(size_t(q.rowCount()));
        for (q.first(); !q.eof(); q.next()) {
            FleetRow r;
            r.code = q.asString(QStringLiteral("设备编码"));
            r.name = q.asString(QStringLiteral("设备名称"));
            r.category = int(q.asInteger(QStringLiteral("分类编号")));
            r.holder = q.asString(QStringLiteral("所在单位")).trimmed();
            // The type comes from the left join on the holder, which keeps rows whose holder has
            // no match there. Such a row then counts as unavailable.
            r.holderType = q.asString(QStringLiteral("单位类型")).trimmed();
            r.start = q.value(QStringLiteral("起租日期")).toDate();
            // The index is taken before the push_back, so it equals the position the row is about
            // to get.
            s.rowIndex[r.code.toLower()] = int(s.rows.size());
            s.rows.push_back(r);
        }
    }
    {
        std::set<int> cats;
        for (const FleetRow& r : s.rows)
            cats.insert(r.category);
        // Categories asked for without having any row still get their name, which the messages and
        // the calendar need.
        for (int k : categories)
            cats.insert(k);
        if (!cats.empty()) {
            Params p;
            const std::vector<int> list(cats.begin(), cats.end());
            Dataset q(c);
            q.setSql(QStringLiteral("select 类别号, 类名称 from 设备分类表 where 类别号 in (%1)")
                         .arg(placeholders(QStringLiteral("k"), list, p)));
            for (const Param& x : p)
                q.setParam(x.name, x.value);
            q.open();
            for (q.first(); !q.eof(); q.next())
                s.categoryNames[int(q.asInteger(QStringLiteral("类别号")))] =
                    q.asString(QStringLiteral("类名称"));
        }
    }
    // Without booking tables the snapshot is still usable: it has rows and names, no bookings, and
    // no return date for rows on hire.
    if (!tablesExist(c)) return s;
    // Open bookings that overlap the days asked about, and every handed-out booking still
    // running or ended (they tell when a row out on hire comes back).
    Dataset q(c);
    q.setSql(QStringLiteral(
        "select 设备预订表.预订编号, 设备预订表.租赁单位, 设备预订表.开始日期, 设备预订表.结束日期, "
        "设备预订表.预订状态, 设备预订表.备注说明, 设备预订表.操作用户, 设备预订表.生成时间, "
        "设备预订明细表.设备编码, 设备预订明细表.分类编号, 设备预订明细表.预订数量 from 设备预订表 "
        "inner join 设备预订明细表 on 设备预订表.预订编号=设备预订明细表.预订编号 where "
        "(设备预订表.预订状态=:open and 设备预订表.开始日期<=:to and 设备预订表.结束日期>=:from) or "
        "设备预订表.预订状态=:out order by 设备预订表.预订编号, 设备预订明细表.明细编号"));
    q.setParam(QStringLiteral("open"), kReservationBooked);
    q.setParam(QStringLiteral("out"), kReservationOut);
    q.setParam(QStringLiteral("from"), dateKey(from));
    q.setParam(QStringLiteral("to"), dateKey(to));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const int id = int(q.asInteger(QStringLiteral("预订编号")));
        // The join gives one record per booking line. They are sorted by booking number, so a new
        // number starts a new booking and the other records just add a line to the last one.
        // Without that order a booking would be split up.
        if (s.bookings.empty() || s.bookings.back().id != id) {
            Booking b;
            b.id = id;
            b.lessee = q.asString(QStringLiteral("租赁单位"));
            b.from = q.value(QStringLiteral("开始日期")).toDate();
            b.to = q.value(QStringLiteral("结束日期")).toDate();
            b.state = q.asString(QStringLiteral("预订状态"));
            b.note = q.asString(QStringLiteral("备注说明"));
            b.user = q.asString(QStringLiteral("操作用户"));
            b.stamp = q.asString(QStringLiteral("生成时间"));
            s.bookings.push_back(b);
        }
        BookingLine l;
        l.code = q.asString(QStringLiteral("设备编码")).trimmed();
        l.category = int(q.asInteger(QStringLiteral("分类编号")));
        l.count = int(q.asInteger(QStringLiteral("预订数量")));
        s.bookings.back().lines.push_back(l);
    }
    // A row out with the lessee of a handed-out booking is back after that booking's to-date.
    for (const Booking& b : s.bookings) {
        if (b.state != kReservationOut) continue;
        for (const BookingLine& l : b.lines) {
            // Counts cannot be tied to a row. The rows handed out for them have lines of their
            // own, written with count 0 by CompleteCheckout, and those do pass here.
            if (l.code.isEmpty()) continue;
            const auto it = s.rowIndex.find(l.code.toLower());
            if (it == s.rowIndex.end()) continue;
            FleetRow& r = s.rows[size_t(it->second)];
            // A booking keeps its handed-out state here even after the row has moved on. Comparing
            // the holder stops an old booking from giving its date to a row that now stands with
            // someone else.
            if (r.holderType != kLessee || r.holder.compare(b.lessee, Qt::CaseInsensitive) != 0) continue;
            // The latest date wins: bookings of the same lessee up to the 5th and the 12th give
            // the 12th.
            if (!r.backBy.isValid() || r.backBy < b.to) r.backBy = b.to;
        }
    }
    return s;
}

// ---- routines --------------------------------------------------------------------------------

namespace {

struct LesseeRow {
    bool found = false;
    QString name, type, path;
};

// The name is looked up trimmed and returned as the register spells it, and that spelling is what
// gets stored in the booking. `path` is the string of the lessee's category, used for the check of
// the user's scope.
LesseeRow readLessee(Connection& c, const QString& name) {
    Dataset q(c);
    q.setSql(QStringLiteral(
        "select 单位资料表.单位简称, 单位资料表.单位类型, 单位分类表.分类串 from 单位资料表 "
        "left join 单位分类表 on 单位资料表.分类编号=单位分类表.类别号 where 单位资料表.单位简称=:n"));
    q.setParam(QStringLiteral("n"), name.trimmed());
    q.open();
    LesseeRow r;
    if (q.isEmpty()) return r;
    r.found = true;
    r.name = q.asString(QStringLiteral("单位简称"));
    r.type = q.asString(QStringLiteral("单位类型")).trimmed();
    r.path = q.asString(QStringLiteral("分类串"));
    return r;
}

// Missing tables and an unknown number both return the untouched Booking, which callers recognise
// by id 0. Lines come in the order in which they were inserted.
Booking readBooking(Connection& c, int id) {
    Booking b;
    if (!tablesExist(c)) return b;
    Dataset h(c);
    h.setSql(QStringLiteral("select * from 设备预订表 where 预订编号=:id"));
    h.setParam(QStringLiteral("id"), id);
    h.open();
    if (h.isEmpty()) return b;
    b.id = id;
    b.lessee = h.asString(QStringLiteral("租赁单位"));
    b.from = h.value(QStringLiteral("开始日期")).toDate();
    b.to = h.value(QStringLiteral("结束日期")).toDate();
    b.state = h.asString(QStringLiteral("预订状态"));
    b.note = h.asString(QStringLiteral("备注说明"));
    b.user = h.asString(QStringLiteral("操作用户"));
    b.stamp = h.asString(QStringLiteral("生成时间"));
    Dataset l(c);
    l.setSql(QStringLiteral("select * from 设备预订明细表 where 预订编号=:id order by 明细编号"));
    l.setParam(QStringLiteral("id"), id);
    l.open();
    for (l.first(); !l.eof(); l.next())
        b.lines.push_back({l.asString(QStringLiteral("设备编码")).trimmed(),
                           int(l.asInteger(QStringLiteral("分类编号"))),
                           int(l.asInteger(QStringLiteral("预订数量")))});
    return b;
}

} // namespace

Booking LoadBooking(Connection& c, int id) {
    return readBooking(c, id);
}

// Creates a booking when req.id is 0, otherwise replaces the stored one, and returns its number.
// The input is checked first without the database; then come the stored booking, the lessee, the
// categories and the snapshot, all under the lock. Each refusal is thrown before tx.commit(), so a
// refused request does not get as far as writing a booking.
int SaveReservation(Connection& c, const ReservationRequest& req, const QDate& today) {
    // Checks of the input alone, before the lock.
    if (req.lessee.trimmed().isEmpty()) throw ReservationRefused(QStringLiteral("请选择租赁单位！"));
    if (!req.from.isValid() || !req.to.isValid())
        throw ReservationRefused(QStringLiteral("预订日期不正确！"));
    if (req.from > req.to)
        throw ReservationRefused(
            QStringLiteral("开始日期%1晚于结束日期%2！").arg(DayText(req.from), DayText(req.to)));
    if (req.codes.isEmpty() && req.counts.empty())
        throw ReservationRefused(QStringLiteral("请选择要预订的设备或设备类别和数量！"));
    for (const auto& [category, count] : req.counts)
        if (count <= 0) throw ReservationRefused(QStringLiteral("预订数量必须大于0！"));
    if (req.note.contains(QLatin1Char('\'')))
        throw ReservationRefused(QStringLiteral("\"备注说明\"中有禁用的字符！"));

    Connection::Transaction tx(c);
    // Whether a row or a count is still free is decided from the bookings that are there: two
    // workstations booking at once take turns, so the second sees the first one's booking.
    c.lockName(QStringLiteral("设备预订"));
    EnsureReservationTables(c);
    Booking old;
    if (req.id != 0) {
        old = readBooking(c, req.id);
        if (old.id == 0) throw ReservationRefused(QStringLiteral("预订单%1不存在！").arg(req.id));
        if (old.state != kReservationBooked)
            throw ReservationRefused(
                QStringLiteral("预订单%1%2，不能修改！").arg(QString::number(req.id), old.state));
    }
    // A booking may not start in the past; a booking already running keeps its from-date.
    const bool keepsStart = old.id != 0 && old.from == req.from;
    if (req.from < today && !keepsStart)
        throw ReservationRefused(QStringLiteral("开始日期%1已经过去，不能预订！").arg(DayText(req.from)));
    if (req.to < today)
        throw ReservationRefused(QStringLiteral("结束日期%1已经过去，不能预订！").arg(DayText(req.to)));

    const LesseeRow lessee = readLessee(c, req.lessee);
    if (!lessee.found) throw ReservationRefused(QStringLiteral("单位%1不存在！").arg(quotedName(req.lessee)));
    if (lessee.type != kLessee)
        throw ReservationRefused(
            QStringLiteral("%1不是租赁单位（%2），不能预订！").arg(quotedName(lessee.name), lessee.type));
    if (!InScope(lessee.path, req.lesseeScope))
        throw ReservationRefused(
            QStringLiteral("租赁单位%1不在您的操作权限范围内！").arg(quotedName(lessee.name)));

    std::vector<int> categories;
    for (const auto& [category, count] : req.counts) {
        // One category may appear only once, so that each count can be held against the size of
        // the fleet by itself.
        if (std::find(categories.begin(), categories.end(), category) != categories.end())
            throw ReservationRefused(QStringLiteral("设备类别重复！"));
        categories.push_back(category);
        const Value name = c.scalar(QStringLiteral("select 类名称 from 设备分类表 where 类别号=:k"),
                                    {{QStringLiteral("k"), category}});
        if (name.isNull()) throw ReservationRefused(QStringLiteral("设备类别%1不存在！").arg(category));
        const int fleet = int(c.scalar(QStringLiteral("select count(*) from 设备资料表 where 分类编号=:k"),
                                       {{QStringLiteral("k"), category}})
                                  .toInt());
        // This is a coarse limit on all rows of the category, wherever they are. Whether enough of
        // them are free on each day is decided later by CheckBooking.
        if (count > fleet)
            throw ReservationRefused(
                QStringLiteral("预订数量%1超过类别%2的设备总数%3！")
                    .arg(QString::number(count), quotedName(name.toString()), QString::number(fleet)));
    }
    // The rows and bookings as stored now, under the lock: what another workstation booked a
    // moment ago counts.
    const FleetSnapshot snap = LoadFleetSnapshot(c, categories, req.codes, req.from, req.to);
    // The first snapshot holds of a named row's category perhaps just that row. CheckBooking needs
    // the whole category, or counts of other bookings would be set against too few rows: with 1 of
    // 5 rows loaded, a count of 2 would look like a shortage. So the snapshot is loaded again with
    // the categories of the named rows added.
    std::vector<int> withRows = categories;
    for (const QString& code : req.codes)
        if (const FleetRow* r = snap.row(code)) withRows.push_back(r->category);
    const FleetSnapshot full = withRows.size() == categories.size()
                                   ? snap
                                   : LoadFleetSnapshot(c, withRows, req.codes, req.from, req.to);

    Booking b;
    b.id = req.id;
    b.lessee = lessee.name;
    b.from = req.from;
    b.to = req.to;
    for (const QString& code : req.codes) {
        const FleetRow* r = full.row(code);
        // A code that is found takes the register's spelling and category, and a named row has
        // count 1.
        b.lines.push_back({r ? r->code : code.trimmed(), r ? r->category : 0, 1});
    }
    for (const auto& [category, count] : req.counts)
        b.lines.push_back({QString(), category, count});
    if (const QString refusal = CheckBooking(full, b); !refusal.isEmpty()) throw ReservationRefused(refusal);

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    int id = req.id;
    // The insert and the update share these parameters; the update adds the id. Saving a change
    // therefore also replaces the user and the time.
    const Params head{{QStringLiteral("u"), lessee.name},
                      {QStringLiteral("f"), req.from},
                      {QStringLiteral("t"), req.to},
                      {QStringLiteral("s"), kReservationBooked},
                      {QStringLiteral("n"), req.note.trimmed()},
                      {QStringLiteral("who"), req.user},
                      {QStringLiteral("at"), stamp}};
    if (id == 0) {
        c.execute(
            QStringLiteral(
                "insert into 设备预订表 (租赁单位,开始日期,结束日期,预订状态,备注说明,操作用户,生成时间) "
                "values (:u,:f,:t,:s,:n,:who,:at)"),
            head);
        // The database assigns the number, and the highest one is taken to be the record just
        // inserted. That relies on the lock above, which makes other calls of this function wait.
        id = int(c.scalar(QStringLiteral("select max(预订编号) from 设备预订表")).toInt());
    } else {
        Params p = head;
        p.push_back({QStringLiteral("id"), id});
        c.execute(QStringLiteral("update 设备预订表 set 租赁单位=:u, 开始日期=:f, 结束日期=:t, 预订状态=:s, "
                                 "备注说明=:n, 操作用户=:who, 生成时间=:at where 预订编号=:id"),
                  p);
        // Lines are not compared with the old ones; they are deleted and written again, so they
        // get new line numbers.
        c.execute(QStringLiteral("delete from 设备预订明细表 where 预订编号=:id"),
                  {{QStringLiteral("id"), id}});
    }
    for (const BookingLine& l : b.lines)
        c.execute(
            QStringLiteral(
                "insert into 设备预订明细表 (预订编号,设备编码,分类编号,预订数量) values (:id,:c,:k,:n)"),
            {{QStringLiteral("id"), id},
             {QStringLiteral("c"), l.code.isEmpty() ? Value() : Value(l.code)},
             {QStringLiteral("k"), l.category},
             {QStringLiteral("n"), l.count}});
    tx.commit();
    return id;
}

// Changes the state and keeps head and lines, so the booking can still be read. Because HeldBy and
// FreeCount look at open bookings, its rows are free again from then on. Bookings that are not
// open are refused.
void CancelReservation(Connection& c, int id) {
    Connection::Transaction tx(c);
    const Booking b = readBooking(c, id);
    if (b.id == 0) throw ReservationRefused(QStringLiteral("预订单%1不存在！").arg(id));
    if (b.state != kReservationBooked)
        throw ReservationRefused(QStringLiteral("预订单%1%2，不能取消！").arg(QString::number(id), b.state));
    c.execute(QStringLiteral("update 设备预订表 set 预订状态=:s where 预订编号=:id"),
              {{QStringLiteral("s"), kReservationCancelled}, {QStringLiteral("id"), id}});
    tx.commit();
}

// Proposes which rows to hand out and writes nothing. plan.codes takes the rows that can go,
// plan.missing a text for each thing that cannot; both can be filled at once. An unknown or closed
// booking, or one that does not start today, is refused by exception.
CheckoutPlan PlanCheckout(Connection& c, int id, const QDate& today) {
    const Booking b = readBooking(c, id);
    if (b.id == 0) throw ReservationRefused(QStringLiteral("预订单%1不存在！").arg(id));
    if (b.state != kReservationBooked)
        throw ReservationRefused(QStringLiteral("预订单%1%2，不能出库！").arg(QString::number(id), b.state));
    if (b.from != today)
        throw ReservationRefused(QStringLiteral("预订单%1的开始日期是%2，只能在当天出库！")
                                     .arg(QString::number(id), DayText(b.from)));
    std::vector<int> categories;
    QStringList codes;
    for (const BookingLine& l : b.lines) {
        if (l.code.isEmpty())
            categories.push_back(l.category);
        else
            codes << l.code;
    }
    const FleetSnapshot s = LoadFleetSnapshot(c, categories, codes, b.from, b.to);
    CheckoutPlan plan;
    plan.lessee = b.lessee;
    for (const QString& code : codes) {
        const FleetRow* r = s.row(code);
        if (!r)
            plan.missing << QStringLiteral("设备%1已不存在").arg(quotedName(code));
        else if (r->holderType != kWarehouse)
            plan.missing << QStringLiteral("设备%1%2").arg(quotedName(r->code), RowUnavailableReason(*r));
        else
            plan.codes << r->code;
    }
    // Counts are served after the named rows, so a row that this booking names is already in
    // plan.codes and is not used a second time to fill a count.
    for (const BookingLine& l : b.lines) {
        if (!l.code.isEmpty()) continue;
        int found = 0;
        for (const FleetRow& r : s.rows) {
            if (found == l.count) break;
            if (r.category != l.category || r.holderType != kWarehouse || plan.codes.contains(r.code))
                continue;
            // A row that another open booking names for today is left for that booking; this
            // booking's own number is excepted.
            if (HeldBy(s, r.code, today, id) != 0) continue;
            plan.codes << r.code;
            ++found;
        }
        // The rows found stay in the plan even if they are too few: with 2 found for a count of 3,
        // both codes are proposed and the shortage is reported next to them.
        if (found < l.count)
            plan.missing << QStringLiteral("类别%1只有%2件可出库，预订了%3件")
                                .arg(quotedName(categoryName(s, l.category)), QString::number(found),
                                     QString::number(l.count));
    }
    return plan;
}

// Has to run before the movement is booked. For each count line it notes the rows of that category
// already with the lessee, so that CompleteCheckout can tell the newly arrived ones. Named rows
// need no such note, since their holder can be looked up directly.
CheckoutBaseline CheckoutBaselineOf(Connection& c, int id) {
    CheckoutBaseline base;
    const Booking b = readBooking(c, id);
    for (const BookingLine& l : b.lines) {
        if (!l.code.isEmpty()) continue;
        base.atLessee[l.category] =
            int(c.scalar(QStringLiteral("select count(*) from 设备资料表 where 分类编号=:k and 所在单位=:u"),
                         {{QStringLiteral("k"), l.category}, {QStringLiteral("u"), b.lessee}})
                    .toInt());
        Dataset q(c);
        q.setSql(QStringLiteral("select 设备编码 from 设备资料表 where 分类编号=:k and 所在单位=:u"));
        q.setParam(QStringLiteral("k"), l.category);
        q.setParam(QStringLiteral("u"), b.lessee);
        q.open();
        for (q.first(); !q.eof(); q.next())
            base.rowsAtLessee << q.asString(QStringLiteral("设备编码"));
    }
    return base;
}

// Marks the booking as handed out if the movement really brought the lessee all that was booked.
// Returns false, without committing, when the booking is not open, a named row is not with the
// lessee, or too few new rows of a category are.
bool CompleteCheckout(Connection& c, int id, const CheckoutBaseline& before) {
    Connection::Transaction tx(c);
    c.lockName(QStringLiteral("设备预订"));
    const Booking b = readBooking(c, id);
    if (b.id == 0 || b.state != kReservationBooked) return false;
    QStringList assigned;
    for (const BookingLine& l : b.lines) {
        if (!l.code.isEmpty()) {
            const Value holder = c.scalar(QStringLiteral("select 所在单位 from 设备资料表 where 设备编码=:c"),
                                          {{QStringLiteral("c"), l.code}});
            // One named row that stands elsewhere is enough to leave the whole booking open.
            if (holder.toString().trimmed().compare(b.lessee, Qt::CaseInsensitive) != 0) return false;
            continue;
        }
        Dataset q(c);
        q.setSql(QStringLiteral(
            "select 设备编码 from 设备资料表 where 分类编号=:k and 所在单位=:u order by 设备编码"));
        q.setParam(QStringLiteral("k"), l.category);
        q.setParam(QStringLiteral("u"), b.lessee);
        q.open();
        QStringList fresh;
        for (q.first(); !q.eof(); q.next()) {
            const QString code = q.asString(QStringLiteral("设备编码"));
            // New rows are those that were not with the lessee before and have not been used for
            // an earlier line. With A1 noted before and A1, A4, A6 and A9 there now, a count of 2
            // takes A4 and A6.
            if (!before.rowsAtLessee.contains(code) && !assigned.contains(code)) fresh << code;
        }
        // Lines may already have been inserted for an earlier count at this point; they belong to
        // the transaction that is left uncommitted.
        if (fresh.size() < l.count) return false;
        for (int i = 0; i < l.count; ++i)
            assigned << fresh[i];
        // The rows that filled the count are recorded with count 0. They add nothing to what was
        // booked, but they let LoadFleetSnapshot give these rows the booking's end as their return
        // date.
        for (int i = 0; i < l.count; ++i)
            c.execute(
                QStringLiteral(
                    "insert into 设备预订明细表 (预订编号,设备编码,分类编号,预订数量) values (:id,:c,:k,0)"),
                {{QStringLiteral("id"), id},
                 {QStringLiteral("c"), fresh[i]},
                 {QStringLiteral("k"), l.category}});
    }
    c.execute(QStringLiteral("update 设备预订表 set 预订状态=:s where 预订编号=:id"),
              {{QStringLiteral("s"), kReservationOut}, {QStringLiteral("id"), id}});
    tx.commit();
    return true;
}

// Lists the named rows that are gone or cannot go out on the booking's first day; later days are
// not looked at. The result is empty for bookings that are not open, for those with counts alone,
// and when nothing stands in the way.
QString BookingWarning(Connection& c, const Booking& b) {
    if (b.state != kReservationBooked) return {};
    QStringList codes;
    for (const BookingLine& l : b.lines)
        if (!l.code.isEmpty()) codes << l.code;
    if (codes.isEmpty()) return {};
    const FleetSnapshot s = LoadFleetSnapshot(c, {}, codes, b.from, b.to);
    QStringList out;
    for (const QString& code : codes) {
        const FleetRow* r = s.row(code);
        if (!r)
            out << QStringLiteral("设备%1已删除").arg(quotedName(code));
        else if (!RowAvailable(*r, b.from))
            out << QStringLiteral("设备%1%2").arg(quotedName(r->code), RowUnavailableReason(*r));
    }
    return out.join(QStringLiteral("；"));
}

// An empty text means that the user may book; otherwise the text can be shown as it is.
QString ReserveRightProblem(const AppContext& ctx) {
    if (!ctx.HasRight(kReserveRight))
        return QStringLiteral("用户%1没有设备预订的权限！").arg(quotedName(ctx.CurrentUser));
    return {};
}

} // namespace zeph
