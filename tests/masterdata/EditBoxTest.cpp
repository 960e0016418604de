// The edit panels of the three maintenance windows driven as a user drives them: keys typed into
// the boxes of a saved row, list choices by key, calendar days clicked, then "保存" clicked and
// the row read back from the file.
#include "EditPanelFixture.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace zeph;
using zeph::test::EditPanelFixture;
using zeph::test::Window;

namespace {

class EditBoxTest : public EditPanelFixture {
protected:
    // Opens the calendar drop-down of a date box with a click on its arrow.
    QCalendarWidget* openCalendar(QDateEdit* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
        QCalendarWidget* cal = box->calendarWidget();
        return cal && cal->window()->isVisible() ? cal : nullptr;
    }
    // Clicks day 15 of the month the calendar shows (15 is never a day of a neighbouring month
    // in the grid).
    void clickDay15(QCalendarWidget* cal) {
        auto* view = cal->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                if (m->data(i).toString() == QStringLiteral("15")) {
                    const QPoint at = view->visualRect(i).center();
                    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
                    return;
                }
            }
        FAIL() << "no day 15 shown";
    }
};

// The first change to a saved row is the one stored, for every kind of box of the three windows.
TEST_F(EditBoxTest, FirstChangeToASavedRowIsStoredAsTyped) {
    enum Act { SelectAndType, Type, Down };
    const struct {
        Window window;
        const char* column;
        Act act;
        const char* keys;
        const char* stored; // read back as text
    } cases[] = {
        {Window::Equipment, "标准租价", SelectAndType, "150", "150"},
        {Window::Equipment, "规格型号", Type, "50kW", "50kW"},
        {Window::Equipment, "设备名称", SelectAndType, "发电机", "发电机"},
        {Window::Equipment, "计量单位", Down, "", "个"}, // holds 套
        {Window::Equipment, "计量单位", SelectAndType, "箱", "箱"},
        {Window::Equipment, "购置价格", SelectAndType, "88.25", "88.25"},
        {Window::Units, "单位全称", SelectAndType, "华东建设集团", "华东建设集团"},
        {Window::Units, "单位类型", Down, "", "内部仓库"},
        {Window::Units, "租金计算", Down, "", "不含停租日"}, // holds 含停租日
        {Window::Units, "电话", Type, "021", "021"},
        {Window::Staff, "姓名", SelectAndType, "李四光", "李四光"},
        {Window::Staff, "性别", Down, "", "女"},
        {Window::Staff, "住址", Type, "上海", "上海"},
    };
    for (const auto& c : cases) {
        const QString column = QString::fromUtf8(c.column);
        SCOPED_TRACE(column.toStdString());
        auto f = openOnSavedRow(c.window);
        QWidget* box = f->editFor(column);
        if (!box) box = f->comboFor(column);
        ASSERT_NE(box, nullptr);
        box->setFocus();
        if (c.act == SelectAndType) QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (c.act == Down)
            QTest::keyClick(box, Qt::Key_Down);
        else
            test::typeKeys(box, QString::fromUtf8(c.keys));
        // the box shows what the user did, and the row is in edit mode
        if (QComboBox* combo = f->comboFor(column))
            EXPECT_EQ(combo->currentText(), QString::fromUtf8(c.stored));
        else
            EXPECT_EQ(f->editFor(column)->text(), QString::fromUtf8(c.stored));
        EXPECT_TRUE(f->ToolButton4->isEnabled());
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
        EXPECT_EQ(stored(c.window, column), QString::fromUtf8(c.stored));
        prompter.clear();
    }
}

// A date changed by a calendar click, by keys or by the wheel is written to the row; closing the
// drop-down without a day writes the date shown.
TEST_F(EditBoxTest, DatesChangedByAnyMeansAreWritten) {
    enum Act { ClickDay15, CloseWithoutDay, KeyUp, Wheel };
    const struct {
        Window window;
        Act act;
        QDate expected; // invalid: whatever the box shows afterwards, as long as it changed
    } cases[] = {
        {Window::Equipment, ClickDay15, QDate(2010, 1, 15)},
        {Window::Staff, ClickDay15, QDate(1980, 5, 15)},
        {Window::Equipment, CloseWithoutDay, QDate(2010, 1, 1)},
        {Window::Staff, CloseWithoutDay, QDate(1980, 5, 5)},
        {Window::Equipment, KeyUp, QDate()},
        {Window::Staff, KeyUp, QDate()},
        {Window::Equipment, Wheel, QDate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.act));
        const QString column = dateColumn(c.window);
        db.conn().execute(QStringLiteral("update 设备资料表 set 购置日期='2010-01-01' where 设备编码='E-1'"));
        db.conn().execute(
            QStringLiteral("update 人员资料表 set 出生年月='1980-05-05' where 人员名称='老李'"));
        auto f = openOnSavedRow(c.window);
        auto* box = f->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"));
        ASSERT_NE(box, nullptr);
        const QDate before = box->date();
        box->setFocus();
        switch (c.act) {
        case ClickDay15: {
            QCalendarWidget* cal = openCalendar(box);
            ASSERT_NE(cal, nullptr);
            clickDay15(cal);
            break;
        }
        case CloseWithoutDay: {
            QCalendarWidget* cal = openCalendar(box);
            ASSERT_NE(cal, nullptr);
            cal->window()->close(); // a click outside it or Esc
            break;
        }
        case KeyUp:
            QTest::keyClick(box, Qt::Key_Up);
            break;
        case Wheel: {
            const QPointF at(box->width() / 4.0, box->height() / 2.0);
            QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
            break;
        }
        }
        const QDate expected = c.expected.isValid() ? c.expected : box->date();
        if (!c.expected.isValid()) {
            EXPECT_NE(expected, before);
        }
        EXPECT_EQ(box->date(), expected);
        ASSERT_TRUE(f->ToolButton4->isEnabled());
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_EQ(stored(c.window, column), expected.toString(QStringLiteral("yyyy-MM-dd")));
    }
}

// A row without a date shows an empty box, never the date of the row before; a day picked from
// there is written.
TEST_F(EditBoxTest, AnEmptyDateShowsEmptyAndCanBePicked) {
    for (Window w : {Window::Equipment, Window::Staff}) {
        const QString column = dateColumn(w);
        db.conn().execute(
            QStringLiteral("update %1 set %2=null where %3=:k").arg(table(w), column, keyColumn(w)),
            {{QStringLiteral("k"), otherKey(w)}});
        auto f = openOnSavedRow(w);
        auto* box = f->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"));
        ASSERT_TRUE(box->text().contains(QStringLiteral("年"))); // the saved row's date
        ASSERT_TRUE(f->ADOQuery1->locate(keyColumn(w), otherKey(w)));
        EXPECT_TRUE(box->text().trimmed().isEmpty()) << box->text().toStdString();
        // a new row has no date either
        QTest::mouseClick(f->ToolButton12, Qt::LeftButton);
        EXPECT_TRUE(box->text().trimmed().isEmpty()) << box->text().toStdString();
        QTest::mouseClick(f->ToolButton6, Qt::LeftButton);

        ASSERT_TRUE(f->ADOQuery1->locate(keyColumn(w), otherKey(w)));
        QCalendarWidget* cal = openCalendar(box);
        ASSERT_NE(cal, nullptr);
        const QDate today = QDate::currentDate();
        EXPECT_EQ(cal->monthShown(), today.month());
        EXPECT_EQ(cal->yearShown(), today.year());
        clickDay15(cal);
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_EQ(storedOf(w, otherKey(w), column),
                  QDate(today.year(), today.month(), 15).toString(QStringLiteral("yyyy-MM-dd")));
    }
}

// One Tab leaves a date box, forwards and backwards, as it leaves every other box.
TEST_F(EditBoxTest, OneTabLeavesADateBox) {
    for (Window w : {Window::Equipment, Window::Staff}) {
        auto f = openOnSavedRow(w);
        auto* box = f->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"));
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        box->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(box->hasFocus());
    }
}

// Amounts: full-width digits are read as typed; text that is no amount and amounts beyond the
// column are refused with a message when the box is left and when the row is saved, never in
// the middle of typing, and the box keeps the text for correction.
TEST_F(EditBoxTest, MoneyBoxesReadFullWidthDigitsAndRefuseWhatIsNoAmount) {
    const struct {
        const char* keys;
        const char* stored;  // nullptr: refused
        const char* message; // part of the refusal
    } cases[] = {
        {"１２３", "123", nullptr},
        {"１２３．５", "123.5", nullptr},
        {"１，２３４．５６", "1234.56", nullptr},
        {"－８", "-8", nullptr},
        {"\u0663\u0664", nullptr, "不是有效的金额"}, // Arabic-Indic digits
        {"2000元", nullptr, "不是有效的金额"},
        {"1.2.3", nullptr, "不是有效的金额"},
        {"123456789012", nullptr, "100,000,000,000.00"},
        {"100000000000", "100000000000", nullptr},
    };
    const char* columns[] = {"标准租价", "购置价格", "设备价值"};
    for (const char* col : columns) {
        const QString column = QString::fromUtf8(col);
        for (const auto& c : cases) {
            const QString keys = QString::fromUtf8(c.keys);
            SCOPED_TRACE((column + QLatin1Char(' ') + keys).toStdString());
            auto f = openOnSavedRow(Window::Equipment);
            const QString before = stored(Window::Equipment, column);
            QLineEdit* box = f->editFor(column);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            test::typeKeys(box, keys);
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
            EXPECT_EQ(box->text(), keys);
            QTest::keyClick(box, Qt::Key_Tab); // leaves the box
            if (c.stored) {
                EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
                QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
                EXPECT_EQ(stored(Window::Equipment, column), QString::fromUtf8(c.stored));
                continue;
            }
            ASSERT_EQ(prompter.texts().size(), 1);
            EXPECT_TRUE(prompter.last().contains(QString::fromUtf8(c.message)))
                << prompter.last().toStdString();
            EXPECT_TRUE(prompter.last().contains(column));
            EXPECT_EQ(box->text(), keys);
            QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
            EXPECT_EQ(prompter.texts().size(), 2);
            EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
            EXPECT_EQ(box->text(), keys);
            EXPECT_EQ(stored(Window::Equipment, column), before);
            prompter.clear();
            // corrected, it saves
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            test::typeKeys(box, QStringLiteral("77"));
            QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
            EXPECT_EQ(stored(Window::Equipment, column), QStringLiteral("77"));
        }
    }
}

} // namespace
