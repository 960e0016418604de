#pragma once
// "设备预订": the month calendar of bookings above, the list of bookings below; new, change, cancel,
// and 出库 on the start day through the movement window "租赁出库".
#include "core/WindowOpener.h"
#include "reservations/ReservationCalendar.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;

namespace zeph {

class AppContext;
class DateBox;

// The editor of one booking: lessee, days, rows or a count of a category, note.
class TReservationEditForm : public QDialog {
    Q_OBJECT
public:
    // id 0: a new booking.
    TReservationEditForm(AppContext& ctx, int id, QWidget* owner = nullptr);

    void BtnOkClick(); // saves; stays open with the refusal shown when refused
    int SavedId = 0;

    QComboBox* ComboLessee = nullptr;
    DateBox* DateFrom = nullptr;
    DateBox* DateTo = nullptr;
    QComboBox* ComboKind = nullptr; // 指定设备 / 按类别数量
    QLineEdit* EditCodes = nullptr;
    QComboBox* ComboCategory = nullptr;
    QSpinBox* SpinCount = nullptr;
    QLineEdit* EditNote = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    void KindChanged();
    AppContext& m_ctx;
    int m_id;
};

class TReservationForm : public QDialog {
    Q_OBJECT
public:
    TReservationForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);

    // Reads the month and the list again; keeps the chosen booking.
    void RefreshAll();
    void BtnNewClick();
    void BtnEditClick();
    void BtnCancelBookingClick();
    void BtnCheckoutClick(); // 出库
    void PrevMonthClick();
    void NextMonthClick();
    // The booking of the list's current line; 0 when none.
    int CurrentId() const;

    QLabel* LabelMonth = nullptr;
    QPushButton* BtnPrev = nullptr;
    QPushButton* BtnNext = nullptr;
    QComboBox* ComboView = nullptr;     // 按设备 / 按类别
    QComboBox* ComboCategory = nullptr; // 0: only the booked rows
    QTableView* Calendar = nullptr;
    CalendarModel* CalendarData = nullptr;
    QTableWidget* ListBookings = nullptr;
    QPushButton* BtnNew = nullptr;
    QPushButton* BtnEdit = nullptr;
    QPushButton* BtnCancelBooking = nullptr;
    QPushButton* BtnCheckout = nullptr;
    QPushButton* BtnClose = nullptr;
    QLabel* LabelLegend = nullptr;

    QDate Month() const { return m_month; }

private:
    void FillList();
    AppContext& m_ctx;
    QDate m_month;
};

// "3 × 钢管脚手架", "E1、E2": what a booking asks for, in words.
QString BookingContents(Connection& c, const Booking& b);

} // namespace zeph
