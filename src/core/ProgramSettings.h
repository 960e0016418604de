#pragma once
// What the program sets for itself at start: its title, the window font rule and its date and
// time formats. The formats are the program's own; the user's settings for other programs are
// left alone.
#include <QFont>
#include <QLocale>
#include <QObject>
#include <QString>

namespace zeph {

// "ZEPH设备（按台套）租赁管理系统": the application's title (full-width parentheses).
QString ApplicationTitle();
// "ZEPH设备(按台套)租赁管理系统": the main window's caption (ASCII parentheses).
QString MainWindowCaption();

// A system whose default character set is GB2312 (Simplified Chinese) gets "宋体", any other
// "Microsoft Sans Serif"; the font substitutions map both to installed faces.
bool IsGb2312Locale(const QLocale& locale);
QFont MainWindowFont(const QLocale& locale = QLocale::system());

// The program's date and time formats, in QDateTime/QLocale pattern syntax.
QString ShortDateFormat(); // "yyyy-MM-dd"
QString LongDateFormat();  // "yyyy'年'M'月 'd'日'"
QString TimeFormat();      // "H:mm:ss"

// How long a hint stays visible, in milliseconds.
inline constexpr int kHintPause = 15000;
// Makes every widget's hint that has no duration of its own stay kHintPause milliseconds.
void InstallHintPause(QObject* application);

// Makes Chinese (China) the program's default locale, so day and month names and the widgets'
// own formatting follow it; date editors take ShortDateFormat() as their display format.
void ApplyProgramDateFormats();

} // namespace zeph
