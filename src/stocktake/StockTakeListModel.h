#pragma once
// One of the stock-take window's three lists: rows kept in a vector, appended and removed one at
// a time as scans come, so a scan costs the same with ten rows listed or ten thousand.
#include "stocktake/StockTake.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace zeph {

class StockTakeListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Column { Code, Kind, Holder, Name, Spec, ScanTime, Note };
    StockTakeListModel(std::vector<Column> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(std::vector<StockTakeRow> rows);
    void append(const StockTakeRow& row);
    // Removes the row of a code (the engine's way of comparing codes); false when not listed.
    bool removeCode(const QString& code);
    const std::vector<StockTakeRow>& rows() const { return m_rows; }
    QStringList codes() const;

private:
    std::vector<Column> m_columns;
    std::vector<StockTakeRow> m_rows;
};

} // namespace zeph
