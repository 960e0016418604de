#pragma once
// What a stock-take shows outside its window: the list report (through the print engine), the
// spreadsheet and the text of zephctl audit. One table of rows serves all three.
#include "gridtools/SpreadsheetExport.h"
#include "printing/TableDocument.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace zeph {

class StockTake;

// Titles of the report's columns: 盘点结果, 设备编码, 设备名称, 规格型号, 所在单位, 扫描时间, 说明.
const QStringList& StockTakeColumns();
// Every row of the stock-take: scanned and right, held elsewhere or unknown, then missing.
std::vector<QStringList> StockTakeRows(const StockTake& take);
// The heading line: "盘点单位：X　盘点日期：yyyy-mm-dd　应有N　已扫在册N　缺失N　其他N".
QString StockTakeSummary(const StockTake& take);

// The list report: title "设备盘点表（unit　date）", the rows, and a closing row of the counts.
TableDocument StockTakeDocument(const StockTake& take);
// Writes the rows to a spreadsheet (.xlsx when the name ends so, .xls otherwise).
ExportResult ExportStockTake(const StockTake& take, const QString& fileName);
// The three lists as text lines for the command line: a heading line per list, then one
// tab-separated line per row.
QStringList StockTakeListing(const StockTake& take);

} // namespace zeph
