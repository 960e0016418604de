/*
 * Drives a real grid widget bound to a dataset and checks that the two stay in step. Each test
 * builds its own GridFixture, whose five rows supply the expected figures, so no test depends on
 * another. Changes run both ways: filters, sorts and requeries on the dataset must show up in the
 * grid's model and footers, while clicks, title clicks and cell edits on the grid must move, sort
 * or edit the dataset. Rows are given by number when reading cells but by bookmark when picked,
 * because a sort renumbers them.
 */
#include "gridtools/DataGrid.h"
#include "GridFixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::test;

namespace {
// visualRect answers in viewport coordinates, so the point must be clicked on the grid's viewport,
// not on the grid itself. The cell has to be laid out and in view, which is why the callers resize
// the window and show the grid first.
QPoint cellCenter(DataGrid& g, int row, int col) {
    return g.visualRect(g.model()->index(row, col)).center();
}
} // namespace

TEST(DataGrid, ModelFollowsDatasetAndKeepsColumnLayoutThroughFilterAndSort) {
    GridFixture f;
    // The tester listens to the model's signals for the whole test and aborts on the first
    // inconsistent one, so the filter and sort steps below also check the model's row bookkeeping.
    QAbstractItemModelTester tester(f.grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    f.grid->setColumnDisplayFormat(2, QStringLiteral("###,##0.00"));
    f.grid->setColumnDisplayFormat(4, QStringLiteral("YYYY-MM-DD"));
    f.grid->setColumnWidthValue(1, 150);
    f.grid->setColumnVisible(3, false);
    // Moves column 2 to the front of the display only. Model indexes keep their logical numbers,
    // so index(2, 2) below is still the money column although it is now shown first.
    f.grid->moveColumnTo(2, 0);

    EXPECT_EQ(f.grid->model()->rowCount(), 5);
    // The stored value is 1234.5678; the format rounds it to two decimals for display only, and
    // the footer test below still sums all four.
    EXPECT_EQ(f.grid->model()->index(2, 2).data().toString(), QStringLiteral("1,234.57"));
    EXPECT_EQ(f.grid->model()->index(3, 2).data().toString(), QString()); // null money
    EXPECT_EQ(f.grid->model()->index(2, 4).data().toString(), QStringLiteral("2012-06-01"));
    EXPECT_EQ(f.grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("设备名称"));

    f.ds->setFilter(QStringLiteral("设备编码 like 'A%'"));
    f.ds->setFiltered(true);
    EXPECT_EQ(f.grid->model()->rowCount(), 2);
    f.ds->setFiltered(false);
    f.ds->setSort(QStringLiteral("设备编码 DESC"));
    EXPECT_EQ(f.grid->model()->rowCount(), 5);
    // Descending order brings the highest code to row 0, which shows that the model reads rows
    // through the dataset's current order.
    EXPECT_EQ(f.grid->model()->index(0, 0).data().toString(), QStringLiteral("C01"));
    // Widths, hidden columns and order survive.
    EXPECT_EQ(f.grid->columnWidth(1), 150);
    EXPECT_TRUE(f.grid->isColumnHidden(3));
    EXPECT_EQ(f.grid->displayOrder().front(), 2);
    EXPECT_EQ(f.grid->reportRowHeight(), f.grid->defaultRowHeight() + 8);
}

TEST(DataGrid, FooterCountsSumsAndAveragesExactly) {
    GridFixture f;
    f.grid->setFooterVisible(true);
    f.grid->setColumnFooter(0, FooterType::Static, QStringLiteral("合计"));
    f.grid->setColumnFooter(1, FooterType::Count);
    f.grid->setColumnFooter(2, FooterType::Sum);
    f.grid->setColumnDisplayFormat(2, QStringLiteral("###,##0.00"));
    // The count takes in all five rows, including the one whose money is null, while the sum
    // passes over that null.
    f.grid->setColumnFooter(3, FooterType::Avg);
    // 100.10 + 0.20 + 1234.5678 + 99.99 = 1434.8578 exactly; the null row is left out.
    EXPECT_EQ(f.grid->footerSum(2).toMoney(), *Money::parse(QStringLiteral("1434.8578")));
    EXPECT_EQ(f.grid->footerText(0), QStringLiteral("合计"));
    EXPECT_EQ(f.grid->footerText(1), QStringLiteral("5"));
    // footerText is the rounded display form of the sum: 1434.8578 becomes 1,434.86. Code that
    // needs the exact amount has to take footerSum.
    EXPECT_EQ(f.grid->footerText(2), QStringLiteral("1,434.86"));
    EXPECT_EQ(f.grid->footerText(3), QStringLiteral("3.6")); // (3+5+1+7+2)/5

    // Many tenths that binary floating point cannot hold still sum exactly.
    Connection::Transaction tx(f.db.conn());
    for (int i = 0; i < 1000; ++i)
        f.db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码,标准租价) values (:c,:p)"),
                            {{QStringLiteral("c"), QStringLiteral("X%1").arg(i)},
                             {QStringLiteral("p"), Value(*Money::parse(QStringLiteral("0.1")))}});
    tx.commit();
    f.ds->requery();
    // 1000 rows of 0.1 add exactly 100 to 1434.8578. The rows were inserted past the dataset, so
    // the footer sees them after the requery.
    EXPECT_EQ(f.grid->footerSum(2).toMoney(), *Money::parse(QStringLiteral("1534.8578")));
    EXPECT_EQ(f.grid->footerText(1), QStringLiteral("1005"));

    f.ds->setFilter(QStringLiteral("设备编码 like 'A%'"));
    f.ds->setFiltered(true);
    // Footers cover the filtered rows: the 1000 new codes begin with X and drop out, leaving two
    // rows with 100.10 + 0.20 = 100.30.
    EXPECT_EQ(f.grid->footerText(1), QStringLiteral("2"));
    EXPECT_EQ(f.grid->footerText(2), QStringLiteral("100.30"));
}

TEST(DataGrid, CtrlClickKeepsTheOrderOfPickingAndSelectAllMarksEveryRow) {
    GridFixture f;
    f.owner->resize(640, 360);
    f.grid->show();
    QWidget* vp = f.grid->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellCenter(*f.grid, 3, 0));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellCenter(*f.grid, 0, 0));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellCenter(*f.grid, 4, 0));
    std::vector<Dataset::Bookmark> expected = {f.ds->bookmarkAt(3), f.ds->bookmarkAt(0), f.ds->bookmarkAt(4)};
    EXPECT_EQ(f.grid->selectedBookmarks(), expected);
    // Besides picking the row, a Ctrl+click makes it the dataset's current record, here the last
    // one clicked.
    EXPECT_EQ(f.ds->recNo(), 4);

    // Ctrl+click on a picked row takes it out; the rest keep their order.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellCenter(*f.grid, 0, 0));
    expected = {f.ds->bookmarkAt(3), f.ds->bookmarkAt(4)};
    EXPECT_EQ(f.grid->selectedBookmarks(), expected);

    // A drag carries the picked rows in picking order.
    std::unique_ptr<QMimeData> mime(f.grid->rowsMimeData());
    // The mime data belongs to the caller, hence the unique_ptr. Reading it back gives the same
    // bookmarks in the same order, and a null pointer gives an empty list.
    EXPECT_EQ(DataGrid::draggedRows(mime.get()), expected);
    EXPECT_TRUE(DataGrid::draggedRows(nullptr).empty());

    // The list survives a sort (it holds bookmarks, not row numbers).
    const QString code3 = f.ds->textAt(3, 0);
    f.ds->setSort(QStringLiteral("设备编码 DESC"));
    ASSERT_EQ(f.grid->selectedBookmarks().size(), 2u);
    // Row 3 has another number once the sort is reversed, so the bookmark is turned back into a
    // row before its code is compared with the one noted earlier.
    EXPECT_EQ(f.ds->textAt(f.ds->rowOfBookmark(f.grid->selectedBookmarks()[0]), 0), code3);

    // A plain click clears the list.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, cellCenter(*f.grid, 1, 0));
    EXPECT_TRUE(f.grid->selectedBookmarks().empty());
    EXPECT_EQ(f.ds->recNo(), 1);

    SelectAllRows(*f.grid, *f.ds);
    ASSERT_EQ(f.grid->selectedBookmarks().size(), 5u);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(f.grid->selectedBookmarks()[size_t(r)], f.ds->bookmarkAt(r));
    // Selecting all leaves the dataset at its end, not on the record that was current before.
    EXPECT_TRUE(f.ds->eof());
}

TEST(DataGrid, TitleClickSortsAndMarksTheTitle) {
    GridFixture f;
    f.owner->resize(640, 360);
    f.grid->resize(620, 340);
    f.owner->show();
    // The header needs its final size and layout before section positions are read, so the window
    // is shown and pending events are handled first.
    QApplication::processEvents();
    QHeaderView* h = f.grid->horizontalHeader();
    // Ten pixels into the section keeps the click off its edge, where a header takes the mouse for
    // resizing a column.
    const QPoint titleOfName(h->sectionViewportPosition(1) + 10, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, titleOfName);
    EXPECT_EQ(f.ds->sort(), QStringLiteral("设备名称 ASC"));
    // The arrow becomes part of the column's title text, so a title read after a sort differs from
    // the one that was set.
    EXPECT_EQ(f.grid->column(1).title, QStringLiteral("设备名称↑"));
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, titleOfName);
    EXPECT_EQ(f.ds->sort(), QStringLiteral("设备名称 DESC"));
    EXPECT_EQ(f.grid->column(1).title, QStringLiteral("设备名称↓"));
    f.grid->sortByColumnTitle(0);
    // A newly chosen column starts ascending, even though the previous one was descending. The
    // title need not match the field name: 编码 stands over 设备编码.
    EXPECT_EQ(f.grid->column(0).title, QStringLiteral("编码↑"));
    EXPECT_EQ(f.grid->column(1).title, QStringLiteral("设备名称")); // the mark moves
}

TEST(DataGrid, EditingGoesThroughTheDatasetAndPostsOnRowChange) {
    GridFixture f;
    ScriptedPrompter prompter;
    int beforePost = 0;
    // Returning true lets the post go on; the counter shows that leaving the row posts once, not
    // once per step.
    f.ds->beforePost = [&](Dataset&) {
        ++beforePost;
        return true;
    };
    f.grid->setColumnReadOnly(0, true);
    QAbstractItemModel* m = f.grid->model();
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);

    // Setting a cell makes its row the current record and opens an edit there; the value stays
    // pending until the row is left.
    EXPECT_TRUE(m->setData(m->index(1, 1), QStringLiteral("新电焊机")));
    EXPECT_EQ(f.ds->state(), Dataset::State::Edit);
    EXPECT_EQ(f.ds->recNo(), 1);
    // Moving to another row posts the edit.
    f.grid->setCurrentIndex(m->index(2, 1));
    EXPECT_EQ(f.ds->state(), Dataset::State::Browse);
    EXPECT_EQ(beforePost, 1);
    // Reads the table through the connection, not the dataset, to prove that the edit was really
    // written.
    EXPECT_EQ(
        f.db.conn().scalar(QStringLiteral("select 设备名称 from 设备资料表 where 设备编码='A02'")).toString(),
        QStringLiteral("新电焊机"));

    // A value that does not fit the column is refused with the engine's text; nothing changes.
    EXPECT_FALSE(m->setData(m->index(2, 2), QStringLiteral("abc")));
    EXPECT_EQ(prompter.messages().size(), 1u);

    // Esc cancels a pending edit.
    EXPECT_TRUE(m->setData(m->index(2, 3), QStringLiteral("9")));
    // The 9 was never posted, so cancelling brings back the row's earlier value, 1.
    QTest::keyClick(f.grid, Qt::Key_Escape);
    EXPECT_EQ(f.ds->state(), Dataset::State::Browse);
    EXPECT_EQ(f.ds->textAt(2, 3), QStringLiteral("1"));
}

TEST(DataGrid, EmptyTextClearsNumbersAndDatesButStaysTextInTextColumns) {
    GridFixture f;
    ScriptedPrompter prompter;
    QAbstractItemModel* m = f.grid->model();
    // All four edits fall in row 0, so no row change posts between them and value() below reads
    // that same record.
    EXPECT_TRUE(m->setData(m->index(0, 2), QString()));           // money
    EXPECT_TRUE(m->setData(m->index(0, 3), QStringLiteral(" "))); // integer, blank
    EXPECT_TRUE(m->setData(m->index(0, 4), QString()));           // date
    EXPECT_TRUE(m->setData(m->index(0, 1), QString()));           // text
    EXPECT_TRUE(f.ds->value(2).isNull());
    EXPECT_TRUE(f.ds->value(3).isNull());
    EXPECT_TRUE(f.ds->value(4).isNull());
    // The kind has to be checked as well, because an empty string compares equal to QString() and
    // the text check alone would not tell empty text from a null.
    EXPECT_EQ(f.ds->value(1).kind(), Value::Kind::Text);
    EXPECT_EQ(f.ds->value(1).toString(), QString());
    EXPECT_TRUE(prompter.messages().empty());
}

TEST(DataGrid, PaintingHookColoursRows) {
    GridFixture f;
    f.owner->resize(640, 360);
    f.grid->resize(620, 340);
    f.grid->show();
    // The hook runs per cell but decides by column 2 of the row, so the whole row is coloured. The
    // test samples column 1 to show that.
    f.grid->onDrawColumnCell = [](DataGrid& g, int row, int, CellStyle& st) {
        if (g.dataset()->valueAt(row, 2).isNull()) st.background = QColor(255, 0, 0);
    };
    // Puts the current record on row 0, away from the sampled rows 1 and 3, so current-row drawing
    // cannot affect the pixels compared.
    f.ds->moveTo(0);
    QApplication::processEvents();
    const QImage img = f.grid->viewport()->grab().toImage();
    const QRect nullRow = f.grid->visualRect(f.grid->model()->index(3, 1));
    const QRect plainRow = f.grid->visualRect(f.grid->model()->index(1, 1));
    // Samples near the cell's corner, where background is expected rather than text.
    EXPECT_EQ(img.pixelColor(nullRow.left() + 2, nullRow.top() + 2), QColor(255, 0, 0));
    EXPECT_NE(img.pixelColor(plainRow.left() + 2, plainRow.top() + 2), QColor(255, 0, 0));
}
