#pragma once
// The month view of the booking window: one line per equipment row or per equipment category,
// the days of the month as columns. A row's day is booked (an open booking holds it), on hire, or
// in conflict (booked while the row cannot go out, or held by two bookings); a category's day shows
// how many of its rows are still free, in conflict when its counts ask more than there are.
#include "reservations/Reservations.h"

#include <QAbstractTableModel>
#include <QColor>

namespace zeph {

enum class DayState { Free, Booked, OnHire, Conflict };

struct CalendarLine {
    QString title;
    QString code;     // the row, in the row view
    int category = 0; // the category, in the category view
    std::vector<DayState> days;
    std::vector<QString> texts; // per day: the holding booking's number, or the free count
};

struct CalendarMonth {
    QDate first; // first day of the month
    std::vector<CalendarLine> lines;
};

// The lines of a month: in the row view the rows the month's bookings name (and those handed out
// for counts), and every row of `category` when it is not 0; in the category view the categories
// the month's bookings touch, and `category`.
CalendarMonth BuildCalendar(Connection& c, const QDate& month, bool byCategory, int category);

inline QColor DayColour(DayState s) {
    switch (s) {
    case DayState::Booked:
        return QColor(0x9c, 0xc8, 0xf5);
    case DayState::OnHire:
        return QColor(0xf7, 0xd0, 0x8a);
    case DayState::Conflict:
        return QColor(0xf0, 0x50, 0x50);
    case DayState::Free:
        break;
    }
    return QColor(Qt::white);
}

class CalendarModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setMonth(CalendarMonth month);
    const CalendarMonth& month() const { return m_month; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    CalendarMonth m_month;
};

} // namespace zeph
