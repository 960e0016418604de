#pragma once
// DataGrid: the one grid of every list window, a QTableView over a Dataset (its sort and filter
// respected) with titles, fonts, alignments, display formats, a footer row, an ordered selection
// list of bookmarks (Ctrl+click), block selection, a row-painting hook, title-click sorting,
// editing through the Dataset, and dragging the selected rows out.
#include "data/Dataset.h"
#include "gridtools/GridLayout.h"

#include <QFont>
#include <QSet>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;

namespace zeph {

class DataGrid;
class GridModel;
class GridFooter;

enum class FooterType { None, Static, Count, Sum, Avg };

struct GridColumn {
    QString fieldName;
    QString title;
    int width = 80;
    bool visible = true;
    Qt::Alignment alignment = Qt::AlignLeft;      // content, horizontal part
    Qt::Alignment titleAlignment = Qt::AlignLeft; // title, horizontal part
    std::optional<QFont> font;                    // the grid's content font when unset
    std::optional<QFont> titleFont;               // the grid's title font when unset
    int tag = 0;
    int identity = 0;      // set by addColumn, in design order; stored layouts refer to it
    QString displayFormat; // "###,##0.00", "#", "YYYY-MM-DD"
    bool readOnly = false;
    QStringList pickList;    // drop-down of fixed texts while editing
    bool ellipsis = false;   // an ellipsis button while editing; DataGrid::ellipsisClicked
    bool dateEditor = false; // a date editor (date columns get one anyway)
    FooterType footerType = FooterType::None;
    QString footerText;   // static footer text
    QString footerFormat; // footer display format; the column's when empty
};

// The money display format of every list.
inline const QString kMoneyDisplayFormat = QStringLiteral("###,##0.00");

// A read-only list column as most windows show them: centred title; money right-aligned in
// "###,##0.00". A width of 0 keeps the default.
GridColumn ListColumn(const QString& field, const QString& title, int width = 0,
                      FooterType footer = FooterType::None, bool money = false);

// What a window's painting hook may change for one cell.
struct CellStyle {
    bool selected = false; // the row is current or in the selection list (highlighted)
    QColor text;
    QColor background;
    QFont font;
};

class DataGrid : public QTableView {
    Q_OBJECT
public:
    using Bookmark = Dataset::Bookmark;
    using QTableView::edit; // edit(index) stays callable beside the override below
    static constexpr const char* kDragMimeType = "application/x-zeph-bookmarks";
    // The dragged rows, in selection order (the current row when nothing is selected), and
    // the rows a drop carries.
    QMimeData* rowsMimeData() const;
    static std::vector<Bookmark> draggedRows(const QMimeData* mime);

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void setDataset(Dataset* ds);
    Dataset* dataset() const { return m_ds; }
    GridModel* gridModel() const { return m_model; }

    // --- columns (indexes are design order, which is also the model's column order) ----------
    int addColumn(GridColumn c); // returns its index; gives it the next identity
    void clearColumns();
    int columnCount() const { return int(m_columns.size()); }
    const GridColumn& column(int i) const { return m_columns[size_t(i)]; }
    int columnByField(const QString& field) const; // -1 when none
    int columnByTag(int tag) const;
    int renumberedIdentity(int i) const; // smallest identity of the grid becomes 1
    FieldType fieldType(int i) const;    // Unknown when the dataset lacks the field
    int fieldIndexOf(int i) const;       // dataset column of a grid column, -1 when none
    static Qt::Alignment alignmentForType(FieldType t);

    std::vector<int> displayOrder() const; // column indexes, left to right
    int displayPosition(int i) const;
    void moveColumnTo(int i, int position);
    void setColumnTitle(int i, const QString& title);
    void setColumnWidthValue(int i, int width); // also records it in the column
    int columnWidthValue(int i) const;
    void setColumnVisible(int i, bool visible);
    void setColumnAlignment(int i, Qt::Alignment a);
    void setColumnTitleAlignment(int i, Qt::Alignment a);
    void setColumnDisplayFormat(int i, const QString& format);
    void setColumnFooter(int i, FooterType t, const QString& text = {});
    void setColumnReadOnly(int i, bool ro);
    void setColumnPickList(int i, const QStringList& items);
    void setColumnEllipsis(int i, bool on);

    // --- look ------------------------------------------------------------------------------
    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& f);
    QFont contentFont() const { return m_contentFont; }
    void setContentFont(const QFont& f);
    // Colours as platform colour numbers (see GridLayout.h).
    int titleColor() const { return m_titleColor; }
    void setTitleColor(int number);
    int contentColor() const { return m_contentColor; }
    void setContentColor(int number);
    int backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(int number);
    bool indicator() const { return m_indicator; }
    void setIndicator(bool on);
    int defaultRowHeight() const;
    int reportRowHeight() const { return defaultRowHeight() + 8; } // what the list reports use

    // The hook a window uses to colour rows: called for each painted cell.
    std::function<void(DataGrid& grid, int row, int column, CellStyle& style)> onDrawColumnCell;
    // Asked before a cell editor opens on a row (a typed key, F2, a double click, edit()); false
    // keeps it closed and the key goes nowhere. The window shows its own refusal.
    std::function<bool(DataGrid& grid, int row)> onBeforeCellEdit;

    // --- footer ----------------------------------------------------------------------------
    void setFooterVisible(bool on);
    bool footerVisible() const { return m_footerVisible; }
    QString footerText(int i) const; // recounted when the rows changed
    // The footer as painted: a windowed list's totals, which take one query over every row, are
    // counted just after the rows are painted, and show empty until then.
    QString paintedFooterText(int i) const;
    // Width a column needs to show its footer value uncut; 0 without a footer.
    int footerWidthNeeded(int i) const;
    // Width the columns can fill without a horizontal scroll bar: inside the frame, less the
    // row indicator and the room of the vertical scroll bar.
    int columnArea() const;
    // Sum of a column over the visible rows (money exact); count of non-null values in *count.
    Value footerSum(int i, int* count = nullptr) const;
    void recountFooter() const;

    // --- selection -------------------------------------------------------------------------
    // Multi-row selection: bookmarks in the order the user picked them.
    const std::vector<Bookmark>& selectedBookmarks() const { return m_selection; }
    bool isRowSelected(Bookmark b) const { return m_selectedSet.contains(b); }
    void toggleRowSelection(Bookmark b);
    void addRowSelection(Bookmark b);
    void setSelectedBookmarks(std::vector<Bookmark> list);
    void clearRowSelection();
    // Block (cell range) selection instead of row selection.
    void setBlockSelection(bool on);
    bool blockSelection() const { return m_block; }
    // Selected cell range as rows/columns (design indexes); empty when none.
    QModelIndexList selectedCells() const;

    // --- sort ------------------------------------------------------------------------------
    // As a title click: sorts by the column, ascending first, marking the title "↑" or "↓".
    void sortByColumnTitle(int i);

    // --- editing ---------------------------------------------------------------------------
    void setGridReadOnly(bool ro) { m_readOnly = ro; }
    bool gridReadOnly() const { return m_readOnly; }
    bool isColumnEditable(int i) const;
    // Writes an edited cell into the dataset's edit buffer; false when refused (the error text
    // has been shown).
    bool commitCell(int row, int column, const QVariant& value);
    // Posts a pending edit; false when refused or aborted.
    bool postEdit();

    // --- display formats -------------------------------------------------------------------
    QMenu* popupMenu() const { return m_popup; }
    void setPopupMenu(QMenu* menu) { m_popup = menu; }
    bool prepared() const { return m_prepared; }
    void setPrepared(bool p) { m_prepared = p; }
    QString formatKey() const { return m_formatKey; }
    void setFormatKey(const QString& k) { m_formatKey = k; }

    QString cellText(int row, int column) const;

Q_SIGNALS:
    void ellipsisClicked(int column);
    void selectionListChanged();
    void titleSorted(int column, bool descending);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void startDrag(Qt::DropActions actions) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyboardSearch(const QString& search) override;

private:
    friend class GridModel;
    friend class GridFooter;
    friend class GridDelegate;
    void onRowsReset();
    void onCurrentRowChanged(int row);
    void resyncSelection();
    void applyLook();
    void placeFooter();
    void startRowDrag();

    Dataset* m_ds = nullptr;
    GridModel* m_model = nullptr;
    bool m_keyRefused = false; // the window refused the editor this key would have opened
    GridFooter* m_footer = nullptr;
    std::vector<GridColumn> m_columns;
    int m_nextIdentity = 1;

    QFont m_titleFont;
    QFont m_contentFont;
    int m_titleColor = kColorWindowText;
    int m_contentColor = kColorWindowText;
    int m_backgroundColor = kColorWindow;
    bool m_indicator = true;
    bool m_footerVisible = false;

    std::vector<Bookmark> m_selection;
    QSet<Bookmark> m_selectedSet;
    bool m_block = false;
    bool m_readOnly = false;

    mutable bool m_footerDirty = true;
    mutable bool m_footerQueued = false;
    mutable std::vector<QString> m_footerTexts;

    QMenu* m_popup = nullptr;
    bool m_prepared = false;
    QString m_formatKey;

    bool m_syncing = false;
    QPoint m_pressPos;
    int m_pressRow = -1;
    bool m_pressOnSelected = false;
    bool m_dragStarted = false;
};

// The grid's model: one row per visible dataset row, one column per grid column.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(DataGrid* grid);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // A long list shows the rows read so far; scrolling to their end reads the rest.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Follows the dataset's visible rows after a reset, sort or filter.
    void syncRows();
    void rowValuesChanged(int row);
    void titlesChanged(int first, int last);
    void refreshFieldMap();
    int fieldIndex(int column) const;
    void insertColumnAt(int i);
    void endColumnInsert();
    void beginClear();
    void endClear();

private:
    DataGrid* m_grid;
    int m_rows = 0;
    bool m_inserting = false;
    std::vector<int> m_fieldMap; // grid column -> dataset column
};

// Marks every row of the grid's dataset as selected, in row order, starting at the first row and
// ending after the last.
void SelectAllRows(DataGrid& grid, Dataset& dataset);

} // namespace zeph
