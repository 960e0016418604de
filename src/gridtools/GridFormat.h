#pragma once
// Stored display formats of grids in DBOption.ini (section "系统选项"): column order, widths,
// hidden columns, titles, fonts, colours and alignments.
#include <QString>

namespace zeph {

class DataGrid;

// prefix + the name of the window owning the grid's dataset + the grid's name.
QString GridKey(const QString& prefix, const DataGrid& grid);

// Applies the stored format when a window is shown; a stored layout that no longer fits the
// grid is erased, and the columns get their default widths.
void LoadGridFormat(const QString& prefix, DataGrid& grid);
// Stores the grid's current format (the window asks first).
void SaveGridFormat(const QString& prefix, DataGrid& grid);

// Sizes every column by the default-width rule over the room the columns have (no horizontal
// scroll bar), then widens a column whose footer value would be cut, taking the room from the
// spare width of the others.
void ApplyDefaultWidths(DataGrid& grid);
// Applies a font string and the five other font keys (empty values are skipped).
void ApplyGridFonts(DataGrid& grid, const QString& fontString, const QString& titleFace,
                    const QString& contentFace, const QString& titleColor, const QString& contentColor,
                    const QString& backgroundColor);
// The grid's current font string.
QString GridFontString(const DataGrid& grid);
// Aligns every title (titles true) or every content of the grid by its field's type.
void AlignByFieldType(DataGrid& grid, bool titles);
// Aligns every title (titles true) or every content of the grid by an alignment code of the font
// string: 1 left, 2 centre, 3 right.
void AlignByCode(DataGrid& grid, bool titles, int code);
// The format window's reset: 9-point 宋体 in black, white background, the designed titles and
// widths recorded under key + "缺省标题名"/"缺省标题宽", alignment by field type.
void ResetGridToDefaults(DataGrid& grid, const QString& key);

} // namespace zeph
