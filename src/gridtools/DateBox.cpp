#include "gridtools/DateBox.h"

#include "gridtools/Messages.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWheelEvent>

namespace zeph {

namespace {
// Stands for "no date": no stored date lies this far back.
const QDate kEmpty(1752, 9, 14);

bool IsEditKey(int key) {
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool IsStepKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}
} // namespace

DateBox::DateBox(QWidget* parent) : QDateEdit(parent) {
    setMinimumDate(kEmpty);
    // shown for the minimum date; an empty text would switch the special value off
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDate(kEmpty);
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // a day picked from the calendar while typing ends the typing
        if (m_typing) endTyping();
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

QDate DateBox::parseTyped(const QString& typed) {
    // full-width digits and separators read as their ASCII forms
    const QString text = typed.normalized(QString::NormalizationForm_KC).trimmed();
    static const QRegularExpression digits(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    static const QRegularExpression parts(QStringLiteral(
        "^(\\d{4})\\s*(?:[-/.\\s]|年)\\s*(\\d{1,2})\\s*(?:[-/.\\s]|月)\\s*(\\d{1,2})\\s*日?$"));
    QRegularExpressionMatch m = digits.match(text);
    if (!m.hasMatch()) m = parts.match(text);
    if (!m.hasMatch()) return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return d.isValid() && d > kEmpty ? d : QDate();
}

void DateBox::showDate(const QDate& date) {
    if (m_typing) endTyping();
    setDateQuietly(date.isValid() && date > minimumDate() ? date : minimumDate());
}

void DateBox::setDateQuietly(const QDate& date) {
    const bool was = m_showing;
    m_showing = true;
    setDate(date);
    m_showing = was;
}

bool DateBox::isEmpty() const {
    return m_typing ? lineEdit()->text().trimmed().isEmpty() : date() == minimumDate();
}

QDate DateBox::shownDate() const {
    if (m_typing) return parseTyped(lineEdit()->text());
    return isEmpty() ? QDate() : date();
}

bool DateBox::typedInvalid() const {
    return m_typing && !isEmpty() && !parseTyped(lineEdit()->text()).isValid();
}

QString DateBox::typedText() const {
    return m_typing ? lineEdit()->text() : QString();
}

QString DateBox::typedProblem() const {
    if (!typedInvalid()) return {};
    const QString text = lineEdit()->text().trimmed();
    if (m_subject.isEmpty()) return QStringLiteral("“%1”不是有效的日期！").arg(text);
    return QStringLiteral("\"%1\"中的“%2”不是有效的日期！").arg(m_subject, text);
}

bool DateBox::warnTyped(bool again) {
    const QString problem = typedProblem();
    if (problem.isEmpty()) return false;
    const QString text = lineEdit()->text();
    if (!again && m_warnedSet && m_warned == text) return true;
    m_warned = text;
    m_warnedSet = true;
    ShowWarning(problem);
    return true;
}

bool DateBox::commitTyped() {
    if (!m_typing) return true;
    const QString text = lineEdit()->text();
    const QDate d = parseTyped(text);
    if (!text.trimmed().isEmpty() && !d.isValid()) return false;
    endTyping();
    // the typed date was reported while it was typed; the box now shows it in its own format
    setDateQuietly(d.isValid() ? d : minimumDate());
    return true;
}

void DateBox::startTyping(bool fresh) {
    m_typing = true;
    // The date edit would read every keystroke as a part of its format and step its parts
    // about; while the user types, the text is left to the line edit alone.
    lineEdit()->blockSignals(true);
    if (fresh) lineEdit()->clear();
}

void DateBox::endTyping() {
    m_typing = false;
    lineEdit()->blockSignals(false);
}

void DateBox::typedChanged() {
    Q_EMIT textTyped();
    const QString text = lineEdit()->text();
    if (text.trimmed().isEmpty()) {
        Q_EMIT userChanged(QDate());
        return;
    }
    const QDate d = parseTyped(text);
    if (d.isValid()) Q_EMIT userChanged(d);
}

void DateBox::typeKey(QKeyEvent* e) {
    const QString before = lineEdit()->text();
    QCoreApplication::sendEvent(lineEdit(), e);
    e->accept();
    if (lineEdit()->text() != before) typedChanged();
}

void DateBox::typeText(const QString& text) {
    if (!m_typing) startTyping(isEmpty() || lineEdit()->hasSelectedText());
    lineEdit()->insert(text);
    typedChanged();
}

QValidator::State DateBox::validate(QString& input, int& pos) const {
    // typed text is checked when the box is left, not keystroke by keystroke
    if (m_typing) return QValidator::Intermediate;
    return QDateEdit::validate(input, pos);
}

void DateBox::keyPressEvent(QKeyEvent* e) {
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const int key = e->key();
    // One Tab leaves the box (QDateEdit would walk its parts first); the arrow keys still do.
    // Typed text that is no date keeps the focus here.
    if (plain && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        e->accept();
        focusNextPrevChild(key == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (m_typing) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter || IsStepKey(key)) {
            if (!commitTyped()) {
                warnTyped(true);
                e->accept();
                return;
            }
            QDateEdit::keyPressEvent(e);
            return;
        }
        if (IsEditKey(key) || (key == Qt::Key_A && (e->modifiers() & Qt::ControlModifier))) {
            typeKey(e);
            return;
        }
    }
    if (plain && !e->text().isEmpty() && e->text().at(0).isPrint()) {
        typeText(e->text());
        e->accept();
        return;
    }
    if (plain && (key == Qt::Key_Delete || key == Qt::Key_Backspace) && !isEmpty()) {
        // a shown date is emptied as a whole (typed text is corrected key by key, above)
        setDate(minimumDate());
        e->accept();
        return;
    }
    if (plain && IsStepKey(key) && startFromToday()) {
        e->accept();
        return;
    }
    QDateEdit::keyPressEvent(e);
}

void DateBox::inputMethodEvent(QInputMethodEvent* e) {
    // text from an input method ("年", full-width digits) is typed text like any other
    if (!e->commitString().isEmpty() && e->preeditString().isEmpty()) {
        typeText(e->commitString());
        e->accept();
        return;
    }
    QDateEdit::inputMethodEvent(e);
}

void DateBox::focusInEvent(QFocusEvent* e) {
    // back in the box: its text may be refused again when it is left
    m_warnedSet = false;
    QDateEdit::focusInEvent(e);
}

void DateBox::focusOutEvent(QFocusEvent* e) {
    if (m_typing && !commitTyped()) {
        // The text stays, unread, and is refused; the date edit must not put its old date back.
        QCoreApplication::sendEvent(lineEdit(), e);
        QWidget::focusOutEvent(e);
        // a box hidden with its window (closed or destroyed) has no one left to tell
        if (isVisible() && !window()->isHidden()) warnTyped(false);
        return;
    }
    QDateEdit::focusOutEvent(e);
}

bool DateBox::focusNextPrevChild(bool next) {
    // Tab reaches this before the key handler; typed text that is no date keeps the focus here
    if (!commitTyped()) {
        warnTyped(true);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

bool DateBox::startFromToday() {
    if (!isEmpty()) return false;
    if (m_typing) endTyping();
    setDate(QDate::currentDate());
    return true;
}

void DateBox::wheelEvent(QWheelEvent* e) {
    if (m_typing && !commitTyped()) {
        e->accept();
        return;
    }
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
