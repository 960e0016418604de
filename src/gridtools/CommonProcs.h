#pragma once
// Free routines every window uses: name short codes, temporary file names, date parsing and the
// program's version text. The message boxes live in Messages.h, the option file in Options.h.
#include <QDateTime>
#include <QString>

namespace zeph {

// Short code of a name: the pinyin initial of each level-1 GB2312 character, ASCII letters
// upper-cased, digits and other single bytes kept, a few symbols (∮, ℃, Roman numerals) mapped.
// Characters the table does not cover (level-2 characters, most symbols) and characters outside
// GB2312 (GBK extensions, emoji) give nothing, so the code is always plain ASCII.
QString MakeNameShortCode(const QString& name);

// A fresh file name (no extension) in AppDir + "tempfile/": prefix + year, month, day, hour,
// minute, second and millisecond without leading zeros. The folder is created when missing and
// a file of that name is deleted.
QString MakeTempFileName(const QString& prefix);

// Parses "yyyy-mm-dd" with an optional time " HH:mm:ss" ("-" and ":" whatever the locale), each
// part with all its digits ("2012-5-7" and "12-05-17" are refused); surrounding blanks are ignored.
// Throws DbError (BadValue) when the text is not a valid date.
QDateTime StrToDateYmd(const QString& text);

// The value of a version item of the program file. Our executables carry no version resource:
// the version compiled in answers "FileVersion" and "ProductVersion"; other items, and a path
// that does not exist, give an empty text.
QString GetVersionString(const QString& path, const QString& item);

} // namespace zeph
