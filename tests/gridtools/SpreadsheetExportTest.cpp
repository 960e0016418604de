// Spreadsheet export, read back by an independent reader (xlrd for .xls, zipfile + XML for .xlsx).
#include "gridtools/SpreadsheetExport.h"
#include "GridFixture.h"
#include "data/AppDir.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"
#include "support/Zephctl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::test;

namespace {

// Holds what the reader script reports: cells keyed by reference such as "B2", each with a type
// (t), a value (v) and a format (f), and widths keyed by column letter. A cell that is absent
// reads as an empty string or as 0, so has() is the way to tell an empty cell from a zero.
struct ReadBack {
    QString format;
    QJsonObject cells;
    QJsonObject widths;
    bool has(const QString& ref) const { return cells.contains(ref); }
    QString type(const QString& ref) const { return cells[ref].toObject()[QStringLiteral("t")].toString(); }
    QString text(const QString& ref) const { return cells[ref].toObject()[QStringLiteral("v")].toString(); }
    double number(const QString& ref) const { return cells[ref].toObject()[QStringLiteral("v")].toDouble(); }
    QString fmt(const QString& ref) const { return cells[ref].toObject()[QStringLiteral("f")].toString(); }
};

// Runs the reader; the test is skipped only when there is no python3 at all.
bool readBack(const QString& file, ReadBack& out, QString& error) {
    // Debian's own interpreter first: the reader's package (python3-xlrd) belongs to it.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStandardPaths::findExecutable(QStringLiteral("python3"));
    // "skip" is a marker that READ_BACK compares against. Any other error text counts as a failure
    // of the reader and fails the test.
    if (python.isEmpty()) {
        error = QStringLiteral("skip");
        return false;
    }
    QProcess p;
    p.start(python, {QStringLiteral(ZEPH_SOURCE_DIR "/tests/gridtools/read_spreadsheet.py"), file});
    // waitForFinished() also returns false when the process could not start or ran longer than two
    // minutes, so those cases end here too, perhaps with little on stderr to show.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    // The output is filled in after a successful run. Output that is not valid JSON gives an empty
    // object, which the callers' cell checks would then notice.
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    out.format = o[QStringLiteral("format")].toString();
    out.cells = o[QStringLiteral("cells")].toObject();
    out.widths = o[QStringLiteral("widths")].toObject();
    return true;
}

// A macro and not a function, because GTEST_SKIP and FAIL return from the function they stand in
// and have to end the test itself. The result is declared outside the inner block so that the test
// can go on using it; reading two files in one test therefore takes two names.
#define READ_BACK(file, rb)                                                                                  \
    ReadBack rb;                                                                                             \
    {                                                                                                        \
        QString err_;                                                                                        \
        if (!readBack(file, rb, err_)) {                                                                     \
            if (err_ == QStringLiteral("skip"))                                                              \
                GTEST_SKIP() << "python3 is not installed: cannot read back";                                \
            FAIL() << "reader failed on " << (file).toStdString() << ": " << err_.toStdString();             \
        }                                                                                                    \
    }

// A table in memory: rows of values, one column description per column.
struct Table {
    // A column's source is an index into each row's values, so several columns may share one
    // value, and each row must be long enough for the largest source in use.
    std::vector<SpreadsheetColumn> columns;
    std::vector<std::vector<Value>> rows;
    // The writer pulls cell values through the callback by row and source index. A lastColumn of 0
    // means all columns; any other value is the index of the last one written, so 1 gives two
    // columns.
    ExportResult write(const QString& file, int lastColumn = 0) const {
        return WriteSpreadsheet(
            file, columns, int(rows.size()), [this](int r, int s) { return rows[size_t(r)][size_t(s)]; },
            lastColumn);
    }
};

SpreadsheetColumn col(const char* title, int source, const QString& format = {}, bool visible = true) {
    SpreadsheetColumn c;
    c.title = QString::fromUtf8(title);
    c.source = source;
    c.displayFormat = format;
    c.visible = visible;
    return c;
}

// Runs each of its tests once per file format: the parameter is the extension, and file() appends
// it, which makes the writer choose the format. Each run has a temporary folder of its own, so
// leftovers() can expect an exact list of names.
class SpreadsheetExport : public ::testing::TestWithParam<const char*> {
protected:
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString file(const char* base) const {
        return path(QString::fromUtf8(base) + QString::fromUtf8(GetParam()));
    }
    // Hidden files are listed too, since a partly written file may have a name that starts with a
    // dot.
    QStringList leftovers() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

// A grid of 3 visible columns and 2 rows gives A1 to C3; numbers and dates are numeric cells
// carrying the display formats; a hidden column keeps its place empty.
TEST_P(SpreadsheetExport, CellsTypesAndFormatsReadBack) {
    // Amounts are given in units of a ten-thousandth: 12345678 is 1234.5678 and -2000 is -0.2. The
    // file must hold the full value even though the display format shows two decimals.
    Table t;
    t.columns = {col("设备编码", 0), col("标准租价", 1, QStringLiteral("###,##0.00")),
                 col("起租日期", 2, QStringLiteral("YYYY-MM-DD"))};
    t.rows = {{QStringLiteral("A01"), Money::fromUnits(12345678), QDate(2012, 5, 17)},
              {QStringLiteral("设备二"), Money::fromUnits(-2000), QDate(1999, 12, 31)}};
    const QString f = file("three");
    const ExportResult r = t.write(f);
    ASSERT_TRUE(r.ok()) << r.detail.toStdString();
    EXPECT_EQ(r.message, QStringLiteral("导出完毕！"));
    READ_BACK(f, rb);
    EXPECT_EQ(rb.format, QString::fromUtf8(GetParam()).mid(1));
    // Three columns of one title and two rows each make nine cells; a larger number would mean
    // that something was written outside the table.
    EXPECT_EQ(rb.cells.size(), 9);
    EXPECT_EQ(rb.text("A1"), QStringLiteral("设备编码"));
    EXPECT_EQ(rb.text("B1"), QStringLiteral("标准租价"));
    EXPECT_EQ(rb.text("C1"), QStringLiteral("起租日期"));
    EXPECT_EQ(rb.type("A2"), QStringLiteral("text"));
    EXPECT_EQ(rb.text("A3"), QStringLiteral("设备二"));
    EXPECT_EQ(rb.type("B2"), QStringLiteral("number"));
    EXPECT_DOUBLE_EQ(rb.number("B2"), 1234.5678);
    EXPECT_EQ(rb.fmt("B2"), QStringLiteral("###,##0.00"));
    EXPECT_DOUBLE_EQ(rb.number("B3"), -0.2);
    EXPECT_EQ(rb.type("C2"), QStringLiteral("date"));
    // The display format's capitals are written in lower case for the spreadsheet.
    EXPECT_EQ(rb.fmt("C2"), QStringLiteral("yyyy-mm-dd"));
    EXPECT_DOUBLE_EQ(rb.number("C2"), 41046); // 2012-05-17 as a spreadsheet day
    EXPECT_DOUBLE_EQ(rb.number("C3"), 36525);
    // Widths fitted: the Chinese titles are four double-width characters.
    EXPECT_GE(rb.widths[QStringLiteral("A")].toDouble(), 8.0);
    // A date shown as yyyy-mm-dd takes ten characters, more than the title above it, so the width
    // has to follow the data as well.
    EXPECT_GE(rb.widths[QStringLiteral("C")].toDouble(), 10.0);
    // The finished file is alone in the folder, so any temporary file used on the way has been
    // removed or renamed.
    EXPECT_TRUE(leftovers() == QStringList{QFileInfo(f).fileName()}) << leftovers().join(' ').toStdString();

    // The second column hidden: column B stays empty, C keeps its place.
    t.columns[1].visible = false;
    const QString g = file("hidden");
    ASSERT_TRUE(t.write(g).ok());
    READ_BACK(g, hb);
    for (const char* ref : {"B1", "B2", "B3"})
        EXPECT_FALSE(hb.has(QString::fromUtf8(ref))) << ref;
    EXPECT_EQ(hb.text("C1"), QStringLiteral("起租日期"));
    EXPECT_EQ(hb.type("C3"), QStringLiteral("date"));
    // A hidden column gets no width either; it is a gap in the sheet, not a column with blank
    // cells.
    EXPECT_FALSE(hb.widths.contains(QStringLiteral("B")));

    // lastColumn 1: only columns 0 and 1.
    t.columns[1].visible = true;
    const QString h = file("last");
    ASSERT_TRUE(t.write(h, 1).ok());
    READ_BACK(h, lb);
    EXPECT_TRUE(lb.has(QStringLiteral("B3")));
    EXPECT_FALSE(lb.has(QStringLiteral("C1")));
    // Two columns of three cells each.
    EXPECT_EQ(lb.cells.size(), 6);
}

// Awkward texts stay texts, exactly; long ones are cut at the cell limit without breaking a
// character; empty amounts stay empty; formats without a display format are General.
TEST_P(SpreadsheetExport, BadInputStaysTextAndEmptyStaysEmpty) {
    const QString emoji = QStringLiteral("😀");
    // The emoji takes two UTF-16 units, and the first of them falls on the last place a cell
    // allows. A plain cut at the limit would keep half of the character, so the whole emoji has to
    // go and the text ends one unit short of the limit.
    QString longCut = QString(kMaxCellText - 1, QLatin1Char('x')) + emoji + QStringLiteral("tail");
    // The order matters: the check below refers to the long text by its index, 9.
    const QStringList texts = {
        QStringLiteral("a\tb"),           QStringLiteral("line1\nline2\r\n3"),
        QStringLiteral("say \"hi\" 'x'"), QStringLiteral("=1+2"),
        QStringLiteral("+86 10"),         QStringLiteral("-5"),
        QStringLiteral("@SUM(A1)"),       QString(10000, QChar(u'汉')),
        QStringLiteral("中文😀表情"),      longCut,
        QStringLiteral("0001"),           QStringLiteral("<b>&amp;</b>"),
        // the .xlsx escape of a character, typed literally; spaces at the ends; a control character
        QStringLiteral("_x0041_ _x00e9"), QStringLiteral(" lead"),
        QStringLiteral("trail "),         QStringLiteral("bell\u0007x"),
    };
    Table t;
    t.columns = {col("文本", 0), col("金额", 1, QStringLiteral("###,##0.00")), col("数量", 2),
                 col("日期", 3)};
    // Spreads nulls by different patterns: amounts are missing in odd rows, the count in row 3,
    // and dates outside each third row. Each column thus has filled and empty cells next to each
    // other.
    for (int i = 0; i < texts.size(); ++i)
        t.rows.push_back({texts[i], i % 2 ? Value() : Value(Money::fromInt(i)), i == 3 ? Value() : Value(i),
                          i % 3 ? Value() : Value(QDateTime(QDate(2020, 2, 29), QTime(13, 45, 10)))});
    const QString f = file("bad");
    ASSERT_TRUE(t.write(f).ok());
    READ_BACK(f, rb);
    for (int i = 0; i < texts.size(); ++i) {
        // Sheet rows count from 1 and the first holds the titles, so texts[0] is in A2.
        const QString ref = QStringLiteral("A%1").arg(i + 2);
        ASSERT_EQ(rb.type(ref), QStringLiteral("text")) << i;
        QString expected = texts[i];
        if (i == 9) expected = QString(kMaxCellText - 1, QLatin1Char('x')); // emoji would straddle the limit
        // The length is checked on its own because a failed size comparison prints two numbers,
        // while the next check uses EXPECT_TRUE to avoid printing texts of thousands of
        // characters.
        EXPECT_EQ(rb.text(ref).size(), expected.size()) << i;
        EXPECT_TRUE(rb.text(ref) == expected) << i;
        const QString money = QStringLiteral("B%1").arg(i + 2);
        // Row 0 holds an amount of zero, which must be a real cell with 0 in it; a null amount has
        // no cell at all.
        EXPECT_EQ(rb.has(money), i % 2 == 0) << i;
        if (i % 2 == 0) {
            EXPECT_DOUBLE_EQ(rb.number(money), i);
        }
        const QString count = QStringLiteral("C%1").arg(i + 2);
        EXPECT_EQ(rb.has(count), i != 3) << i;
        if (i != 3) {
            EXPECT_EQ(rb.fmt(count), QStringLiteral("General"));
        }
        const QString date = QStringLiteral("D%1").arg(i + 2);
        EXPECT_EQ(rb.has(date), i % 3 == 0) << i;
        if (i % 3 == 0) {
            EXPECT_EQ(rb.type(date), QStringLiteral("date"));
            // A date and time without a display format does not fall back to General, which would
            // show a bare number, but gets a full date and time format.
            EXPECT_EQ(rb.fmt(date), QStringLiteral("yyyy-mm-dd hh:mm:ss"));
            // A spreadsheet stores the time as a fraction of the day. 43890 is 2020-02-29, and
            // 13:45:10 is 49510 of 86400 seconds, about 0.573. The tolerance is well under a
            // millisecond.
            EXPECT_NEAR(rb.number(date), 43890 + (13 * 3600 + 45 * 60 + 10) / 86400.0, 1e-9);
        }
    }
    // No formula anywhere, whatever the text began with.
    for (auto it = rb.cells.begin(); it != rb.cells.end(); ++it)
        EXPECT_NE(it.value().toObject()[QStringLiteral("t")].toString(), QStringLiteral("formula"))
            << it.key().toStdString();
}

// Numbers read back as the very doubles written: amounts of four decimals, thirds, the smallest
// and largest magnitudes, integers past 2^53.
TEST_P(SpreadsheetExport, NumbersReadBackExactly) {
    // The units give 8651.2, 123456789012.3456 and -0.0001. 0.1 + 0.2 is a double slightly
    // different from 0.3, and a writer that shortened its digits would lose that difference.
    const std::vector<Value> values = {
        Value(Money::fromUnits(86512000)),          Value(Money::fromUnits(1234567890123456)),
        Value(Money::fromUnits(-1)),                Value(0.1 + 0.2),
        Value(1.0 / 3),                             Value(-2.5e-5),
        Value(1e20),                                Value(4.9406564584124654e-324),
        Value(1.7976931348623157e308),              Value(9007199254740993.0),
        Value(std::int64_t(999999999999999)),       Value(std::int64_t(-1000000000000000)),
    };
    Table t;
    // Both columns read source 0, so each value is written once without and once with a display
    // format, and the format must not affect the stored number.
    t.columns = {col("数", 0), col("金额", 0, QStringLiteral("###,##0.00"))};
    for (const Value& v : values)
        t.rows.push_back({v});
    const QString f = file("numbers");
    ASSERT_TRUE(t.write(f).ok());
    READ_BACK(f, rb);
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        // An amount or an integer is expected as its nearest double, since that is what a numeric
        // cell can hold.
        const double expected = v.kind() == Value::Kind::Money ? v.toMoney().toDouble()
                                : v.kind() == Value::Kind::Int ? double(v.toInt())
                                                               : v.toDouble();
        for (const char* column : {"A", "B"}) {
            const QString ref = QString::fromUtf8(column) + QString::number(i + 2);
            ASSERT_EQ(rb.type(ref), QStringLiteral("number")) << ref.toStdString();
            // Compared with EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ would accept values a few units
            // in the last place away, and the point here is that not one bit is lost.
            EXPECT_EQ(rb.number(ref), expected) << ref.toStdString();
        }
    }
}

// Test names may not contain a dot, so the name generator steps over the first character of the
// extension and yields "xls" and "xlsx". The suite's later TEST_P further down runs for both
// formats through this same line.
INSTANTIATE_TEST_SUITE_P(Formats, SpreadsheetExport, ::testing::Values(".xls", ".xlsx"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Column letters have no zero digit: after Z (25) comes AA (26), and the 26 + 676 names of one or
// two letters end with ZZ at 701. IV and XFD are the last columns of the two formats.
TEST(SpreadsheetNames, ColumnLettersAndFileNames) {
    const struct {
        int index;
        const char* name;
    } columns[] = {{0, "A"},    {25, "Z"},   {26, "AA"},   {51, "AZ"},    {52, "BA"},
                   {255, "IV"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& c : columns)
        EXPECT_EQ(SpreadsheetColumnName(c.index), QString::fromUtf8(c.name)) << c.index;

    // An extension already there is kept in the case it was typed, and a name without one gets
    // .xls. A name with .xls in the middle, such as "a.xls.bak", is left alone, while "报表.txt" has
    // .xls added after its own extension.
    const struct {
        const char* given;
        const char* written;
        bool xlsx;
    } names[] = {
        {"租金.XLS", "租金.XLS", false},   {"租金", "租金.xls", false},
        {"租金.xlsx", "租金.xlsx", true},  {"R.XLSX", "R.XLSX", true},
        {"a.xls.bak", "a.xls.bak", false}, {"报表.txt", "报表.txt.xls", false},
    };
    for (const auto& n : names) {
        const QString w = SpreadsheetFileName(QString::fromUtf8(n.given));
        EXPECT_EQ(w, QString::fromUtf8(n.written)) << n.given;
        EXPECT_EQ(IsXlsxFileName(w), n.xlsx) << n.given;
    }
}

// First writes good files and then tries targets that cannot be written, comparing the folder's
// listing before and after. The second name has no extension and gets a lower-case one, so it does
// not meet the .XLS file on a case-sensitive file system.
TEST(SpreadsheetFiles, NameKeptAppendedAndNothingLeftOnFailure) {
    QTemporaryDir dir;
    Table t;
    t.columns = {col("名称", 0)};
    t.rows = {{QStringLiteral("一")}};
    ASSERT_TRUE(t.write(dir.path() + QStringLiteral("/租金.XLS")).ok());
    ASSERT_TRUE(t.write(dir.path() + QStringLiteral("/租金")).ok());
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("租金.XLS"), QStringLiteral("租金.xls")}));
    // Both are OLE2 compound files.
    QFile f(dir.path() + QStringLiteral("/租金.xls"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    f.close();

    // Writing over an existing file replaces it whole.
    t.rows = {{QStringLiteral("二")}, {QStringLiteral("三")}};
    ASSERT_TRUE(t.write(dir.path() + QStringLiteral("/租金.xls")).ok());

    // Unwritable targets: a folder's name, a missing folder, a file system that takes no files.
    QDir(dir.path()).mkdir(QStringLiteral("folder.xls"));
    // The two folders carry names that would be valid exports, so the failure comes from the
    // target being a folder and not from its name. Both formats are tried, and both folders exist
    // before the loop starts.
    const QString targets[] = {
        dir.path() + QStringLiteral("/folder.xls"), dir.path() + QStringLiteral("/none/x.xls"),
        dir.path() + QStringLiteral("/folder.xlsx"), QStringLiteral("/proc/zeph-export.xls"),
        QStringLiteral("/proc/zeph-export.xlsx")};
    QDir(dir.path()).mkdir(QStringLiteral("folder.xlsx"));
    for (const QString& target : targets) {
        const ExportResult r = t.write(target);
        EXPECT_EQ(r.status, ExportResult::Status::WriteFailed) << target.toStdString();
        EXPECT_EQ(r.message, QStringLiteral("保存EXCEL文件失败！"));
        EXPECT_FALSE(r.detail.isEmpty());
    }
    // The listing takes files and leaves out folders, so the two folders made above do not appear
    // and any extra name is a stray file.
    names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("租金.XLS"), QStringLiteral("租金.xls")}))
        << "temporary files left";
    // The folder is still there and still empty: the failed export neither replaced it nor put a
    // file inside it.
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/folder.xls")).isDir());
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/folder.xls")).isEmpty());
}

TEST(SpreadsheetFiles, EmptyAndTooLargeAreRefusedBeforeWriting) {
    QTemporaryDir dir;
    Table t;
    t.columns = {col("名称", 0)};
    // Columns without a single row count as empty, so no sheet with just a header is written.
    ExportResult r = t.write(dir.path() + QStringLiteral("/e.xls"));
    EXPECT_EQ(r.status, ExportResult::Status::Empty);
    EXPECT_EQ(r.message, QStringLiteral("数据空！"));

    // 65,535 data rows and the header fill the legacy sheet exactly; one more is refused.
    const auto many = [](int rows, int columns, const QString& file) {
        // Builds sheets of any size cheaply: the columns share source 0 and the value is the row
        // number, so no table has to be held in memory.
        std::vector<SpreadsheetColumn> cs;
        for (int c = 0; c < columns; ++c)
            cs.push_back(col("c", 0));
        return WriteSpreadsheet(file, cs, rows, [](int r, int) { return Value(r); });
    };
    EXPECT_TRUE(many(kXlsMaxRows - 1, 1, dir.path() + QStringLiteral("/full.xls")).ok());
    // Each pair passes one limit by one. kXlsMaxRows data rows are too many because the header
    // takes a row as well, and the second pair has a single row but one column more than fits.
    for (const auto& [rows, columns] : {std::pair{kXlsMaxRows, 1}, std::pair{1, kXlsMaxColumns + 1}}) {
        r = many(rows, columns, dir.path() + QStringLiteral("/big.xls"));
        EXPECT_EQ(r.status, ExportResult::Status::TooLarge);
        // The message names the way out, which is to export to .xlsx.
        EXPECT_TRUE(r.message.contains(QStringLiteral(".xlsx"))) << r.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/big.xls")));
    }
    // The same sizes go into .xlsx.
    EXPECT_TRUE(many(1, kXlsMaxColumns + 1, dir.path() + QStringLiteral("/wide.xlsx")).ok());
    READ_BACK(dir.path() + QStringLiteral("/wide.xlsx"), rb);
    // IW has index 256, the first column past the last one of the .xls format, IV.
    EXPECT_EQ(rb.text(QStringLiteral("IW1")), QStringLiteral("c"));
    EXPECT_EQ(rb.number(QStringLiteral("IW2")), 0);
}

// The windows' export from a grid: its order, titles, display formats and messages.
TEST(SpreadsheetGrid, ExportsWhatTheGridShowsWithTheMessages) {
    // Changes the grid in the ways a user can (formats, a hidden column, a moved one, a sort) and
    // expects the sheet to follow the screen. The sheet's columns become: A days, B code, C the
    // hidden name, D price, E start date.
    GridFixture fx;
    ScriptedPrompter prompter;
    fx.grid->setColumnDisplayFormat(2, QStringLiteral("###,##0.00"));
    fx.grid->setColumnDisplayFormat(4, QStringLiteral("YYYY-MM-DD"));
    fx.grid->setColumnVisible(1, false);
    fx.grid->moveColumnTo(3, 0); // 天数 first
    fx.grid->sortByColumnTitle(0);
    // Starts from the first row, so that ending on the last one can be put down to the export.
    fx.ds->first();
    const QString file = fx.db.dir() + QStringLiteral("Outfiles/设备");
    // The export does not create missing folders, as the "nofolder" case further down shows, so
    // this one is made first.
    QDir().mkpath(fx.db.dir() + QStringLiteral("Outfiles"));
    ASSERT_TRUE(ExportGridToSpreadsheet(file, fx.ds, *fx.grid));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("导出完毕！")});
    EXPECT_EQ(fx.ds->recNo(), fx.ds->rowCount() - 1) << "left on its last row";
    READ_BACK(file + QStringLiteral(".xls"), rb);
    EXPECT_EQ(rb.text(QStringLiteral("A1")), QStringLiteral("天数"));
    EXPECT_EQ(rb.text(QStringLiteral("B1")), QStringLiteral("编码")) << "sort mark taken off";
    EXPECT_FALSE(rb.has(QStringLiteral("C1")));
    EXPECT_EQ(rb.text(QStringLiteral("D1")), QStringLiteral("标准租价"));
    // Four visible titles and five rows of four cells make 24, less two cells for the nulls: 22.
    EXPECT_EQ(rb.cells.size(), 4 + 5 * 4 - 1 - 1); // B02 has no price, A02 no start date
    for (int r = 0; r < fx.ds->rowCount(); ++r) {
        const QString row = QString::number(r + 2);
        // Moving a column does not renumber it for cellText(): the code is still column 0 and the
        // days still 3, though they now stand in B and A.
        EXPECT_EQ(rb.text(QStringLiteral("B") + row), fx.grid->cellText(r, 0));
        EXPECT_EQ(rb.number(QStringLiteral("A") + row), fx.grid->cellText(r, 3).toDouble());
    }
    EXPECT_EQ(rb.fmt(QStringLiteral("D2")), QStringLiteral("###,##0.00"));
    EXPECT_DOUBLE_EQ(rb.number(QStringLiteral("D2")), 100.10);
    EXPECT_EQ(rb.type(QStringLiteral("E2")), QStringLiteral("date"));

    // Closed, empty and unwritable.
    prompter.clear();
    fx.ds->setFilter(QStringLiteral("设备编码 = 'none'"));
    fx.ds->setFiltered(true);
    EXPECT_FALSE(ExportGridToSpreadsheet(file, fx.ds, *fx.grid));
    // A null dataset is taken as having no data and gives the same message as a dataset filtered
    // down to nothing.
    EXPECT_FALSE(ExportGridToSpreadsheet(file, nullptr, *fx.grid));
    // The rows have to be back before the last call, or it would stop at the empty check and never
    // try the folder that does not exist.
    fx.ds->setFiltered(false);
    EXPECT_FALSE(ExportGridToSpreadsheet(fx.db.dir() + QStringLiteral("nofolder/x.xls"), fx.ds, *fx.grid));
    EXPECT_EQ(prompter.texts(), (QStringList{QStringLiteral("数据空！"), QStringLiteral("数据空！"),
                                             QStringLiteral("保存EXCEL文件失败！")}));
}

TEST(SpreadsheetGrid, SaveDialogStartsInOutfilesWithTheProposedName) {
    TestDb db;
    QString seenFolder, seenName;
    // Replaces the dialog with a function that accepts the proposal, so the test runs without a
    // user. The chooser is a global setting, so the previous one is kept and put back at the end.
    auto old = setExportFileChooser([&](QWidget*, const QString& folder, const QString& proposed) {
        seenFolder = folder;
        seenName = proposed;
        return folder + proposed;
    });
    EXPECT_EQ(ChooseExportFile(nullptr, QStringLiteral("租金2012-05.xls")),
              db.dir() + QStringLiteral("Outfiles/租金2012-05.xls"));
    // The folder exists although the test did not create it: ChooseExportFile makes it before
    // asking.
    EXPECT_TRUE(QFileInfo(db.dir() + QStringLiteral("Outfiles")).isDir());
    EXPECT_EQ(seenName, QStringLiteral("租金2012-05.xls"));
    setExportFileChooser(old);
}

} // namespace

namespace {

using test::CtlRun;
using test::zephctl;

// Runs the real command on a demo database and checks the sheet against the output of its own
// "sql" command, so no demo data has to be written into the test.
TEST(SpreadsheetCommandLine, ExportWritesEveryColumnTitledByName) {
    QTemporaryDir dir;
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir.path(), QStringLiteral("--demo")}).code, 0);
    const QString query =
        QStringLiteral("select 设备编码, 购置价格, 购置日期 from 设备资料表 order by 设备编码");
    const CtlRun rows = zephctl({QStringLiteral("sql"), dir.path(), query});
    // The first line holds the column names, so lines[1] is the first row and the row count is one
    // less than the number of lines.
    const QStringList lines = rows.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1);
    const QString file = dir.path() + QStringLiteral("/设备");
    CtlRun r = zephctl({QStringLiteral("export"), dir.path(), query, file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // On success the command prints the name really written, with its added extension, then a tab
    // and the number of data rows.
    EXPECT_EQ(r.out, QStringLiteral("%1.xls\t%2\n").arg(file).arg(lines.size() - 1));
    READ_BACK(file + QStringLiteral(".xls"), rb);
    EXPECT_EQ(rb.text(QStringLiteral("A1")), QStringLiteral("设备编码"));
    EXPECT_EQ(rb.text(QStringLiteral("C1")), QStringLiteral("购置日期"));
    EXPECT_EQ(rb.text(QStringLiteral("A2")), lines[1].section(QLatin1Char('\t'), 0, 0));
    EXPECT_EQ(rb.fmt(QStringLiteral("B2")), QStringLiteral("###,##0.00"))
        << "money columns in the money format";

    r = zephctl({QStringLiteral("export"), dir.path(), query, dir.path() + QStringLiteral("/x.xlsx")});
    EXPECT_EQ(r.code, 0);
    READ_BACK(dir.path() + QStringLiteral("/x.xlsx"), xb);
    EXPECT_EQ(xb.text(QStringLiteral("B1")), QStringLiteral("购置价格"));

    // Refusals: the windows' texts on stderr, exit status 1.
    r = zephctl({QStringLiteral("export"), dir.path(), QStringLiteral("select * from 设备资料表 where 1=0"),
                 dir.path() + QStringLiteral("/e.xls")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("数据空！")));
    QDir(dir.path()).mkdir(QStringLiteral("folder.xls"));
    r = zephctl({QStringLiteral("export"), dir.path(), query, dir.path() + QStringLiteral("/folder.xls")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("保存EXCEL文件失败！"))) << r.err.toStdString();
    r = zephctl({QStringLiteral("export"), dir.path(), QStringLiteral("select * from 没有这张表"), file});
    EXPECT_EQ(r.code, 1);
    // The text comes from the database engine, so the test asks just that there is one.
    EXPECT_FALSE(r.err.isEmpty());
}

} // namespace

namespace {

// The command line's export reads its query row by row as it writes: the cells, formats and
// widths are those of the data set's export of the same query.
TEST_P(SpreadsheetExport, QueryExportWritesWhatTheDatasetExportWrites) {
    // Exports one query twice, through a dataset and straight from the connection, and compares
    // the two files cell by cell. The data is chosen for cases where the ways could differ: nulls,
    // a tab and quotes in a text, and a date with a time beside one without.
    TestDb db;
    Connection& c = db.conn();
    insertEquipment(c, {{"E1", "挖掘机", "1234.5", 3, "2024-02-29"},
                        {"E2", "压路机", nullptr, 0, nullptr},
                        {"e3", "塔吊\t'%", "-0.01", 31, "2024-12-31 08:30:00"}});
    // Gives E1 a unit to join with. The other two rows find none, so their column C comes from an
    // unmatched join and is null.
    c.execute(QStringLiteral("update 设备资料表 set 所在单位='城东' where 设备编码='E1'"));
    c.execute(QStringLiteral("insert into 单位资料表 (单位简称,名称简码) values ('城东','CD')"));
    // two columns of one name from two tables, money, dates with and without a time, nulls
    const QString query = QStringLiteral(
        "select 设备资料表.设备编码, 设备资料表.名称简码, 单位资料表.名称简码, 设备资料表.设备名称, "
        "设备资料表.标准租价, 设备资料表.本期天数, 设备资料表.起租日期 from 设备资料表 left join 单位资料表 "
        "on 单位资料表.单位简称=设备资料表.所在单位 order by 设备资料表.设备编码");
    Dataset q(c);
    q.setSql(query);
    q.open();
    ASSERT_EQ(q.rowCount(), 3);
    ASSERT_TRUE(ExportDatasetToSpreadsheet(file("dataset"), q).ok());
    qint64 rows = 0;
    const ExportResult r = ExportQueryToSpreadsheet(file("stream"), c, query, &rows);
    ASSERT_TRUE(r.ok()) << r.message.toStdString() << r.detail.toStdString();
    EXPECT_EQ(rows, 3);
    READ_BACK(file("dataset"), whole);
    READ_BACK(file("stream"), streamed);
    // The whole cell objects are compared, so types, values and formats have to agree, and so does
    // the absence of cells for nulls.
    EXPECT_EQ(streamed.cells, whole.cells);
    EXPECT_EQ(streamed.widths, whole.widths);
    // Both columns named 名称简码 keep the plain name as their title; the second is not given a suffix
    // to tell it apart.
    EXPECT_EQ(streamed.text(QStringLiteral("C1")), QStringLiteral("名称简码"));
    EXPECT_EQ(streamed.fmt(QStringLiteral("E2")), QStringLiteral("###,##0.00"));
    EXPECT_EQ(leftovers(), QStringList({QStringLiteral("dataset") + QString::fromUtf8(GetParam()),
                                        QStringLiteral("stream") + QString::fromUtf8(GetParam())}));
    // no rows, and a failing query
    EXPECT_EQ(ExportQueryToSpreadsheet(file("none"), c, query + QStringLiteral(" limit 0")).status,
              ExportResult::Status::Empty);
    // A query that fails throws DbError, whereas one without rows returns a status, so callers
    // have to handle both. Neither leaves a file.
    EXPECT_THROW(ExportQueryToSpreadsheet(file("none"), c, QStringLiteral("select * from 没有这张表")),
                 DbError);
    EXPECT_FALSE(QFileInfo::exists(file("none")));
}

// A query larger than a .xls sheet holds is refused by its count, before a row is read: a stored
// amount out of range in its last row is never reached. Read into a .xlsx, that row refuses the
// export, and no file is left behind. A query that cannot be counted first (a statement ending in
// ';') is refused at its 65,536th row, before the bad 65,537th.
TEST(SpreadsheetCommandLine, ExportCountsBeforeItReads) {
    QTemporaryDir dir;
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir.path()}).code, 0);
    {
        // The block closes this connection before the command opens the same database from its own
        // process.
        setAppDir(dir.path());
        Connection c;
        PrepareConnection(c);
        Connection::Transaction tx(c);
        // Makes 65,537 rows, T000001 to T065537, one more than the sheet's 65,536 rows before the
        // header is even counted.
        for (int i = 1; i <= kXlsMaxRows + 1; ++i)
            c.execute(QStringLiteral("insert into 设备资料表 (设备编码,标准租价) values (:c,1)"),
                      {{QStringLiteral("c"), QStringLiteral("T%1").arg(i, 6, 10, QLatin1Char('0'))}});
        tx.commit();
    }
    // Plain SQL stores 1e300 where an amount is expected, so the row is harmless until something
    // reads it as money. It thus marks how far an export got.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir.path(),
                       QStringLiteral("update 设备资料表 set 标准租价=1e300 where 设备编码='T065537'")})
                  .code,
              0);
    const QString query = QStringLiteral("select 设备编码, 标准租价 from 设备资料表 order by 设备编码");
    const QString tooMany =
        QStringLiteral("数据超过.xls文件的上限（65536行、256列），请将文件名改为.xlsx后重新导出！");
    const auto files = [&] {
        // The patterns take in hidden ".part" files, so a partly written export would show up as
        // well as a finished one.
        return QDir(dir.path())
            .entryList({QStringLiteral("*.xls*"), QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    };
    for (const QString& statement : {query, query + QStringLiteral(";")}) {
        SCOPED_TRACE(statement.toStdString());
        const CtlRun r =
            zephctl({QStringLiteral("export"), dir.path(), statement, dir.path() + QStringLiteral("/a.xls")});
        EXPECT_EQ(r.code, 1);
        // The whole error text is compared. If the last row had been read, the message would be
        // about the amount and not about the size.
        EXPECT_EQ(r.err, tooMany + QLatin1Char('\n'));
    }
    CtlRun r = zephctl({QStringLiteral("export"), dir.path(), query, dir.path() + QStringLiteral("/a.xlsx")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("金额超出范围"))) << r.err.toStdString();
    EXPECT_EQ(files(), QStringList());

    // 65,535 rows under the header: the most a sheet holds, written.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir.path(),
                       QStringLiteral("delete from 设备资料表 where 设备编码>='T065536'")})
                  .code,
              0);
    // The deletion removed T065536 and T065537, the bad amount with them. The remaining 65,535
    // rows and the header fill the sheet exactly, so the same query now succeeds.
    r = zephctl({QStringLiteral("export"), dir.path(), query, dir.path() + QStringLiteral("/a.xls")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, dir.path() + QStringLiteral("/a.xls\t65535\n"));
    EXPECT_EQ(files(), QStringList({QStringLiteral("a.xls")}));
}

} // namespace
