#include "gridtools/DateBox.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QWheelEvent>

namespace zeph {

namespace {
// Stands for "no date": no stored date lies this far back.
const QDate kEmpty(1752, 9, 14);
} // namespace

DateBox::DateBox(QWidget* parent) : QDateEdit(parent) {
    setMinimumDate(kEmpty);
    // shown for the minimum date; an empty text would switch the special value off
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDate(kEmpty);
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!m_showing) Q_EMIT userChanged(d == minimumDate() ? QDate() : d);
    });
    // the drop-down is a window of its own; its hiding is the close-up
    m_popup = calendarWidget()->window();
    m_popup->installEventFilter(this);
}

QSize DateBox::sizeHint() const {
    QSize s = QDateEdit::sizeHint();
    s.rwidth() += fontMetrics().horizontalAdvance(QLatin1Char('0'));
    return s;
}

QSize DateBox::minimumSizeHint() const {
    QSize s = QDateEdit::minimumSizeHint();
    s.rwidth() += fontMetrics().horizontalAdvance(QLatin1Char('0'));
    return s;
}

void DateBox::showDate(const QDate& date) {
    m_showing = true;
    setDate(date.isValid() && date > minimumDate() ? date : minimumDate());
    m_showing = false;
}

bool DateBox::startFromToday() {
    if (!isEmpty()) return false;
    setDate(QDate::currentDate());
    return true;
}

void DateBox::keyPressEvent(QKeyEvent* e) {
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // One Tab leaves the box (QDateEdit would walk its parts first); the arrow keys still do.
    if (plain && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        QWidget::focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        e->accept();
        return;
    }
    if (plain &&
        (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp ||
         e->key() == Qt::Key_PageDown) &&
        startFromToday()) {
        e->accept();
        return;
    }
    QDateEdit::keyPressEvent(e);
}

bool DateBox::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

void DateBox::wheelEvent(QWheelEvent* e) {
    if (startFromToday()) {
        e->accept();
        return;
    }
    QDateEdit::wheelEvent(e);
}

bool DateBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_popup) {
        if (e->type() == QEvent::Show && isEmpty()) {
            // an empty box opens its calendar on today, not on the minimum date
            calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
        } else if (e->type() == QEvent::Hide) {
            Q_EMIT popupClosed();
        }
    }
    return QDateEdit::eventFilter(watched, e);
}

} // namespace zeph
