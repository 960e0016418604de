/*
 * Presents stock-take rows to a Qt view as a flat, read-only table whose columns are chosen at
 * construction. The rows are copies owned by the model: setRows replaces them, while append and
 * removeCode change one row at a time. Those three methods wrap the change in the matching begin
 * and end calls, which attached views need to stay in step with m_rows.
 */
#include "stocktake/StockTakeListModel.h"

#include <QColor>

namespace zeph {

StockTakeListModel::StockTakeListModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

// Qt asks this for cells as well; 0 under a valid parent tells it that rows have no children.
int StockTakeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StockTakeListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant StockTakeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_rows.size()) return {};
    const StockTakeRow& r = m_rows[size_t(index.row())];
    // The section number selects an entry of m_columns, so the same field can stand at different
    // positions in different lists.
    const Column c = m_columns[size_t(index.column())];
    // Elsewhere is shown in orange-brown and the remaining kinds in red; other columns keep the
    // view's own colour.
    if (role == Qt::ForegroundRole && c == Column::Kind)
        return QColor(r.kind == ScanKind::Elsewhere ? QColor(0xb3, 0x5c, 0x00) : QColor(0xc6, 0x28, 0x28));
    if (role != Qt::DisplayRole) return {};
    switch (c) {
    case Column::Code:
        return r.code;
    case Column::Kind:
        return ScanKindText(r.kind);
    case Column::Holder:
        return r.holder;
    case Column::Name:
        return r.name;
    case Column::Spec:
        return r.spec;
    case Column::ScanTime:
        return r.scanTime;
    case Column::Note:
        return r.note;
    }
    return {};
}

QVariant StockTakeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row numbers start at 1 and belong to the position, so they shift when a row above is
    // removed.
    if (orientation == Qt::Vertical) return section + 1;
    switch (m_columns[size_t(section)]) {
    case Column::Code:
        return QStringLiteral("设备编码");
    case Column::Kind:
        return QStringLiteral("结果");
    case Column::Holder:
        return QStringLiteral("所在单位");
    case Column::Name:
        return QStringLiteral("设备名称");
    case Column::Spec:
        return QStringLiteral("规格型号");
    case Column::ScanTime:
        return QStringLiteral("扫描时间");
    case Column::Note:
        return QStringLiteral("说明");
    }
    return {};
}

// A reset makes views drop their selection and current line, so single scans are better served by
// append and removeCode.
void StockTakeListModel::setRows(std::vector<StockTakeRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void StockTakeListModel::append(const StockTakeRow& row) {
    // Taken before the insertion: with 3 rows the new one is announced as 3 to 3, both ends
    // included.
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(row);
    endInsertRows();
}

// Searches from the top and removes the first match, ignoring case; returning at once matters
// because erase shifts the later positions.
bool StockTakeListModel::removeCode(const QString& code) {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].code.compare(code, Qt::CaseInsensitive) != 0) continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(i));
        endRemoveRows();
        return true;
    }
    return false;
}

QStringList StockTakeListModel::codes() const {
    QStringList out;
    for (const StockTakeRow& r : m_rows)
        out << r.code;
    return out;
}

} // namespace zeph
