#pragma once
// The date box of every edit panel and of the grids' date cells: a date edit with a calendar
// drop-down that
//  - leaves on one Tab, like every other box (the arrow keys still walk its year, month, day);
//  - can show no date at all (a row whose date column is empty), blank rather than the date
//    of the row shown before; Delete or Backspace on a shown date empties it;
//  - takes a date typed as a whole, with or without separators ("20261201", "2026-12-01",
//    "2026/12/1", "2026.12.1", "2026年12月1日"): typed text stays in the box as typed until it is
//    left; text that is no date is refused with a message when the box is left and stays there,
//    never read as another date, and nothing typed ever moves on into the next box;
//  - tells the changes a user makes (keys, wheel, typing, calendar) from the dates the program
//    shows, and says when its drop-down closes, whether or not a day was clicked.
#include <QDateEdit>

namespace zeph {

class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);

    // Shows a date without it counting as the user's change; an invalid date shows the box empty.
    // Text being typed is dropped.
    void showDate(const QDate& date);
    // No date shown (or typed).
    bool isEmpty() const;
    // The date shown, or typed; invalid while the box is empty or holds typed text that is no date.
    QDate shownDate() const;

    // The box holds typed text that is not a date yet: it is not written anywhere.
    bool typedInvalid() const;
    // The text being typed; empty when the box shows a date of its own.
    QString typedText() const;
    // What the refusal of typed text names: a column ("购置日期"); none by default.
    void setSubject(const QString& subject) { m_subject = subject; }
    // The refusal of the typed text; empty when there is none.
    QString typedProblem() const;
    // Shows the refusal of the typed text, if any, and returns whether there was one. A box
    // refused once is not refused again for the same text until the user is back in it (a
    // message box takes the focus, which would otherwise refuse it a second time); `again`
    // refuses it all the same, for a save that must say why it stopped.
    bool warnTyped(bool again);
    // Ends the typing: a typed date (or an emptied box) becomes the box's date; false, with the
    // text kept, when the text is no date.
    bool commitTyped();

    // Reads a typed date: eight digits (yyyymmdd), or year, month and day apart by '-', '/', '.',
    // blanks or 年/月(/日). Full-width digits count. Invalid when the text names no real day.
    static QDate parseTyped(const QString& text);

    // Qt sizes the box by the text of its limits; a date of wider digits would be cut off in some
    // fonts, so there is room for one more character.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user changed the date: by key, wheel, typing (once the text reads as a date, or is
    // emptied) or a day of the calendar. Invalid: the box was emptied.
    void userChanged(const QDate& date);
    // The user typed into the box (whether or not the text is a date yet).
    void textTyped();
    // The calendar drop-down closed, with or without a day clicked.
    void popupClosed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    // An empty box starts from today when the user steps it.
    bool startFromToday();
    // Typing: the text is the user's, the date edit's own reading of it is off.
    void startTyping(bool fresh);
    void endTyping();
    // Sends a key or text into the typed text and reports it.
    void typeKey(QKeyEvent* e);
    void typeText(const QString& text);
    void typedChanged();
    // Sets the date with no report of a change.
    void setDateQuietly(const QDate& date);

    bool m_showing = false;
    bool m_typing = false;
    QString m_subject;
    QString m_warned; // the typed text last refused, while the user has not been back in the box
    bool m_warnedSet = false;
    QWidget* m_popup = nullptr;
};

} // namespace zeph
