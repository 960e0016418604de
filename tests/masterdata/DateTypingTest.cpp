// Dates typed into the date boxes of the maintenance windows with real keys, on saved rows and on
// new rows, saved with a click on "保存" and read back from the file; and the warnings of one
// click on "保存", counted with a prompter that takes the focus as a message box does.
#include "EditPanelFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "gridtools/DateBox.h"

using namespace zeph;
using zeph::test::EditPanelFixture;
using zeph::test::Window;

namespace {

// A message box is a window of its own: while it is up, the box that had the focus has lost it.
class FocusTakingPrompter : public ScriptedPrompter {
public:
    bool prompt(MessageKind kind, const QString& caption, const QString& text) override {
        QWidget* had = QApplication::focusWidget();
        QLineEdit box;
        box.show();
        QApplication::setActiveWindow(&box);
        box.setFocus();
        QCoreApplication::processEvents();
        const bool ok = ScriptedPrompter::prompt(kind, caption, text);
        box.hide();
        if (had) {
            QApplication::setActiveWindow(had->window());
            had->setFocus();
        }
        QCoreApplication::processEvents();
        return ok;
    }
};

class DateTypingTest : public EditPanelFixture {
protected:
    DateBox* dateBox(TMaintenanceForm& f) { return f.findChild<DateBox*>(QStringLiteral("DateTimePicker1")); }
    // Tab from the focused box until the date box has the focus, as a user walks the panel.
    void tabTo(QWidget* target) {
        for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target);
    }
    int equipmentRows() { return count(QStringLiteral("select count(*) from 设备资料表")); }
};

TEST_F(DateTypingTest, TypedDatesAreStoredAndImpossibleOnesRefusedOnSavedAndNewRows) {
    const struct {
        const char* keys;
        const char* stored; // nullptr: refused, the text stays in the box
    } cases[] = {
        {"20261201", "2026-12-01"},     {"2026-12-01", "2026-12-01"},    {"2026/12/1", "2026-12-01"},
        {"2026.12.1", "2026-12-01"},    {"2026年12月1日", "2026-12-01"}, {"２０２４年３月５日", "2024-03-05"},
        {"2024年3月5日", "2024-03-05"}, {"2026-02-30", nullptr},         {"20261301", nullptr},
        {"2026-12", nullptr},
    };
    for (bool newRow : {false, true}) {
        for (const auto& c : cases) {
            const QString keys = QString::fromUtf8(c.keys);
            SCOPED_TRACE(
                (keys + (newRow ? QStringLiteral(" new row") : QStringLiteral(" saved row"))).toStdString());
            prompter.clear();
            db.conn().execute(QStringLiteral("delete from 设备资料表 where 设备编码='N-1'"));
            db.conn().execute(QStringLiteral("update 设备资料表 set 购置日期='2010-01-01' where 设备编码='E-1'"));
            auto f = openOnSavedRow(Window::Equipment);
            DateBox* box = dateBox(*f);
            const int rowsBefore = equipmentRows();
            if (newRow) {
                QTest::mouseClick(f->ToolButton12, Qt::LeftButton);
                test::typeKeys(QApplication::focusWidget(), QStringLiteral("N-1"));
                tabTo(box);
            } else {
                f->editFor(QStringLiteral("设备名称"))->setFocus();
                tabTo(box);
            }
            test::typeKeys(box, keys);
            EXPECT_TRUE(f->ToolButton4->isEnabled());
            // nothing typed lands in the next box
            QLineEdit* price = f->editFor(QStringLiteral("购置价格"));
            const QString priceBefore = price->text();
            QTest::keyClick(box, Qt::Key_Tab);
            EXPECT_EQ(price->text(), priceBefore);
            QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
            const QString key = newRow ? QStringLiteral("N-1") : QStringLiteral("E-1");
            const QString stored = storedOf(Window::Equipment, key, QStringLiteral("购置日期"));
            if (c.stored) {
                EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
                EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << stored.toStdString() << " box " << box->text().toStdString();
                EXPECT_EQ(box->date(), QDate::fromString(QString::fromUtf8(c.stored), Qt::ISODate));
                EXPECT_EQ(storedOf(Window::Equipment, key, QStringLiteral("购置价格")),
                          newRow ? QString() : QStringLiteral("100.5"));
            } else {
                const QString refusal = QStringLiteral("\"购置日期\"中的“%1”不是有效的日期！").arg(keys);
                // refused when the box is left (the focus stays) and again when saved
                EXPECT_EQ(prompter.texts(), QStringList({refusal, refusal}));
                EXPECT_TRUE(box->hasFocus());
                EXPECT_EQ(box->text(), keys);
                EXPECT_EQ(equipmentRows(), rowsBefore);
                EXPECT_EQ(stored, newRow ? QString() : QStringLiteral("2010-01-01"));
                EXPECT_EQ(f->ADOQuery1->state(), newRow ? Dataset::State::Insert : Dataset::State::Edit);
                QTest::mouseClick(f->ToolButton6, Qt::LeftButton);
            }
        }
    }
}

// An empty date passed through stays empty; Delete or Backspace empties a shown date.
TEST_F(DateTypingTest, EmptyStaysEmptyAndDeleteEmpties) {
    for (Window w : {Window::Equipment, Window::Staff}) {
        const QString column = dateColumn(w);
        auto f = openOnSavedRow(w);
        DateBox* box = dateBox(*f);
        // a new row: Tab through the empty box, then save
        QTest::mouseClick(f->ToolButton12, Qt::LeftButton);
        test::typeKeys(QApplication::focusWidget(), QStringLiteral("新-1"));
        tabTo(box);
        QTest::keyClick(box, Qt::Key_Tab);
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
        EXPECT_EQ(storedOf(w, QStringLiteral("新-1"), column), QString());
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2=:k").arg(table(w), keyColumn(w)),
                        {{QStringLiteral("k"), QStringLiteral("新-1")}}),
                  1);

        for (Qt::Key k : {Qt::Key_Delete, Qt::Key_Backspace}) {
            db.conn().execute(QStringLiteral("update %1 set %2='2001-02-03' where %3=:k")
                                  .arg(table(w), column, keyColumn(w)),
                              {{QStringLiteral("k"), savedKey(w)}});
            f = openOnSavedRow(w);
            box = dateBox(*f);
            box->setFocus();
            box->selectAll();
            QTest::keyClick(box, k);
            EXPECT_TRUE(box->text().trimmed().isEmpty()) << box->text().toStdString();
            QTest::keyClick(box, Qt::Key_Tab);
            QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
            EXPECT_EQ(stored(w, column), QString());
        }
    }
}

// One click on "保存" with a box holding what is no amount, or no date, shows its warning once,
// although the message box takes the focus from that box.
TEST_F(DateTypingTest, OneSaveClickWarnsOnce) {
    const struct {
        const char* column;
        const char* keys;
    } cases[] = {
        {"标准租价", "abc"},
        {"购置价格", "12abc"},
        {"设备价值", "12345678901234"},
        {"购置日期", "2026-02-30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto f = openOnSavedRow(Window::Equipment);
        const QString column = QString::fromUtf8(c.column);
        QWidget* box = f->editFor(column);
        if (!box) box = dateBox(*f);
        box->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(box)) line->selectAll();
        test::typeKeys(box, QString::fromUtf8(c.keys));
        FocusTakingPrompter once;
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_EQ(once.texts().size(), 1) << once.texts().join(u'|').toStdString();
        EXPECT_TRUE(once.last().contains(column)) << once.last().toStdString();
        EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
        QTest::mouseClick(f->ToolButton6, Qt::LeftButton);
    }
}

// A window destroyed while shown, with a box holding text it would refuse on leaving: no check
// of the box runs once the window is gone (the sanitizer build reports any that does).
TEST_F(DateTypingTest, NoBoxCheckOutlivesItsWindow) {
    for (const char* column : {"标准租价", "购置日期"}) {
        SCOPED_TRACE(column);
        auto f = openOnSavedRow(Window::Equipment);
        QWidget* box = f->editFor(QString::fromUtf8(column));
        if (!box) box = dateBox(*f);
        box->setFocus();
        test::typeKeys(box, QStringLiteral("x9"));
        prompter.clear();
        f.reset();
        QCoreApplication::processEvents();
        EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
    }
}

} // namespace
