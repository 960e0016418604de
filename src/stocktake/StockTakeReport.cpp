/*
 * Turns a stock-take into text for printing, spreadsheet export and a plain listing. StockTakeRows
 * flattens the three lists into rows of seven cells, which the printed table and the export share
 * under the titles of StockTakeColumns; the listing formats its own lines per section. The
 * stock-take is read through const access and not changed.
 */
#include "stocktake/StockTakeReport.h"

#include "stocktake/StockTake.h"

namespace zeph {

// Built once and returned by reference. The order has to match cells(), since titles and values
// are paired by position alone.
const QStringList& StockTakeColumns() {
    static const QStringList titles{QStringLiteral("盘点结果"), QStringLiteral("设备编码"),
                                    QStringLiteral("设备名称"), QStringLiteral("规格型号"),
                                    QStringLiteral("所在单位"), QStringLiteral("扫描时间"),
                                    QStringLiteral("说明")};
    return titles;
}

namespace {
// The kind is passed in because the list a row belongs to decides the text shown.
QStringList cells(const StockTakeRow& r, ScanKind kind) {
    return {ScanKindText(kind), r.code, r.name, r.spec, r.holder, r.scanTime, r.note};
}
} // namespace

// Right, other, then missing rows: the same order in which save numbers them.
std::vector<QStringList> StockTakeRows(const StockTake& take) {
    std::vector<QStringList> rows;
    for (const StockTakeRow& r : take.right())
        rows.push_back(cells(r, ScanKind::Expected));
    for (const StockTakeRow& r : take.others())
        rows.push_back(cells(r, r.kind));
    for (const StockTakeRow& r : take.missing())
        rows.push_back(cells(r, ScanKind::Missing));
    return rows;
}

// Scanned and missing need not add up to the expected count. With 10 expected, 7 of them scanned,
// and one more device moved here after the list was read and then scanned, it shows 应有10, 已扫在册8,
// 缺失3.
QString StockTakeSummary(const StockTake& take) {
    return QStringLiteral("盘点单位：%1　盘点日期：%2　应有%3　已扫在册%4　缺失%5　其他%6")
        .arg(take.unit(), take.date().toString(QStringLiteral("yyyy-MM-dd")))
        .arg(take.expectedCount())
        .arg(take.right().size())
        .arg(take.missingCount())
        .arg(take.others().size());
}

TableDocument StockTakeDocument(const StockTake& take) {
    TableDocument doc;
    doc.Title = QStringLiteral("设备盘点表（%1　%2）")
                    .arg(take.unit(), take.date().toString(QStringLiteral("yyyy-MM-dd")));
    doc.Headers = StockTakeColumns();
    // One width per title, 698 in total; a new column needs its own entry here and a cell in the
    // closing row.
    doc.ColumnWidths = {80, 96, 116, 76, 90, 152, 88}; // within an A4 page at the screen's resolution
    // The temporary vector lives as long as the loop, so its rows can be moved out rather than
    // copied.
    for (QStringList& r : StockTakeRows(take))
        doc.Rows.push_back(std::move(r));
    // The counts close the table, one to a cell: a whole line in one cell would be cut.
    doc.Rows.push_back({QStringLiteral("合计"), QStringLiteral("应有%1").arg(take.expectedCount()),
                        QStringLiteral("已扫在册%1").arg(take.right().size()),
                        QStringLiteral("缺失%1").arg(take.missingCount()),
                        QStringLiteral("其他%1").arg(take.others().size()), QString(),
                        QStringLiteral("盘点人：") + take.user()});
    return doc;
}

ExportResult ExportStockTake(const StockTake& take, const QString& fileName) {
    const std::vector<QStringList> rows = StockTakeRows(take);
    std::vector<SpreadsheetColumn> columns;
    // The last field is the column's position within a row, the same index the callback uses to
    // pick the cell.
    for (int i = 0; i < StockTakeColumns().size(); ++i)
        columns.push_back({StockTakeColumns().at(i), true, QString(), i});
    // The callback refers to the local rows, so it is valid only until this function returns.
    // Cells go out as text, and the closing totals of the printed table are not included.
    return WriteSpreadsheet(fileName, columns, int(rows.size()),
                            [&rows](int row, int source) { return Value(rows[size_t(row)].value(source)); });
}

QStringList StockTakeListing(const StockTake& take) {
    QStringList out;
    out << StockTakeSummary(take);
    out << QStringLiteral("【在册】%1").arg(take.right().size());
    for (const StockTakeRow& r : take.right())
        out << QStringList{r.code, r.name, r.spec}.join(u'\t');
    // Fetched once, as missing() builds a new vector at each call; heading and lines then use the
    // same rows.
    const std::vector<StockTakeRow> missing = take.missing();
    out << QStringLiteral("【缺失】%1").arg(missing.size());
    for (const StockTakeRow& r : missing)
        out << QStringList{r.code, r.name, r.spec}.join(u'\t');
    out << QStringLiteral("【在其他单位或未登记】%1").arg(take.others().size());
    // These lines also carry kind and holder, because the section mixes equipment held elsewhere
    // with unknown codes.
    for (const StockTakeRow& r : take.others())
        out << QStringList{r.code, ScanKindText(r.kind), r.holder, r.name, r.note}.join(u'\t');
    return out;
}

} // namespace zeph
