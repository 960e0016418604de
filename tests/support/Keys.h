#pragma once
// Typing into widgets as a user does, for window tests.
#include <QString>
#include <QTest>
#include <QWidget>

namespace zeph::test {

// QTest::keyClicks for any text: characters outside ASCII (Chinese, full-width digits) come as
// key events that carry the character, as an input method's commit does.
inline void typeKeys(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F) {
            QTest::keyClick(w, char(ch.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

} // namespace zeph::test
