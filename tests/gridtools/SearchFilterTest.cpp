/*
 * Checks how typed search values become filter conditions, and what those conditions do to a
 * dataset's rows. BuildCondition is tested on its own with tables of inputs. SearchSession is
 * tested on real datasets, where each add() joins or replaces conditions, refilters the rows and
 * returns an error or a status text. TLocateFindForm drives the same rules through its widgets,
 * opened and closed by ToggleSearchWindow. A session changes the filter of the dataset it is
 * given, so tests that reuse one dataset call clear() between conditions.
 */
#include "gridtools/SearchFilter.h"
#include "GridFixture.h"
#include "gridtools/LocateFindForm.h"
#include "support/WindowReading.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::test;

// Runs a table through BuildCondition: each row gives a column type, a comparison and a typed
// value, and expects either an error text or the filter, not both. Text doubles its quotes, and
// Contains escapes a typed % or backslash, adding the escape clause when it does. Integer, money
// and date values are checked for form first, and Contains is refused for integers and amounts
// even when the number itself is valid.
TEST(SearchFilter, ConditionsAreValidatedByColumnType) {
    struct Case {
        FieldType type;
        Comparison cmp;
        const char* value;
        // An empty string means the value is accepted, which is what lets the loop choose between
        // checking the message and checking the filter.
        const char* error;  // empty when valid
        const char* filter; // when valid
    } cases[] = {
        {FieldType::Text, Comparison::Equal, "O'Neil", "", "f like 'O''Neil'"},
        {FieldType::Text, Comparison::Contains, "泵", "", "f like '%泵%'"},
        {FieldType::Text, Comparison::Equal, "50%", "", "f = '50%'"}, // whole value, not a wildcard
        {FieldType::Text, Comparison::Contains, "50%", "", "f like '%50\\%%' escape '\\'"},
        {FieldType::Text, Comparison::Contains, "c:\\d", "", "f like '%c:\\\\d%' escape '\\'"},
        {FieldType::Text, Comparison::Equal, "a_b", "", "f like 'a_b'"},
        {FieldType::Text, Comparison::NotEqual, "x", "", "f <> 'x'"},
        {FieldType::Text, Comparison::GreaterEqual, "B", "", "f >= 'B'"},
        {FieldType::Text, Comparison::Equal, "值", "请选择条件选择项！", ""},
        {FieldType::Text, Comparison::None, "x", "请选择条件选择项！", ""},
        {FieldType::Long, Comparison::Greater, "12", "", "f > '12'"},
        {FieldType::Short, Comparison::Equal, "1.5", "表达式非法:需要整型数据！", ""},
        {FieldType::Counter, Comparison::Contains, "3", "表达式非法:整型数据无法实现包含查询！", ""},
        {FieldType::Money, Comparison::LessEqual, "100.10", "", "f <= '100.10'"},
        {FieldType::Money, Comparison::Greater, " 12.34567 ", "", "f > '12.34567'"}, // as typed
        {FieldType::Money, Comparison::Contains, "100", "表达式非法:数值型数据无法实现包含查询！", ""},
        {FieldType::Float, Comparison::Equal, "abc", "表达式非法:需要数值型数据！", ""},
        {FieldType::Date, Comparison::Equal, "2012-05-17 08:00", "", "f = '2012-05-17'"},
        {FieldType::Date, Comparison::Less, "2012-13-01", "表达式非法:需要日期型数据！", ""},
        {FieldType::Date, Comparison::Less, "17/05/2012", "表达式非法:需要日期型数据！", ""},
    };
    // The filter is compared just for accepted conditions, so a row that expects an error can
    // leave its filter column empty.
    for (const auto& c : cases) {
        // The field name and the title differ on purpose: "f" must appear in the filter, while the
        // title belongs to the readable description and must not leak into the expression.
        const Condition r = BuildCondition(QStringLiteral("f"), QStringLiteral("列"), c.type, c.cmp,
                                           QString::fromUtf8(c.value));
        EXPECT_EQ(r.error, QString::fromUtf8(c.error)) << c.value;
        if (r.error.isEmpty()) {
            EXPECT_EQ(r.filter, QString::fromUtf8(c.filter)) << c.value;
        }
    }
    // The normalised value is reported back along with the filter: the time is cut from
    // "2012-05-17 08:00", and the description uses the column title, the comparison in words and
    // the cut date. The trailing space is part of the expected text.
    const Condition d = BuildCondition(QStringLiteral("f"), QStringLiteral("起租日期"), FieldType::Date,
                                       Comparison::GreaterEqual, QStringLiteral("2012-05-17 08:00"));
    EXPECT_EQ(d.value, QStringLiteral("2012-05-17"));
    EXPECT_EQ(d.description, QStringLiteral("起租日期 大于等于 2012-05-17 "));
    // A name that contains a space needs brackets to stay one identifier in the expression; a
    // Chinese name without spaces goes in bare.
    EXPECT_EQ(FilterFieldName(QStringLiteral("设备编码")), QStringLiteral("设备编码"));
    EXPECT_EQ(FilterFieldName(QStringLiteral("a b")), QStringLiteral("[a b]"));
}

// Follows one session through a chain of add() calls, so each expected count depends on the
// conditions left by the calls before it. JoinMode::None starts afresh, while Or and And extend
// the list.
TEST(SearchFilter, ConditionsFilterJoinAndReplace) {
    GridFixture f;
    SearchSession s(*f.ds);
    // The apostrophe in the typed value has to survive quoting for the row to be found. With one
    // match left, the dataset's current row is B01.
    auto out = s.add(QStringLiteral("设备名称"), QStringLiteral("设备名称"), FieldType::Text,
                     Comparison::Equal, QStringLiteral("o'neil 钻机"), JoinMode::None);
    EXPECT_TRUE(out.error.isEmpty());
    EXPECT_EQ(out.status, QStringLiteral("1条记录"));
    EXPECT_EQ(f.ds->asString(QStringLiteral("设备编码")), QStringLiteral("B01"));

    // A second condition without a join replaces the first.
    out = s.add(QStringLiteral("设备编码"), QStringLiteral("编码"), FieldType::Text, Comparison::Contains,
                QStringLiteral("A"), JoinMode::None);
    EXPECT_EQ(s.conditions(), QStringList{QStringLiteral("设备编码 like '%A%'")});
    EXPECT_EQ(out.status, QStringLiteral("2条记录"));

    // The two A rows stay and B01 joins them through its price of 1234.57, which makes three.
    out = s.add(QStringLiteral("标准租价"), QStringLiteral("标准租价"), FieldType::Money, Comparison::Greater,
                QStringLiteral("1000"), JoinMode::Or);
    EXPECT_EQ(out.status, QStringLiteral("3条记录"));
    // The new condition binds to the price, not to the whole list: code contains A, or (price over
    // 1000 and at least 3 days). B01 has one day and drops out, so three rows become two.
    out = s.add(QStringLiteral("本期天数"), QStringLiteral("天数"), FieldType::Long, Comparison::GreaterEqual,
                QStringLiteral("3"), JoinMode::And);
    EXPECT_EQ(s.descriptionText(),
              QStringLiteral("编码 包含 A \n 或者 标准租价 大于 1000 \n 并且 天数 大于等于 3 "));
    // The engine reads And before Or, as the original did: A01, A02 (contains A) or B01 (1234.57, 1 day).
    EXPECT_EQ(out.status, QStringLiteral("2条记录"));

    // Replaces all three joined conditions at once. The value handed back is the date without its
    // time, ready to be shown in place of what was typed.
    out = s.add(QStringLiteral("起租日期"), QStringLiteral("起租日期"), FieldType::Date, Comparison::Equal,
                QStringLiteral("2012-05-18 10:00"), JoinMode::None);
    EXPECT_EQ(out.value, QStringLiteral("2012-05-18"));
    EXPECT_EQ(out.status, QStringLiteral("1条记录"));

    // A condition that matches nothing is still a valid one: it stays in force and yields a status
    // text instead of an error.
    out = s.add(QStringLiteral("设备名称"), QStringLiteral("设备名称"), FieldType::Text, Comparison::Equal,
                QStringLiteral("没有这个"), JoinMode::None);
    EXPECT_EQ(out.status, QStringLiteral("没有查询到相关数据！"));
    // The history runs from oldest to newest and holds normalised values, so the date appears
    // without 10:00. The value that found no row is absent from it.
    EXPECT_EQ(s.history(),
              (QStringList{QStringLiteral("o'neil 钻机"), QStringLiteral("A"), QStringLiteral("1000"),
                           QStringLiteral("3"), QStringLiteral("2012-05-18")}));

    // A column the dataset lacks makes the engine refuse: the condition is taken back.
    out = s.add(QStringLiteral("没有的列"), QStringLiteral("x"), FieldType::Text, Comparison::Equal,
                QStringLiteral("1"), JoinMode::And);
    EXPECT_EQ(out.error, QStringLiteral("表达式逻辑错误！"));
    // The one condition left is the name search that found nothing, so the refused add() did not
    // disturb what was there before it.
    EXPECT_EQ(s.conditions().size(), 1);

    // Clearing gives the full count as its status and also empties the dataset's own filter text,
    // not just the session's list.
    EXPECT_EQ(s.clear(), QStringLiteral("5条记录"));
    EXPECT_TRUE(f.ds->filter().isEmpty());
}

// With the switch off, a condition is remembered but hides no rows, and the step functions move
// the cursor between the rows that satisfy it. They return an empty string on success and a
// message when there is nowhere to go. Two of the five rows match here, A01 and B02.
TEST(SearchFilter, SteppingWithTheFilterOffMovesWithoutHidingRows) {
    GridFixture f;
    SearchSession s(*f.ds);
    s.setFilterSwitch(false);
    s.add(QStringLiteral("设备名称"), QStringLiteral("设备名称"), FieldType::Text, Comparison::Contains,
          QStringLiteral("泵"), JoinMode::None);
    EXPECT_EQ(f.ds->rowCount(), 5);
    EXPECT_EQ(s.stepFirst(), QString());
    EXPECT_EQ(f.ds->asString(QStringLiteral("设备编码")), QStringLiteral("A01"));
    EXPECT_EQ(s.stepNext(), QString());
    EXPECT_EQ(f.ds->asString(QStringLiteral("设备编码")), QStringLiteral("B02"));
    // A failed step leaves the cursor where it was: the stepPrior() that follows reaches A01,
    // whereas from beyond the last match it would have found B02 again.
    EXPECT_EQ(s.stepNext(), QStringLiteral("后面没有符合条件的数据！"));
    EXPECT_EQ(s.stepPrior(), QString());
    EXPECT_EQ(f.ds->asString(QStringLiteral("设备编码")), QStringLiteral("A01"));
    EXPECT_EQ(s.stepPrior(), QStringLiteral("前面没有符合条件的数据！"));
    EXPECT_EQ(s.stepLast(), QString());
    EXPECT_EQ(f.ds->asString(QStringLiteral("设备编码")), QStringLiteral("B02"));
    // Going to the last row and then one further puts the dataset past its end, a state that gets
    // its own message instead of "no further match".
    f.ds->last();
    f.ds->next();
    EXPECT_EQ(s.stepNext(), QStringLiteral("已经到结尾！"));

    // Turning the switch on applies the condition stored while it was off, so the two matching
    // rows are counted without another add().
    const auto on = s.setFilterSwitch(true);
    EXPECT_EQ(on.status, QStringLiteral("2条记录"));
    s.add(QStringLiteral("设备编码"), QStringLiteral("编码"), FieldType::Text, Comparison::Equal,
          QStringLiteral("ZZZ"), JoinMode::None);
    // When no row matches at all, both ends give the same "nothing found" text, not the "none
    // before" or "none after" messages of a step.
    EXPECT_EQ(s.stepFirst(), QStringLiteral("没有查询到相关数据！"));
    EXPECT_EQ(s.stepLast(), QStringLiteral("没有查询到相关数据！"));
}

// A list long enough to be read as a window is counted in the database for the status: its
// rows are not read for it, and the search window shows the count once the rows are shown.
TEST(SearchFilter, ALongListIsCountedNotReadForTheStatus) {
    // The fixture opens its dataset under the usual limits, so the limits are lowered first and
    // the dataset is then closed and reopened. With a threshold of 3, its five rows are enough to
    // be read as a window, which the assertion confirms before anything depends on it.
    GridFixture f;
    ScriptedPrompter prompter;
    WindowThreshold three(3);
    const int firstRows = Dataset::windowFirstRows();
    Dataset::setWindowFirstRows(2);
    // The first-rows setting is static and shared by all datasets. The guard puts it back even
    // when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { Dataset::setWindowFirstRows(firstRows); });
    f.ds->close();
    f.ds->open();
    ASSERT_TRUE(f.ds->windowed());

    SearchSession s(*f.ds);
    auto out = s.add(QStringLiteral("设备编码"), QStringLiteral("编码"), FieldType::Text,
                     Comparison::Contains, QStringLiteral("A"), JoinMode::None);
    // countLater tells the caller that the empty status is not a result yet: the count has to be
    // fetched with rowCountText(). That call yields 2 while allRowsRead() stays false, so the
    // number did not come from reading the rows.
    EXPECT_TRUE(out.countLater);
    EXPECT_TRUE(out.status.isEmpty());
    EXPECT_EQ(s.rowCountText(), QStringLiteral("2条记录"));
    EXPECT_FALSE(f.ds->allRowsRead());
    EXPECT_EQ(s.clear(), QStringLiteral("5条记录"));
    EXPECT_FALSE(f.ds->allRowsRead());

    // The search window: the count follows as soon as the events run.
    QToolButton toggle;
    // ToggleSearchWindow wants a checkable button; with a plain one it shows a message.
    toggle.setCheckable(true);
    ToggleSearchWindow(true, *f.grid, f.owner.get(), &toggle);
    auto* form = f.owner->findChild<TLocateFindForm*>();
    ASSERT_NE(form, nullptr);
    QListWidget* columns = form->columnList();
    // Item views take mouse events on their viewport, and visualItemRect() gives coordinates
    // relative to it, so the click goes there and not to the list widget itself.
    QTest::mouseClick(columns->viewport(), Qt::LeftButton, {},
                      columns->visualItemRect(columns->item(0)).center()); // 设备编码
    // The button is found by its visible caption. If no caption matched, nothing would be clicked
    // and the following assertion would stop the test.
    for (QRadioButton* rb : form->findChildren<QRadioButton*>())
        if (rb->text() == QStringLiteral("包含")) QTest::mouseClick(rb, Qt::LeftButton);
    ASSERT_EQ(form->comparison(), Comparison::Contains);
    QLineEdit* box = form->valueBox()->lineEdit();
    box->setFocus();
    // Selects the text already in the box, so that the typed "B" replaces it instead of being
    // added to it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("B"));
    QPushButton* ok = nullptr;
    for (QPushButton* b : form->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("确定(&O)")) ok = b;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(form->statusText().isEmpty()); // counted once the rows are shown
    // The count is posted for after the rows are shown, so the status stays empty until the event
    // queue has run once.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->statusText(), QStringLiteral("2条记录"));
    EXPECT_EQ(f.ds->rowCount(), 2);
    ToggleSearchWindow(false, *f.grid, f.owner.get(), &toggle);
}

// Candidates come from the whole table whatever the dataset's filter, and asking for them must
// leave its sort, filter and position alone. All 60 units U00 to U59 occur, since rows k and k +
// 60 share a unit and are never both null: 60 is not a multiple of 7. The list of 60 is then cut
// to 51.
TEST(SearchFilter, CandidatesAreSortedDistinctAndAtMost51) {
    TestDb db;
    {
        // The transaction is committed and closed within this block, before the dataset opens, and
        // it spares a commit for each of the 120 inserts.
        Connection::Transaction tx(db.conn());
        for (int i = 0; i < 120; ++i)
            db.conn().execute(
                QStringLiteral("insert into 设备资料表 (设备编码,计量单位) values (:c,:u)"),
                {{QStringLiteral("c"), QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0'))},
                 {QStringLiteral("u"),
                  i % 7 == 0 ? Value() : Value(QStringLiteral("U%1").arg(i % 60, 2, 10, QLatin1Char('0')))}});
        tx.commit();
    }
    Dataset ds(db.conn());
    ds.setSql(QStringLiteral("select 设备编码, 计量单位 from 设备资料表"));
    ds.open();
    // Gives the dataset a sort, a filter and a position of its own, so that any change made by
    // candidates() would show in the checks below.
    ds.setSort(QStringLiteral("设备编码 DESC"));
    ds.setFilter(QStringLiteral("设备编码 like 'E1%'"));
    ds.setFiltered(true);
    ds.moveTo(3);
    const auto here = ds.bookmark();
    SearchSession s(ds);
    const auto list = s.candidates(QStringLiteral("计量单位"));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 51);
    // U00 belongs to E060 alone, as E000 has a null unit. The filter lets through just E100 to
    // E119, so finding U00 shows that the filter was not applied to the list.
    EXPECT_EQ(list->front(), QStringLiteral("U00")); // nulls skipped, whole table, sorted
    EXPECT_EQ(list->back(), QStringLiteral("U50"));
    EXPECT_EQ(ds.sort(), QStringLiteral("设备编码 DESC"));
    EXPECT_EQ(ds.filter(), QStringLiteral("设备编码 like 'E1%'"));
    EXPECT_EQ(ds.rowCount(), 20);
    EXPECT_EQ(ds.bookmark(), here);
    // An empty optional means "leave the list as it is", which differs from an empty list.
    EXPECT_FALSE(s.candidates(QStringLiteral("计量单位")).has_value()); // same column: list kept
    EXPECT_FALSE(s.candidates(QString()).has_value());
}

// Walks one window through refused input, a first condition, a joined one, the filter switch, the
// candidate list and closing. The steps build on each other: the second condition counts on the
// date condition still being in force.
TEST(LocateFindForm, WindowBuildsConditionsAndTogglesWithItsButton) {
    GridFixture f;
    ScriptedPrompter prompter;
    QToolButton plain;
    ToggleSearchWindow(true, *f.grid, f.owner.get(), &plain);
    EXPECT_EQ(prompter.last(), QStringLiteral("请设置查询按钮的Style为tbsCheck！"));

    QToolButton toggle;
    toggle.setCheckable(true);
    ToggleSearchWindow(true, *f.grid, f.owner.get(), &toggle);
    EXPECT_TRUE(toggle.isChecked());
    auto* form = f.owner->findChild<TLocateFindForm*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("查询筛选"));
    EXPECT_EQ(form->columnList()->count(), 5);
    EXPECT_EQ(form->columnList()->currentRow(), 0);
    EXPECT_EQ(form->comparison(), Comparison::Equal);
    EXPECT_EQ(form->valueBox()->currentText(), QStringLiteral("值"));

    // Pressing OK with the placeholder still in the value box must prompt the user instead of
    // searching for that character.
    prompter.clear();
    form->BtnOkClick();
    EXPECT_EQ(prompter.last(), QStringLiteral("请选择条件选择项！"));

    form->columnList()->setCurrentRow(2); // 标准租价
    form->setComparison(Comparison::Contains);
    form->valueBox()->setEditText(QStringLiteral("100"));
    form->BtnOkClick();
    EXPECT_EQ(prompter.last(), QStringLiteral("表达式非法:数值型数据无法实现包含查询！"));

    form->columnList()->setCurrentRow(4); // 起租日期
    form->setComparison(Comparison::Greater);
    form->valueBox()->setEditText(QStringLiteral("2012-05-17 08:00"));
    form->BtnOkClick();
    EXPECT_EQ(form->valueBox()->currentText(), QStringLiteral("2012-05-17"));
    EXPECT_EQ(form->statusText(), QStringLiteral("2条记录"));
    EXPECT_EQ(form->descriptionBox()->toPlainText(), QStringLiteral("起租日期 大于 2012-05-17 "));
    EXPECT_EQ(form->expressionBox()->toPlainText(), QStringLiteral("起租日期 > '2012-05-17'"));
    // One entry, although three values have been submitted: the two refused ones did not enter the
    // history.
    EXPECT_EQ(form->valueBox()->count(), 1);

    form->orButton()->setChecked(true);
    form->andButton()->setChecked(true); // releases "或者"
    EXPECT_FALSE(form->orButton()->isChecked());
    // Joined by And to the date condition, the code B01 narrows two rows to one. The And button is
    // released afterwards, so a join has to be chosen anew for each condition.
    form->columnList()->setCurrentRow(0);
    form->setComparison(Comparison::Equal);
    form->valueBox()->setEditText(QStringLiteral("B01"));
    form->BtnOkClick();
    EXPECT_EQ(form->statusText(), QStringLiteral("1条记录"));
    EXPECT_FALSE(form->andButton()->isChecked());

    // A double click swaps the readable description for the expression. isVisibleTo(form) asks
    // about the widget's own state, whether or not the form is on screen.
    form->MemoDblClick();
    EXPECT_TRUE(form->expressionBox()->isVisibleTo(form));
    EXPECT_FALSE(form->descriptionBox()->isVisibleTo(form));

    form->filterAction()->setChecked(false);
    EXPECT_EQ(form->statusText(), QStringLiteral("5条记录"));
    form->TbClearClick();
    EXPECT_TRUE(form->descriptionBox()->toPlainText().isEmpty());

    // Opening the drop list fills it with the values of the selected column, and a double click on
    // an entry copies its text to the value box.
    form->columnList()->setCurrentRow(1);
    form->BtnDropClick();
    EXPECT_EQ(form->candidateList()->count(), 5);
    form->candidateList()->setCurrentRow(2);
    form->ListBoxValueDblClick();
    EXPECT_EQ(form->valueBox()->currentText(), form->candidateList()->item(2)->text());

    ToggleSearchWindow(false, *f.grid, f.owner.get(), &toggle);
    EXPECT_FALSE(toggle.isChecked());
    QApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests, so deferred deletions are sent
    // explicitly. Without this the closed form could still be found as a child of the owner.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.owner->findChild<TLocateFindForm*>(), nullptr);
    // The filter stays on the dataset after the window closes.
    EXPECT_FALSE(f.ds->filtered());
}

namespace {
// Rows of a dataset's visible rows, by code.
QStringList visibleCodes(Dataset& ds) {
    QStringList codes;
    const int fi = ds.fieldIndex(QStringLiteral("设备编码"));
    for (int r = 0; r < ds.rowCount(); ++r)
        codes << ds.textAt(r, fi);
    return codes;
}
// Lowers ASCII letters byte by byte. Bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z'
// whether char is signed or not, so Chinese text passes through unchanged.
QByteArray folded(const QString& s) {
    QByteArray b = s.toUtf8();
    for (char& c : b)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return b;
}
} // namespace

// Tries 29 typed values under seven comparisons against 19 stored names and compares the visible
// rows with a plain C++ calculation of the same answer. This catches both expressions the engine
// rejects and characters that act as wildcards or end the string.
TEST(SearchFilter, EveryTypableCharacterMakesAValidConditionOfEveryKind) {
    TestDb db;
    const QStringList names = {
        QStringLiteral("含税10%"),
        QStringLiteral("10%"),
        QStringLiteral("100%"),
        QStringLiteral("a_b"),
        QStringLiteral("axb"),
        QStringLiteral("O'Neil"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("a*b"),
        QStringLiteral("[x]"),
        QStringLiteral("(1)"),
        QStringLiteral("c:\\dir"),
        QStringLiteral("\\%"),
        QStringLiteral("%%"),
        QStringLiteral("--"),
        QStringLiteral("plain"),
        QStringLiteral("Plain"),
        QStringLiteral("a\"b'c%d_e*f[g]h(i)j\\k"),
        QStringLiteral(" lead"),
        QStringLiteral("10"),
    };
    // The code carries the index in the list, so names[i] is row E00 to E18 and the ordered query
    // returns rows in list order. Names are bound as parameters and thus stored exactly as
    // written.
    for (int i = 0; i < names.size(); ++i)
        db.conn().execute(
            QStringLiteral("insert into 设备资料表 (设备编码,设备名称,标准租价,本期天数,起租日期) "
                           "values (:c,:n,1,1,'2012-05-17')"),
            {{QStringLiteral("c"), QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0'))},
             {QStringLiteral("n"), names[i]}});
    Dataset ds(db.conn());
    ds.setSql(QStringLiteral(
        "select 设备编码, 设备名称, 标准租价, 本期天数, 起租日期 from 设备资料表 order by 设备编码"));
    ds.open();
    const QStringList typed = {
        QStringLiteral("%"),
        QStringLiteral("10%"),
        QStringLiteral("含税10%"),
        QStringLiteral("_"),
        QStringLiteral("a_b"),
        QStringLiteral("'"),
        QStringLiteral("O'Neil"),
        QStringLiteral("\""),
        QStringLiteral("say \"hi\""),
        QStringLiteral("*"),
        QStringLiteral("["),
        QStringLiteral("[x]"),
        QStringLiteral("]"),
        QStringLiteral("("),
        QStringLiteral(")"),
        QStringLiteral("(1)"),
        QStringLiteral("\\"),
        QStringLiteral("c:\\dir"),
        QStringLiteral("\\%"),
        QStringLiteral("%%"),
        QStringLiteral("''"),
        QStringLiteral("--"),
        QStringLiteral("a\"b'c%d_e*f[g]h(i)j\\k"),
        QStringLiteral(" "),
        QStringLiteral(" lead"),
        QStringLiteral("PLAIN"),
        QStringLiteral("\\'"),
        QStringLiteral("escape"),
        QStringLiteral("' or 1=1 --"),
    };
    const Comparison kinds[] = {Comparison::Equal,    Comparison::Greater,      Comparison::Less,
                                Comparison::Contains, Comparison::GreaterEqual, Comparison::LessEqual,
                                Comparison::NotEqual};
    for (const QString& v : typed) {
        for (Comparison cmp : kinds) {
            SearchSession s(ds);
            const auto out = s.add(QStringLiteral("设备名称"), QStringLiteral("设备名称"), FieldType::Text,
                                   cmp, v, JoinMode::None);
            const std::string what = v.toStdString() + " / " + ComparisonNames()[int(cmp)].toStdString();
            ASSERT_TRUE(out.error.isEmpty())
                << what << ": " << out.error.toStdString() << " " << s.filterExpression().toStdString();
            // The rows a user expects: whole value, part of it or byte order, ASCII case ignored.
            QStringList expected;
            const QByteArray fv = folded(v);
            // Works out the answer without SQL. For "10%" under Contains, rows E00 and E01
            // qualify, but E02 ("100%") does not, though it would if the percent sign were a
            // wildcard. For "PLAIN" under Equal, folding makes both E14 and E15 match.
            for (int i = 0; i < names.size(); ++i) {
                const QByteArray fn = folded(names[i]);
                const int c = fn < fv ? -1 : (fn > fv ? 1 : 0);
                bool match = false;
                switch (cmp) {
                case Comparison::Equal:
                    match = c == 0;
                    break;
                case Comparison::Contains:
                    match = fn.contains(fv);
                    break;
                case Comparison::Greater:
                    match = c > 0;
                    break;
                case Comparison::Less:
                    match = c < 0;
                    break;
                case Comparison::GreaterEqual:
                    match = c >= 0;
                    break;
                case Comparison::LessEqual:
                    match = c <= 0;
                    break;
                case Comparison::NotEqual:
                    match = c != 0;
                    break;
                case Comparison::None:
                    break;
                }
                if (match) expected << QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0'));
            }
            EXPECT_EQ(visibleCodes(ds), expected) << what << " " << s.filterExpression().toStdString();
            // The dataset is shared by all combinations, so the filter has to come off before the
            // next session starts.
            s.clear();
        }
        // Other column types refuse such values with their own message, never an expression error.
        for (const auto& [field, type] :
             {std::pair{"标准租价", FieldType::Money}, std::pair{"本期天数", FieldType::Long},
              std::pair{"起租日期", FieldType::Date}}) {
            SearchSession s(ds);
            const auto out = s.add(QString::fromUtf8(field), QString::fromUtf8(field), type,
                                   Comparison::Equal, v, JoinMode::None);
            EXPECT_NE(out.error, kExpressionLogicError) << v.toStdString() << " in " << field;
        }
    }
}

// Stored amounts have four decimals, but the typed value may have more and must not be rounded to
// fit. 12.34567 lies between M2 (12.3456) and M1 (12.3457), so Greater finds M1 and Equal finds
// nothing. Exponents, negative zero and numbers beyond any stored amount are covered as well.
TEST(SearchFilter, MoneyComparesWithTheValueAsTyped) {
    TestDb db;
    const std::pair<const char*, const char*> rows[] = {
        {"M1", "12.3457"}, {"M2", "12.3456"}, {"M3", "-0.0001"}, {"M4", "0"}, {"M5", "900000000000"}};
    for (const auto& [code, price] : rows)
        db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码,标准租价) values (:c,:p)"),
                          {{QStringLiteral("c"), QString::fromUtf8(code)},
                           {QStringLiteral("p"), Value(*Money::parse(QString::fromUtf8(price)))}});
    Dataset ds(db.conn());
    ds.setSql(QStringLiteral("select 设备编码, 标准租价 from 设备资料表 order by 设备编码"));
    ds.open();
    struct Case {
        Comparison cmp;
        const char* typed;
        const char* codes; // matching rows, space-separated
    } cases[] = {
        {Comparison::Greater, "12.34567", "M1 M5"}, // rounded to 12.3457 it found nothing of M1
        {Comparison::Less, "12.34567", "M2 M3 M4"},
        {Comparison::Equal, "12.34567", ""},
        {Comparison::NotEqual, "12.34567", "M1 M2 M3 M4 M5"},
        {Comparison::GreaterEqual, "12.345650", "M1 M5"},
        {Comparison::LessEqual, "12.34565", "M2 M3 M4"},
        {Comparison::Equal, "12.34570", "M1"},
        {Comparison::Equal, "1.23457e1", "M1"},
        {Comparison::Less, "-0.00005", "M3"},
        {Comparison::Greater, "-0.00015", "M1 M2 M3 M4 M5"},
        {Comparison::Greater, "-0.00005", "M1 M2 M4 M5"},
        {Comparison::Equal, "-0", "M4"},
        {Comparison::Less, "99999999999999999999999", "M1 M2 M3 M4 M5"}, // beyond any amount
        {Comparison::Greater, "-1e30", "M1 M2 M3 M4 M5"},
        {Comparison::Greater, "0.000000000000000000001", "M1 M2 M5"},
    };
    for (const auto& c : cases) {
        SearchSession s(ds);
        const auto out = s.add(QStringLiteral("标准租价"), QStringLiteral("标准租价"), FieldType::Money,
                               c.cmp, QString::fromUtf8(c.typed), JoinMode::None);
        ASSERT_TRUE(out.error.isEmpty()) << c.typed << ": " << out.error.toStdString();
        // Rows come ordered by code, so the joined string can be compared directly; an empty
        // string expects no rows.
        EXPECT_EQ(visibleCodes(ds).join(u' '), QString::fromUtf8(c.codes))
            << ComparisonNames()[int(c.cmp)].toStdString() << " " << c.typed;
        EXPECT_TRUE(s.descriptionText().contains(QString::fromUtf8(c.typed))); // shown as typed
        s.clear();
    }
}

// Submits X1 to X35 and expects the five oldest to be gone, which leaves X6 to X35 with the newest
// last. "Not equal" is chosen because each value then matches all five rows; a value that finds
// nothing would not be recorded.
TEST(LocateFindForm, ValueHistoryKeepsTheThirtyMostRecentTypedValues) {
    GridFixture f;
    ScriptedPrompter prompter;
    QToolButton toggle;
    toggle.setCheckable(true);
    ToggleSearchWindow(true, *f.grid, f.owner.get(), &toggle);
    auto* form = f.owner->findChild<TLocateFindForm*>();
    ASSERT_NE(form, nullptr);
    for (QRadioButton* rb : form->findChildren<QRadioButton*>())
        if (rb->text() == QStringLiteral("不等于")) QTest::mouseClick(rb, Qt::LeftButton);
    ASSERT_EQ(form->comparison(), Comparison::NotEqual);
    QLineEdit* box = form->valueBox()->lineEdit();
    for (int i = 1; i <= 35; ++i) {
        box->setFocus();
        // Selecting all first makes each value replace the previous one; otherwise the box would
        // grow to "X1X2" and so on.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("X%1").arg(i));
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_EQ(form->statusText(), QStringLiteral("5条记录")) << i;
    }
    QStringList shown;
    for (int i = 0; i < form->valueBox()->count(); ++i)
        shown << form->valueBox()->itemText(i);
    QStringList expected;
    for (int i = 6; i <= 35; ++i)
        expected << QStringLiteral("X%1").arg(i);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
    ToggleSearchWindow(false, *f.grid, f.owner.get(), &toggle);
}
