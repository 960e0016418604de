#pragma once
// What the program sets for itself at start: its title, the window font rule, its date and
// time formats, Qt's own texts in Chinese, its icon, and the last-resort error handler. The
// formats are the program's own; the user's settings for other programs are left alone.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>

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
// The program's format of a date (short or long) or of a time.
QString ProgramDateFormat(QLocale::FormatType type);

// How long a hint stays visible, in milliseconds.
inline constexpr int kHintPause = 15000;
// Makes every widget's hint that has no duration of its own stay kHintPause milliseconds.
void InstallHintPause(QObject* application);

// Makes Chinese (China) the program's default locale, so day and month names follow it, and
// gives every date, time and date-time editor that has no display format of its own the
// program's formats (short date, time, or both) when it is first shown. Needs the application
// object; calling it again changes nothing.
void ApplyProgramDateFormats();

// Loads Qt's own Chinese translations (qtbase_zh_CN.qm: context menus of the edit boxes,
// standard buttons and dialogs), whatever the machine's locale. False when the file is missing.
bool InstallQtChineseTranslations();

// The program's icon (drawn for it; several sizes).
QIcon ProgramIcon();

// Everything the program sets up before its first window: title, hint pause, fonts, date
// formats, Qt's translations and the icon every window inherits.
void PrepareApplication();

// Runs one event delivery; an error that escapes it is shown in a warning box with its text
// instead of ending the program, and the event counts as not handled.
bool DeliverShowingErrors(const std::function<bool()>& deliver);

// The program's application object: the last-resort handler around every event delivery.
// Windows catch their own errors and name the operation; this only stops one that escaped
// from terminating the program.
class ZephApplication : public QApplication {
public:
    ZephApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zeph
