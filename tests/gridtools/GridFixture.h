/*
 * Puts five equipment rows into a test database, opens a dataset over them sorted by code, and
 * shows it in a five-column grid. The GridFixture constructor runs in a fixed order: rows are
 * inserted before the dataset opens, and columns are added before the dataset is attached. The
 * dataset and the grid are both handed the owner widget as parent.
 */
#pragma once
// A small equipment list on a real database, a dataset over it and a grid showing it.
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "support/TestDb.h"

#include <QWidget>
#include <memory>

namespace zeph::test {

struct EquipRow {
    const char* code;
    const char* name;
    const char* price; // money text, or nullptr for null
    int days;
    const char* start; // date text, or nullptr
};

// A non-null price must be text that Money::parse accepts, since its result is dereferenced
// directly.
inline void insertEquipment(Connection& c, const std::vector<EquipRow>& rows) {
    for (const auto& r : rows)
        c.execute(
            QStringLiteral("insert into 设备资料表 (设备编码,设备名称,标准租价,本期天数,起租日期) "
                           "values (:c,:n,:p,:d,:s)"),
            {{QStringLiteral("c"), QString::fromUtf8(r.code)},
             {QStringLiteral("n"), QString::fromUtf8(r.name)},
             {QStringLiteral("p"), r.price ? Value(*Money::parse(QString::fromUtf8(r.price))) : Value()},
             {QStringLiteral("d"), r.days},
             {QStringLiteral("s"), r.start ? Value(QString::fromUtf8(r.start)) : Value()}});
}

inline const std::vector<EquipRow>& sampleRows() {
    static const std::vector<EquipRow> rows = {
        {"A01", "水泵", "100.10", 3, "2012-05-17"},
        {"A02", "电焊机", "0.20", 5, nullptr},
        {"B01", "O'Neil 钻机", "1234.5678", 1, "2012-06-01 08:00:00"},
        {"B02", "50%折扣泵", nullptr, 7, "2012-04-30"},
        {"C01", "a_b 吊车", "99.99", 2, "2012-05-18"},
    };
    return rows;
}

class GridFixture {
public:
    GridFixture() {
        insertEquipment(db.conn(), sampleRows());
        owner = std::make_unique<QWidget>();
        // This name and the grid's name below form the tail of the option key, so renaming either
        // one detaches the tests' expected keys.
        owner->setObjectName(QStringLiteral("SheBeiWHForm"));
        ds = new Dataset(db.conn(), owner.get());
        ds->setSql(QStringLiteral(
            "select 设备编码, 设备名称, 标准租价, 本期天数, 起租日期 from 设备资料表 order by 设备编码"));
        ds->open();
        grid = new DataGrid(owner.get());
        grid->setObjectName(QStringLiteral("DBGridEh1"));
        grid->resize(600, 300);
        // Parallel to titles: index 2 is the price in both.
        const char* fields[] = {"设备编码", "设备名称", "标准租价", "本期天数", "起租日期"};
        const char* titles[] = {"编码", "设备名称", "标准租价", "天数", "起租日期"};
        for (int i = 0; i < 5; ++i) {
            GridColumn c;
            c.fieldName = QString::fromUtf8(fields[i]);
            c.title = QString::fromUtf8(titles[i]);
            grid->addColumn(c);
        }
        grid->setDataset(ds);
    }
    // Declared before owner and so destroyed after it; the connection outlives the owner's
    // children.
    TestDb db;
    std::unique_ptr<QWidget> owner;
    Dataset* ds = nullptr;
    DataGrid* grid = nullptr;
};

} // namespace zeph::test
