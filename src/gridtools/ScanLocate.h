#pragma once
// A handheld scanner is a keyboard that types a code and Enter. In a list window's quick search,
// Enter after a whole 设备编码 goes to that row; the status line says when there is none.
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;

namespace zeph {

class DataGrid;
class Dataset;

// The code without surrounding blanks and control characters (a scanner's prefix or suffix).
QString TrimScannedText(const QString& typed);

// Makes the row of the code current; returns "" when found, otherwise "未找到设备编码“X”". An
// empty code finds nothing and says nothing.
QString LocateScannedCode(Dataset& list, const QString& typed);

// Enter in `search` locates the typed code in `list` and tells `status` the outcome (an empty
// text when the row was found); the typed text is selected, so the next scan replaces it.
void InstallScanLocate(QLineEdit* search, Dataset& list, std::function<void(const QString&)> status);

// Chooses the rows of the given codes in the grid (its multi-row selection, in the codes' order);
// returns how many were found.
int SelectRowsByCode(DataGrid& grid, Dataset& list, const QStringList& codes);

} // namespace zeph
