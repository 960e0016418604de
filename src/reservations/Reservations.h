#pragma once
// Bookings of equipment ahead of time, apart from any window: the two tables, the availability
// rules, and the routines that book, change, cancel and close a booking once its rows went out.
// The booking window and `zephctl reserve` / `zephctl available` call these.
//
// A row is booked on every day from the from-date to the to-date, both included: a row booked up
// to the 10th cannot be booked again from the 10th. A row is free on a day when it stands in an
// own warehouse, or is out with the lessee of a booking already handed out whose to-date lies
// before that day, and no other open booking holds it that day. A count of a category is met from
// the rows filed under that category (分类编号) that are free and not held by name.
#include <QDate>
#include <QString>
#include <QStringList>
#include <map>
#include <stdexcept>
#include <vector>

namespace zeph {

class AppContext;
class Connection;

inline const QString kReservationBooked = QStringLiteral("预订");
inline const QString kReservationOut = QStringLiteral("已出库");
inline const QString kReservationCancelled = QStringLiteral("已取消");

// Rights positions of the booking window and the business charts.
inline constexpr int kReserveRight = 19;
inline constexpr int kChartsRight = 20;

// Creates 设备预订表 and 设备预订明细表 when missing.
void EnsureReservationTables(Connection& c);
// The start-up upgrade's step: the tables, and the administrator's rights string, when it
// predates the booking and chart positions, given both.
void UpgradeReservations(Connection& c);

// A refusal, with the text the window shows and the command prints.
class ReservationRefused : public std::runtime_error {
public:
    explicit ReservationRefused(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// ---- what the rules work on ------------------------------------------------------------------

struct FleetRow {
    QString code, name;
    int category = 0;
    QString holder, holderType;
    QDate start;  // 起租日期, while at a lessee
    QDate backBy; // to-date of the handed-out booking the row is out on; invalid when none
};

struct BookingLine {
    QString code;     // a named row; empty for a count of a category
    int category = 0; // the row's category, or the counted one
    int count = 0;    // 1 for a named row, N for a category; 0 for a row handed out for a count
};

struct Booking {
    int id = 0;
    QString lessee;
    QDate from, to;
    QString state, note, user, stamp;
    std::vector<BookingLine> lines;
    bool covers(const QDate& d) const { return from <= d && d <= to; }
};

// Everything the rules need about some categories and rows, read at one moment.
struct FleetSnapshot {
    std::vector<FleetRow> rows;
    std::map<QString, int> rowIndex; // code -> rows index
    std::map<int, QString> categoryNames;
    std::vector<Booking> bookings; // open and handed-out bookings
    const FleetRow* row(const QString& code) const;
};

// Whether the row itself can go out on that day (where it stands; bookings aside).
bool RowAvailable(const FleetRow& row, const QDate& day);
// Why not, for the messages ("在维修单位江城机修", "已报废", ...).
QString RowUnavailableReason(const FleetRow& row);
// Rows of the category free on the day and held by no open booking but `except`, less the
// counts open bookings other than `except` ask of that category on that day. May be negative.
int FreeCount(const FleetSnapshot& s, int category, const QDate& day, int except = 0);
// Whether an open booking other than `except` names the row on that day; its id, else 0.
int HeldBy(const FleetSnapshot& s, const QString& code, const QDate& day, int except = 0);

// The refusal text for a booking against the snapshot (the booking's own id is left out of the
// others), or empty when it may be stored.
QString CheckBooking(const FleetSnapshot& s, const Booking& b);

// Reads the snapshot: the rows of the given categories and the named rows, the open bookings
// that overlap [from, to] and the handed-out bookings of those rows. Missing tables read as no
// bookings.
FleetSnapshot LoadFleetSnapshot(Connection& c, const std::vector<int>& categories, const QStringList& codes,
                                const QDate& from, const QDate& to);

// ---- routines --------------------------------------------------------------------------------

struct ReservationRequest {
    int id = 0; // 0 for a new booking
    QString lessee;
    QDate from, to;
    QStringList codes;                       // named rows, or
    std::vector<std::pair<int, int>> counts; // (category, count)
    QString note;
    QString user;
    QString lesseeScope; // the user's lessee scope id; the lessee must lie within it
};

// Books (id 0) or changes an open booking, deciding under the write lock on the rows and bookings
// as stored; returns the booking's id. Throws ReservationRefused (nothing saved) or DbError.
int SaveReservation(Connection& c, const ReservationRequest& req, const QDate& today);
// Cancels an open booking. Throws ReservationRefused when it is not open (any more).
void CancelReservation(Connection& c, int id);

// What 出库 hands the movement window: the lessee and the rows to move (the named rows, and for a
// count free rows of the category proposed in code order).
struct CheckoutPlan {
    QString lessee;
    QStringList codes;
    QStringList missing; // what cannot be proposed: rows no longer free, counts not met
};
// Throws ReservationRefused when the booking is not open or its from-date is not today.
CheckoutPlan PlanCheckout(Connection& c, int id, const QDate& today);
// After the movement window closed: when every named row is with the lessee and, per counted
// category, at least that many more rows of it than `before` counted, the booking becomes 已出库
// and the rows of the counts are recorded. Returns whether it did.
struct CheckoutBaseline {
    std::map<int, int> atLessee; // category -> rows with the lessee before the movement
    QStringList rowsAtLessee;
};
CheckoutBaseline CheckoutBaselineOf(Connection& c, int id);
bool CompleteCheckout(Connection& c, int id, const CheckoutBaseline& before);

// A booking as stored, with a warning for rows scrapped, moved off or gone since it was made.
Booking LoadBooking(Connection& c, int id);
QString BookingWarning(Connection& c, const Booking& b);

// The rights check of the window and the command: empty when the user may book.
QString ReserveRightProblem(const AppContext& ctx);

// Date texts of the messages.
QString DayText(const QDate& d);

} // namespace zeph
