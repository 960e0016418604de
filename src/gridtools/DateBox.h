#pragma once
// The date box of every edit panel: a date edit with a calendar drop-down that
//  - leaves on one Tab, like every other box (the arrow keys still walk its year, month, day);
//  - can show no date at all (a row whose date column is empty), blank rather than the date
//    of the row shown before;
//  - tells the changes a user makes (keys, wheel, typing, calendar) from the dates the program
//    shows, and says when its drop-down closes, whether or not a day was clicked.
#include <QDateEdit>

namespace zeph {

class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);

    // Shows a date without it counting as the user's change; an invalid date shows the box empty.
    void showDate(const QDate& date);
    // No date shown.
    bool isEmpty() const { return date() == minimumDate(); }
    // The date shown; invalid while the box is empty.
    QDate shownDate() const { return isEmpty() ? QDate() : date(); }

    // Qt sizes the box by the text of its limits; a date of wider digits would be cut off in some
    // fonts, so there is room for one more character.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user changed the date: by key, wheel, typing or a day of the calendar.
    void userChanged(const QDate& date);
    // The calendar drop-down closed, with or without a day clicked.
    void popupClosed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // An empty box starts from today when the user steps it.
    bool startFromToday();

    bool m_showing = false;
    QWidget* m_popup = nullptr;
};

} // namespace zeph
