/*
 * Checks how a grid's layout, titles, fonts and colours travel to the option file and back, and
 * how the font window edits them. The tests build a fresh GridFixture, usually call LoadGridFormat
 * first so that the design is recorded, change the grid, then save it or drive the window. Results
 * are checked on the live grid and, where storage matters, on the raw option text, so the stored
 * formats are pinned as well as the behaviour.
 */
#include "gridtools/GridFormat.h"
#include "GridFixture.h"
#include "gridtools/FontSetupForm.h"
#include "gridtools/Modal.h"
#include "gridtools/Options.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::test;

namespace {
const QString kPrefix = QStringLiteral("设备资料维护设备清单");
// The bare key holds the layout. Titles, fonts and colours sit under the same key with a suffix,
// such as 标题名 for the saved titles.
QString key() {
    return kPrefix + QStringLiteral("SheBeiWHFormDBGridEh1");
}
} // namespace

TEST(GridFormat, FirstOpeningSizesByDefaultAndRecordsTheDesign) {
    GridFixture f;
    // Hidden before the first load, so that the recorded design shows how a hidden column is
    // written: as width 0 in fourth place.
    f.grid->setColumnVisible(3, false);
    LoadGridFormat(kPrefix, *f.grid);
    EXPECT_TRUE(f.grid->prepared());
    EXPECT_EQ(ReadOption(key() + QStringLiteral("缺省标题名")),
              QStringLiteral("编码-|-设备名称-|-标准租价-|-天数-|-起租日期-|-"));
    EXPECT_EQ(ReadOption(key() + QStringLiteral("缺省标题宽")), QStringLiteral("80-80-80-0-80-"));
    // The room of the columns (600 px less frame, indicator and scroll bar) over 5 columns.
    EXPECT_EQ(f.grid->columnWidth(0), f.grid->columnArea() / 5);
    EXPECT_LT(f.grid->columnArea(), 600 - 14);
    // Opening records the design under its own two suffixes; the layout key stays empty until
    // something is saved.
    EXPECT_TRUE(ReadOption(key()).isEmpty());
}

TEST(GridFormat, SavedLayoutRoundTripsWithHiddenColumnsOrderAndTitles) {
    {
        GridFixture f;
        LoadGridFormat(kPrefix, *f.grid);
        // Moving changes the display order alone. Column indexes keep meaning the design position,
        // so index 2 is still the price after it has gone to the front.
        f.grid->moveColumnTo(2, 0);
        f.grid->setColumnWidthValue(1, 150);
        f.grid->setColumnVisible(3, false);
        f.grid->sortByColumnTitle(1); // the sort mark is not stored
        f.grid->setColumnTitle(0, QStringLiteral("设备编码"));
        SaveGridFormat(kPrefix, *f.grid);
        EXPECT_EQ(f.grid->column(1).title, QStringLiteral("设备名称"));
        const QString layout = ReadOption(key());
        // Identities are design positions counted from 1 and listed in display order: indexes 2,
        // 0, 1, 3, 4 become 3-1-2-4-5.
        EXPECT_TRUE(layout.startsWith(QStringLiteral("3-1-2-4-5-+"))) << layout.toStdString();
        // Widths follow the '+' in the same display order. The fourth one belongs to index 3,
        // which was hidden above, hence 0.
        EXPECT_EQ(NthNumber(layout.mid(layout.indexOf(u'+') + 1), 4), 0);
        EXPECT_EQ(ReadOption(key() + QStringLiteral("标题名")),
                  QStringLiteral("标准租价-|-设备编码-|-设备名称-|-天数-|-起租日期-|-"));
        // Reopen on a fresh grid over the same option file.
        DataGrid again(f.owner.get());
        // The option key is built from the object names, so the second grid needs the same name to
        // find the saved layout.
        again.setObjectName(QStringLiteral("DBGridEh1"));
        for (int i = 0; i < 5; ++i) {
            GridColumn c;
            c.fieldName = f.grid->column(i).fieldName;
            // Placeholder titles differ from the stored ones, so a match after loading proves that
            // the titles came from the option file.
            c.title = QStringLiteral("T%1").arg(i);
            again.addColumn(c);
        }
        again.setDataset(f.ds);
        LoadGridFormat(kPrefix, again);
        EXPECT_EQ(again.displayOrder(), (std::vector<int>{2, 0, 1, 3, 4}));
        EXPECT_TRUE(again.isColumnHidden(3));
        EXPECT_EQ(again.columnWidth(1), 150);
        EXPECT_EQ(again.column(0).title, QStringLiteral("设备编码"));
        // Loading a layout that fits must leave the stored text exactly as it was.
        EXPECT_EQ(ReadOption(key()), layout);
    }
}

TEST(GridFormat, LayoutsThatNoLongerFitAreErasedAtOpening) {
    struct Case {
        const char* layout;
        const char* why;
    } cases[] = {
        {"1-2-3-4-+80-90-70-60-", "the design gained a column"},
        {"1-2-3-4-5-+80-1200-70-60-50-", "a width above 1000"},
        {"1-2-2-4-5-+80-90-70-60-50-", "a duplicate column"},
        {"x+y", "garbage"},
    };
    // A new fixture for each layout keeps columns touched by one case out of the next. The bad
    // layout is written before the load, as if left by an earlier session, and afterwards the key
    // must be empty and all five columns visible.
    for (const auto& c : cases) {
        GridFixture f;
        WriteOption(key(), QString::fromUtf8(c.layout));
        LoadGridFormat(kPrefix, *f.grid);
        EXPECT_TRUE(ReadOption(key()).isEmpty()) << c.why;
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(f.grid->isColumnHidden(i)) << c.why;
    }
}

TEST(GridFormat, FontsAndColoursAreStoredAndAppliedForGridsWithAMenu) {
    GridFixture f;
    QMenu menu;
    // The menu has to be attached before the load, because loading is what adds the font entry to
    // it.
    f.grid->setPopupMenu(&menu);
    LoadGridFormat(kPrefix, *f.grid);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().last()->text(), QStringLiteral("字体属性"));
    // The entry carries the option key of its grid as its data.
    EXPECT_EQ(menu.actions().last()->data().toString(), key());
    LoadGridFormat(kPrefix, *f.grid); // shown again: still one entry
    EXPECT_EQ(menu.actions().size(), 2);

    QFont tf = f.grid->titleFont();
    tf.setPointSize(12);
    tf.setBold(true);
    f.grid->setTitleFont(tf);
    // Alignment is stored as a single code for all contents, so the five columns are set alike to
    // get a definite code.
    for (int i = 0; i < 5; ++i)
        f.grid->setColumnAlignment(i, Qt::AlignHCenter);
    f.grid->setContentColor(0x0000FF);
    f.grid->setBackgroundColor(kColorInfoBk);
    SaveGridFormat(kPrefix, *f.grid);
    // Five numbers for the titles, then five for the contents: size, three style flags with bold
    // first, and the alignment code. The titles give 12-1-0-0-1 (12 points, bold, left), the
    // contents 9-0-0-0-2 (9 points, plain, centred).
    EXPECT_EQ(ReadOption(key() + QStringLiteral("字体串")), QStringLiteral("12-1-0-0-1-9-0-0-0-2-"));
    // Red is the lowest byte, so 0x0000FF is stored as decimal 255. System colours are stored as
    // negative numbers.
    EXPECT_EQ(ReadOption(key() + QStringLiteral("内容颜色")), QStringLiteral("255"));
    EXPECT_EQ(ReadOption(key() + QStringLiteral("背景颜色")), QStringLiteral("-16777192"));
    EXPECT_EQ(ReadOption(key() + QStringLiteral("标题颜色")), QStringLiteral("-16777208"));

    // Declared after the fixture, so it is destroyed first and has left the owner's child list
    // before the owner deletes its children.
    DataGrid g2(f.owner.get());
    g2.setObjectName(QStringLiteral("DBGridEh1"));
    for (int i = 0; i < 5; ++i)
        g2.addColumn(f.grid->column(i));
    g2.setDataset(f.ds);
    QMenu menu2;
    g2.setPopupMenu(&menu2);
    // A damaged colour stops the colours there; what came before stays.
    WriteOption(key() + QStringLiteral("内容颜色"), QStringLiteral("红"));
    LoadGridFormat(kPrefix, g2);
    EXPECT_EQ(g2.titleFont().pointSize(), 12);
    EXPECT_TRUE(g2.titleFont().bold());
    EXPECT_EQ(g2.column(4).alignment, Qt::AlignHCenter);
    EXPECT_EQ(g2.contentColor(), kColorWindowText);
    // A valid background was saved, but it comes after the damaged content colour, so it is not
    // applied either.
    EXPECT_EQ(g2.backgroundColor(), kColorWindow);

    // Alignment code 0 aligns by field type: money and integers right, the rest left.
    ApplyGridFonts(g2, QStringLiteral("9-0-0-0-0-9-0-0-0-0-"), {}, {}, {}, {}, {});
    EXPECT_EQ(g2.column(2).alignment, Qt::AlignRight);
    EXPECT_EQ(g2.column(3).titleAlignment, Qt::AlignRight);
    EXPECT_EQ(g2.column(1).alignment, Qt::AlignLeft);
}

TEST(GridFormat, BusinessWindowsKeepALayoutPerUser) {
    GridFixture f;
    // The user name is appended to the prefix and so lands in the middle of the key, ahead of the
    // window and grid names. Another user's key therefore stays empty.
    LoadGridFormat(kPrefix + QStringLiteral("张三"), *f.grid);
    f.grid->setColumnVisible(0, false);
    SaveGridFormat(kPrefix + QStringLiteral("张三"), *f.grid);
    EXPECT_FALSE(ReadOption(kPrefix + QStringLiteral("张三SheBeiWHFormDBGridEh1")).isEmpty());
    EXPECT_TRUE(ReadOption(kPrefix + QStringLiteral("李四SheBeiWHFormDBGridEh1")).isEmpty());
}

TEST(GridFormat, OpeningWithNothingToRecordLeavesTheOptionFileAlone) {
    GridFixture f;
    {
        // The enclosing block ends before the load, so the QFile destructor has flushed and closed
        // the text by then.
        QFile file(optionFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("; 手写的说明\n[系统选项]\n").toUtf8());
    }
    DataGrid empty(f.owner.get()); // no columns: no design to record, no layout to read
    empty.setObjectName(QStringLiteral("DBGridEh2"));
    LoadGridFormat(kPrefix, empty);
    SaveGridFormat(kPrefix, *f.grid); // never loaded, no menu: nothing to store
    QFile file(optionFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole text is compared, so a rewrite that dropped the comment line or added a key would
    // show.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("; 手写的说明\n[系统选项]\n"));
}

TEST(GridFormat, AlignmentCodesAlignEveryTitleOrContent) {
    GridFixture f;
    // The flag picks titles (true) or contents (false). Codes are 1 left, 2 centre, 3 right.
    AlignByCode(*f.grid, true, 2);
    AlignByCode(*f.grid, false, 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.grid->column(i).titleAlignment, Qt::AlignHCenter);
        EXPECT_EQ(f.grid->column(i).alignment, Qt::AlignRight);
    }
    AlignByCode(*f.grid, false, 1);
    EXPECT_EQ(f.grid->column(2).alignment, Qt::AlignLeft);
    EXPECT_EQ(f.grid->column(2).titleAlignment, Qt::AlignHCenter);

    TFontSetupForm form(*f.grid, key());
    // The first argument picks titles (0) or contents (1), the second the button: 0 left, 1
    // centre, 2 right. Buttons thus run one below the alignment codes.
    form.pressAlign(0, 0, true);
    form.pressAlign(1, 1, true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.grid->column(i).titleAlignment, Qt::AlignLeft);
        EXPECT_EQ(f.grid->column(i).alignment, Qt::AlignHCenter);
    }
    // Releasing the button leaves none down, which means alignment by field type. Contents keep
    // the centring set above, because the two parts are independent.
    form.pressAlign(0, 0, false); // by field type: money right, text left
    EXPECT_EQ(f.grid->column(2).titleAlignment, Qt::AlignRight);
    EXPECT_EQ(f.grid->column(1).titleAlignment, Qt::AlignLeft);
    EXPECT_EQ(f.grid->column(2).alignment, Qt::AlignHCenter);
}

TEST(FontSetupForm, CancelRestoresEverythingAndDefaultsReset) {
    GridFixture f;
    LoadGridFormat(kPrefix, *f.grid);
    // QFont is copied by value, so later edits through the window do not reach this reference
    // copy.
    const QFont before = f.grid->titleFont();
    TFontSetupForm form(*f.grid, key());
    EXPECT_EQ(form.columnList()->count(), 5);
    EXPECT_EQ(form.columnList()->currentRow(), 0);
    form.columnList()->setCurrentRow(1);
    form.renameColumn(QStringLiteral("名称"));
    EXPECT_EQ(f.grid->column(1).title, QStringLiteral("名称"));
    form.toggleColumnVisible(2);
    EXPECT_TRUE(f.grid->isColumnHidden(2));
    // Sizes may be typed as Chinese size names; this one stands for 36 points.
    form.typeSize(0, QStringLiteral("小初"));
    EXPECT_EQ(f.grid->titleFont().pointSize(), 36);
    form.typeSize(0, QStringLiteral("不是数字")); // nothing changes
    EXPECT_EQ(f.grid->titleFont().pointSize(), 36);
    form.setStyle(1, 1, true);
    EXPECT_TRUE(f.grid->contentFont().italic());
    form.pressAlign(1, 2, true);
    EXPECT_EQ(f.grid->column(0).alignment, Qt::AlignRight);
    form.pressAlign(1, 2, false); // none down: by field type
    EXPECT_EQ(f.grid->column(0).alignment, Qt::AlignLeft);
    EXPECT_EQ(f.grid->column(2).alignment, Qt::AlignRight);
    // The last argument selects the background rather than the text colour.
    form.chooseColor(1, 0x00FF00, true);
    EXPECT_EQ(f.grid->backgroundColor(), 0x00FF00);

    form.BtnCancelClick();
    EXPECT_EQ(f.grid->column(1).title, QStringLiteral("设备名称"));
    EXPECT_FALSE(f.grid->isColumnHidden(2));
    EXPECT_EQ(f.grid->titleFont().pointSize(), before.pointSize());
    EXPECT_FALSE(f.grid->contentFont().italic());
    EXPECT_EQ(f.grid->backgroundColor(), kColorWindow);
    // Left is what the price column had before the window opened. Alignment by field type would
    // give right, so this tells a true restore from a recalculation.
    EXPECT_EQ(f.grid->column(2).alignment, Qt::AlignLeft);
    EXPECT_TRUE(ReadOption(key() + QStringLiteral("字体串")).isEmpty()); // nothing written

    // A second window starts from the restored grid, so the defaults are tested without traces of
    // the cancelled edits.
    TFontSetupForm form2(*f.grid, key());
    form2.columnList()->setCurrentRow(3);
    form2.renameColumn(QStringLiteral("别名"));
    f.grid->setColumnWidthValue(0, 33);
    form2.BtnDefaultClick();
    EXPECT_EQ(f.grid->column(3).title, QStringLiteral("天数"));
    // The default width is the 80 recorded as the design at loading, not a share of the grid's
    // room.
    EXPECT_EQ(f.grid->columnWidth(0), 80);
    // Defaults set plain white and black, unlike Cancel, which brought back the system window
    // colour.
    EXPECT_EQ(f.grid->backgroundColor(), kColorWhite);
    EXPECT_EQ(f.grid->contentColor(), kColorBlack);
    EXPECT_EQ(f.grid->column(2).alignment, Qt::AlignRight);
    // Resetting the columns must not move the selection in the list.
    EXPECT_EQ(form2.columnList()->currentRow(), 3);
    form2.BtnOkClick();
    EXPECT_EQ(f.grid->backgroundColor(), kColorWhite);

    // The context-menu entry opens the window modally, through the replaceable runner.
    int shown = 0;
    // The runner replaces the modal loop, which would otherwise block the test. It captures a
    // local by reference, so the old runner is put back before that local goes away.
    const auto old = setModalRunner([&](QDialog* d) {
        ++shown;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("【字体属性设置】"));
        return 0;
    });
    FontPopupOnclick(*f.grid, key());
    setModalRunner(old);
    EXPECT_EQ(shown, 1);
}

TEST(FontSetupForm, EveryColourEntryHasAChineseName) {
    GridFixture f;
    LoadGridFormat(kPrefix, *f.grid);
    TFontSetupForm form(*f.grid, key());
    const QComboBox* boxes[] = {form.page(0).colorBox, form.page(1).colorBox, form.page(1).backColorBox};
    for (const QComboBox* box : boxes) {
        ASSERT_NE(box, nullptr);
        // The count matches ColorEntries(): sixteen leading entries, then system colours 0 to 24.
        ASSERT_EQ(box->count(), 41);
        QSet<QString> seen;
        for (int i = 0; i < box->count(); ++i) {
            const QString name = box->itemText(i);
            EXPECT_FALSE(name.isEmpty());
            for (QChar c : name) // Han characters only: no English system-colour names
                EXPECT_TRUE(c.script() == QChar::Script_Han) << name.toStdString();
            // Two entries with the same name could not be told apart in the list.
            EXPECT_FALSE(seen.contains(name)) << name.toStdString();
            seen.insert(name);
        }
    }
}

TEST(GridFormat, DefaultLayoutFitsTheGridAndNeverCutsAFooterValue) {
    GridFixture f;
    // Sums as a 100,000-row file has them: "40,019,080,234.00" and more.
    for (int i = 0; i < 45; ++i)
        insertEquipment(f.db.conn(),
                        {{qPrintable(QStringLiteral("Z%1").arg(i)), "大件", "889312894.0987", 1, nullptr}});
    // The rows went in behind an open dataset; reopening runs the query again so that the sum
    // includes them.
    f.ds->close();
    f.ds->open();
    f.grid->setColumnFooter(0, FooterType::Count);
    f.grid->setColumnFooter(2, FooterType::Sum);
    f.grid->setColumnDisplayFormat(2, kMoneyDisplayFormat);
    f.grid->setFooterVisible(true);
    // The owner is wider than the largest grid width tried and is really shown, so viewport and
    // scroll bar have real geometry.
    f.owner->resize(1700, 400);
    f.owner->show();
    for (int width : {500, 600, 1000, 1600}) {
        f.grid->resize(width, 300);
        ApplyDefaultWidths(*f.grid);
        // Pending layout events must run before widths and the scroll range are measured.
        QCoreApplication::processEvents();
        int total = 0;
        for (int i = 0; i < f.grid->columnCount(); ++i)
            total += f.grid->columnWidth(i);
        EXPECT_LE(total, f.grid->viewport()->width()) << width;
        EXPECT_EQ(f.grid->horizontalScrollBar()->maximum(), 0) << width;
        EXPECT_GE(f.grid->columnWidth(2), f.grid->footerWidthNeeded(2)) << width;
        EXPECT_GT(f.grid->footerWidthNeeded(2), 0);
        // 45 × 889,312,894.0987 is 40,019,080,234.4415, and the sample prices add 1,434.8578,
        // giving 40,019,081,669.2993. The prefix covers the digits that matter whatever the
        // decimals shown.
        EXPECT_TRUE(f.grid->footerText(2).startsWith(QStringLiteral("40,019,08")))
            << f.grid->footerText(2).toStdString();
        for (int i = 0; i < f.grid->columnCount(); ++i) // every title still fits as the rule wants
            EXPECT_GE(f.grid->columnWidth(i), Cp936Length(f.grid->column(i).title) * 9 + 2)
                << width << " " << i;
    }

    // A column the user made narrow shows its footer value whole as a hint.
    f.grid->setColumnWidthValue(2, 40);
    QCoreApplication::processEvents();
    auto* footer = f.grid->findChild<QWidget*>(QStringLiteral("GridFooter"));
    ASSERT_NE(footer, nullptr);
    // Twenty pixels into a column 40 wide, so the point lies in its middle. The header's section
    // position serves as the footer's x coordinate.
    const int x = f.grid->horizontalHeader()->sectionViewportPosition(2) + 20;
    QHelpEvent help(QEvent::ToolTip, QPoint(x, 5), footer->mapToGlobal(QPoint(x, 5)));
    // sendEvent runs the handler before it returns, so the tooltip text can be read at once.
    QApplication::sendEvent(footer, &help);
    EXPECT_EQ(QToolTip::text(), f.grid->footerText(2));
    QToolTip::hideText();
    f.owner->hide();
}
