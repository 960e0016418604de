/*
 * Seeds the equipment, unit and staff tables, opens one of the three windows on a known row, and
 * reads back what a test saved. A Window value picks the form, table, key column and rows, so one
 * test body can run over all three. openOnSavedRow builds the form on the shared ctx and moves it
 * to savedKey; storedOf then queries the table itself, not the form's dataset.
 */
#pragma once
// The three maintenance windows, each shown and active on a saved row whose boxes all hold
// values, for tests that type into the edit panel.
#include "MasterFixture.h"
#include "masterdata/TGuestWHForm.h"
#include "masterdata/TRenyuanWHForm.h"
#include "masterdata/TSheBeiWHForm.h"
#include "support/Keys.h"

#include <QApplication>
#include <QTest>
#include <memory>

namespace zeph::test {

// A new value needs a case in each switch below: without one the name helpers return a null string
// and openOnSavedRow calls show() on an empty pointer.
enum class Window { Equipment, Units, Staff };

class EditPanelFixture : public MasterFixture {
protected:
    EditPanelFixture() {
        equipmentTree();
        db.conn().execute(
            QStringLiteral("insert into 设备资料表 "
                           "(设备编码,分类编号,设备名称,标准租价,计量单位,购置日期,购置价格,设备价值) "
                           "values ('E-1',2,'冲击钻',100,'套','2010-01-01',100.5,80)"));
        // Filed under category 2 like E-1, so both rows are in the list when that category is
        // selected. Only its date is filled beyond code and name.
        db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码,分类编号,设备名称,购置日期) "
                                         "values ('E-2',2,'电锤','2012-03-04')"));
        const QString units = QStringLiteral("单位分类表");
        addCategory(units, 1, 0, QStringLiteral("全部"), 1);
        addCategory(units, 3, 1, QStringLiteral("租赁单位"));
        db.conn().execute(
            QStringLiteral("insert into 单位资料表 (单位简称,分类编号,单位全称,单位类型,租金计算) "
                           "values ('华东建设',3,'华东','租赁单位','含停租日')"));
        addUnit(QStringLiteral("北区仓库"), 3, QStringLiteral("内部仓库"));
        const QString staff = QStringLiteral("人员分类表");
        addCategory(staff, 1, 0, QStringLiteral("全部"), 1);
        addCategory(staff, 2, 1, QStringLiteral("仓储部"));
        db.conn().execute(QStringLiteral("insert into 人员资料表 (人员名称,分类编号,姓名,性别,出生年月) "
                                         "values ('老李',2,'李四','男','1980-05-05')"));
        db.conn().execute(QStringLiteral("insert into 人员资料表 (人员名称,分类编号,姓名,性别,出生年月) "
                                         "values ('小王',2,'王五','男','1990-01-01')"));
    }

    static QString table(Window w) {
        switch (w) {
        case Window::Equipment:
            return QStringLiteral("设备资料表");
        case Window::Units:
            return QStringLiteral("单位资料表");
        case Window::Staff:
            return QStringLiteral("人员资料表");
        }
        return {};
    }
    static QString keyColumn(Window w) {
        switch (w) {
        case Window::Equipment:
            return QStringLiteral("设备编码");
        case Window::Units:
            return QStringLiteral("单位简称");
        case Window::Staff:
            return QStringLiteral("人员名称");
        }
        return {};
    }
    // The saved row every test starts on, and another saved row of the same category.
    static QString savedKey(Window w) {
        switch (w) {
        case Window::Equipment:
            return QStringLiteral("E-1");
        case Window::Units:
            return QStringLiteral("华东建设");
        case Window::Staff:
            return QStringLiteral("老李");
        }
        return {};
    }
    static QString otherKey(Window w) {
        switch (w) {
        case Window::Equipment:
            return QStringLiteral("E-2");
        case Window::Units:
            return QStringLiteral("北区仓库");
        case Window::Staff:
            return QStringLiteral("小王");
        }
        return {};
    }
    // Staff gets 出生年月 and any other value 购置日期, so Units is given the equipment column too.
    static QString dateColumn(Window w) {
        return w == Window::Staff ? QStringLiteral("出生年月") : QStringLiteral("购置日期");
    }

    // The window, shown and active, on its saved row.
    std::unique_ptr<TMaintenanceForm> openOnSavedRow(Window w) {
        std::unique_ptr<TMaintenanceForm> f;
        switch (w) {
        case Window::Equipment:
            f = std::make_unique<TSheBeiWHForm>(ctx);
            break;
        case Window::Units:
            f = std::make_unique<TGuestWHForm>(ctx);
            break;
        case Window::Staff:
            f = std::make_unique<TRenyuanWHForm>(ctx);
            break;
        }
        // The window has to be active before typed keys reach its boxes as they would for a user.
        // ASSERT macros need a void function, so a failed step here is recorded and the window is
        // still returned.
        f->show();
        QApplication::setActiveWindow(f.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
        EXPECT_TRUE(f->ADOQuery1->locate(keyColumn(w), savedKey(w)));
        return f;
    }

    // Column and table names cannot be bound, so they are put into the text, while the key is
    // bound as :k. For Equipment, E-1 and 设备名称 this runs "select 设备名称 from 设备资料表 where 设备编码=:k"
    // and gives 冲击钻.
    QString storedOf(Window w, const QString& key, const QString& column) {
        return text(QStringLiteral("select %1 from %2 where %3=:k").arg(column, table(w), keyColumn(w)),
                    {{QStringLiteral("k"), key}});
    }
    // Looks the row up by its seeded key; after a test saves a changed key, use storedOf with the
    // new one.
    QString stored(Window w, const QString& column) { return storedOf(w, savedKey(w), column); }
};

} // namespace zeph::test
