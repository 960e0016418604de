/*
 * Turns fleet rows and bookings into a month grid and serves that grid to a Qt table view.
 * BuildCalendar loads the bookings of the month first, learns from them which rows and categories
 * matter, then loads a second snapshot with those rows and works out a state and a text for each
 * day. CalendarModel keeps the finished month and answers from it without touching the database,
 * so a change in the bookings shows after a new BuildCalendar and setMonth.
 */
#include "reservations/ReservationCalendar.h"

#include "data/Connection.h"
#include "movements/StockMovements.h"

#include <set>

namespace zeph {

namespace {

// Whether a handed-out booking of the row's lessee covers the day.
bool outOn(const FleetSnapshot& s, const FleetRow& r, const QDate& d) {
    for (const Booking& b : s.bookings) {
        if (b.state != kReservationOut || !b.covers(d)) continue;
        for (const BookingLine& l : b.lines)
            if (l.code.compare(r.code, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Counts the open booking lines that hold the row on the day. HeldBy stops at the first holder, so
// a double booking shows up only through this count. Lines with count 0 hold nothing.
int holders(const FleetSnapshot& s, const QString& code, const QDate& d) {
    int n = 0;
    for (const Booking& b : s.bookings) {
        if (b.state != kReservationBooked || !b.covers(d)) continue;
        for (const BookingLine& l : b.lines)
            if (l.count > 0 && l.code.compare(code, Qt::CaseInsensitive) == 0) ++n;
    }
    return n;
}

} // namespace

CalendarMonth BuildCalendar(Connection& c, const QDate& month, bool byCategory, int category) {
    CalendarMonth m;
    m.first = QDate(month.year(), month.month(), 1);
    const QDate last = m.first.addMonths(1).addDays(-1);
    // First the bookings of the month, to learn which rows and categories they touch.
    const FleetSnapshot probe = LoadFleetSnapshot(c, {}, {}, m.first, last);
    std::set<int> categories;
    QStringList codes;
    for (const Booking& b : probe.bookings) {
        // The snapshot also carries handed-out bookings of any date, so those outside the month
        // are dropped here.
        if (b.to < m.first || b.from > last) continue;
        for (const BookingLine& l : b.lines) {
            if (l.code.isEmpty())
                categories.insert(l.category);
            else if (!codes.contains(l.code, Qt::CaseInsensitive))
                codes << l.code;
            // In the category view a booking that names a row touches that row's category too.
            if (!l.code.isEmpty() && byCategory) categories.insert(l.category);
        }
    }
    if (category != 0) categories.insert(category);
    std::vector<int> catList(categories.begin(), categories.end());
    // The row view loads whole categories only for the one asked for; other rows come in by their
    // code.
    if (!byCategory) catList = category != 0 ? std::vector<int>{category} : std::vector<int>{};
    const FleetSnapshot s = LoadFleetSnapshot(c, catList, codes, m.first, last);
    const int days = m.first.daysInMonth();
    if (byCategory) {
        for (int k : categories) {
            CalendarLine line;
            line.category = k;
            const auto it = s.categoryNames.find(k);
            line.title = it != s.categoryNames.end() ? it->second : QStringLiteral("类别%1").arg(k);
            for (int i = 0; i < days; ++i) {
                const QDate d = m.first.addDays(i);
                const int free = FreeCount(s, k, d);
                int rowsFree = 0;
                for (const FleetRow& r : s.rows)
                    if (r.category == k && RowAvailable(r, d)) ++rowsFree;
                // FreeCount deducts bookings, rowsFree does not, so a difference means something
                // is booked. With 5 available rows, 1 of them named and counts asking for 2, free
                // is 2 and the day is Booked; counts asking for 5 give -1, a Conflict.
                line.days.push_back(free < 0          ? DayState::Conflict
                                    : free < rowsFree ? DayState::Booked
                                                      : DayState::Free);
                line.texts.push_back(QString::number(free));
            }
            m.lines.push_back(line);
        }
        return m;
    }
    for (const FleetRow& r : s.rows) {
        if (!codes.contains(r.code, Qt::CaseInsensitive) && r.category != category) continue;
        CalendarLine line;
        line.code = r.code;
        line.title = r.code + QLatin1Char(' ') + r.name;
        for (int i = 0; i < days; ++i) {
            const QDate d = m.first.addDays(i);
            const int held = HeldBy(s, r.code, d);
            // A missing start or return date leaves that end of the hire open, so a lessee's row
            // without a return date is on hire from its start onwards.
            const bool onHire = (r.holderType == kLessee && (!r.start.isValid() || d >= r.start) &&
                                 (!r.backBy.isValid() || d <= r.backBy)) ||
                                outOn(s, r, d);
            DayState st = DayState::Free;
            // A booking outranks the hire: a held day is Booked or Conflict even when the row is
            // also out. Conflict means that the row cannot go out that day or that two lines hold
            // it.
            if (held && (!RowAvailable(r, d) || holders(s, r.code, d) > 1))
                st = DayState::Conflict;
            else if (held)
                st = DayState::Booked;
            else if (onHire)
                st = DayState::OnHire;
            line.days.push_back(st);
            line.texts.push_back(held ? QString::number(held) : QString());
        }
        m.lines.push_back(line);
    }
    // Rows a booking names that are gone from the register stay visible, all red.
    for (const QString& code : codes) {
        if (s.row(code)) continue;
        CalendarLine line;
        line.code = code;
        line.title = code + QStringLiteral(" （已删除）");
        for (int i = 0; i < days; ++i) {
            const int held = HeldBy(s, code, m.first.addDays(i));
            // Only the days on which an open booking holds the code are marked; the others stay
            // Free.
            line.days.push_back(held ? DayState::Conflict : DayState::Free);
            line.texts.push_back(held ? QString::number(held) : QString());
        }
        m.lines.push_back(line);
    }
    return m;
}

void CalendarModel::setMonth(CalendarMonth month) {
    // Both the number of lines and the number of days can change, so views must drop their old
    // indexes.
    beginResetModel();
    m_month = std::move(month);
    endResetModel();
}

int CalendarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_month.lines.size());
}

int CalendarModel::columnCount(const QModelIndex& parent) const {
    // One column for the title plus one per day, so 32 for a month of 31 days. Before the first
    // setMonth the date is invalid and there are no columns.
    return parent.isValid() || !m_month.first.isValid() ? 0 : m_month.first.daysInMonth() + 1;
}

QVariant CalendarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const CalendarLine& line = m_month.lines[size_t(index.row())];
    if (index.column() == 0) return role == Qt::DisplayRole ? QVariant(line.title) : QVariant();
    const size_t day = size_t(index.column() - 1);
    switch (role) {
    case Qt::DisplayRole:
        return line.texts[day];
    case Qt::BackgroundRole:
        return DayColour(line.days[day]);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole: {
        const QDate d = m_month.first.addDays(qint64(day));
        switch (line.days[day]) {
        case DayState::Booked:
            // An empty code marks a category line, whose text is a free count; in a row line the
            // same text is a booking number.
            return line.code.isEmpty() ? QStringLiteral("%1 可预订%2件").arg(DayText(d), line.texts[day])
                                       : QStringLiteral("%1 预订单%2").arg(DayText(d), line.texts[day]);
        case DayState::OnHire:
            return QStringLiteral("%1 在租").arg(DayText(d));
        case DayState::Conflict:
            return QStringLiteral("%1 冲突").arg(DayText(d));
        case DayState::Free:
            return DayText(d);
        }
        return {};
    }
    default:
        return {};
    }
}

QVariant CalendarModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    if (section == 0) return QStringLiteral("设备 / 类别");
    return QString::number(section);
}

} // namespace zeph
