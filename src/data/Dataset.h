#pragma once
// The client-side query every window works on. It runs a SELECT and offers navigation, Locate,
// editing with events, sort, a filter expression and bookmarks. Edits are written back to the base
// table each column came from, to exactly the row it came from (even when its key column was
// edited). No read lock outlives a call.
//
// A query of fewer rows than windowThreshold() is read whole. A longer one (a plain SELECT whose
// rows can be named) is read as a window: the keys of its visible order are read, the first
// windowFirstRows() of them at once and the rest when something needs them, and the rows
// themselves in pages as they are asked for, a few pages kept. Its sort and filter are then said
// in SQL (ORDER BY, WHERE with bound values) and its column totals come from one aggregate query;
// what cannot be said in SQL reads the rows whole first.
#include "data/Connection.h"
#include "data/SqlDialect.h"
#include "data/Value.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeph {

class FilterExpr;

struct FieldInfo {
    QString name;       // column name as the query names it
    QString table;      // base table, empty for computed columns
    QString baseColumn; // column name in the base table
    FieldType type = FieldType::Unknown;
    int size = 0; // characters for Text(n), 0 otherwise
    bool readOnly = false;
    int tableSlot = -1; // which base table (internal)
};

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class PostErrorAction { Fail, Abort };
    using Bookmark = std::uint32_t; // 0 is never a valid bookmark

    explicit Dataset(Connection& connection, QObject* parent = nullptr);
    ~Dataset() override;

    Connection& connection() const { return m_conn; }

    // --- the query -------------------------------------------------------------------------
    void setSql(const QString& sql);
    QString sql() const { return m_sql; }
    void setParam(const QString& name, const Value& value);
    void clearParams() { m_params.clear(); }
    const Params& params() const { return m_params; }

    void open(); // throws DbError
    // For a run inside its write transaction: the rows read are kept from changing by others
    // until the transaction ends (the server's row locks; the file database's write lock holds
    // them already).
    void setLockRows(bool on) { m_lockRows = on; }
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    // Re-runs the query; the current row is found again by its base row when it still exists.
    void requery();

    // --- navigation (over the visible rows: sorted, and filtered when the filter is on) -------
    // Moving while a row is edited posts it first; when the post is refused the cursor stays.
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return m_visible.empty(); }
    // Every visible row (a window whose rows are still being read reads the rest first).
    int rowCount() const {
        if (m_partial) readRemainingRows();
        return int(m_visible.size());
    }
    // The visible rows read so far, without reading on: what a grid shows while a long list is
    // still being read; allRowsRead() tells whether more follow.
    int rowsReadSoFar() const { return int(m_visible.size()); }
    bool allRowsRead() const { return !m_partial; }
    // Reads the visible rows not yet read (nothing when every row is read).
    void readRemainingRows() const;
    // How many rows are visible: rowCount(), counted in SQL while the rows are not all read.
    std::int64_t countRows() const;
    // Whether countRows() answers without asking the database.
    bool rowCountKnown() const { return !m_partial || m_counted >= 0; }
    int recNo() const { return m_cur; } // 0-based visible row, -1 when none
    void moveTo(int row);

    // --- fields ------------------------------------------------------------------------------
    int fieldCount() const { return int(m_fields.size()); }
    const FieldInfo& field(int i) const { return m_fields[size_t(i)]; }
    int fieldIndex(const QString& name) const; // -1 when there is no such column
    bool findField(const QString& name) const { return fieldIndex(name) >= 0; }

    // Values of the current row (the edit buffer while editing). Unknown names throw DbError.
    Value value(const QString& name) const;
    Value value(int col) const;
    QString asString(const QString& name) const { return value(name).toString(); }
    std::int64_t asInteger(const QString& name) const { return value(name).toInt(); }
    double asFloat(const QString& name) const { return value(name).toDouble(); }
    Money asMoney(const QString& name) const { return value(name).toMoney(); }
    QDateTime asDate(const QString& name) const { return value(name).toDateTime(); }
    bool isNull(const QString& name) const { return value(name).isNull(); }

    // Sets a column of the edit buffer; the value is converted to the column's type, and a
    // value that does not fit (too long, not a number, not a date) throws DbError.
    void setValue(const QString& name, const Value& v);
    void setValue(int col, const Value& v);

    // Values of any visible row without moving (for grids and footers).
    Value valueAt(int row, int col) const;
    // The cell as displayed text (dates "yyyy-mm-dd", money in shortest form).
    QString textAt(int row, int col) const;

    // Moves to the first visible row whose column equals the value (text ignores ASCII case).
    bool locate(const QString& name, const Value& v);

    // --- editing -----------------------------------------------------------------------------
    State state() const { return m_state; }
    void append();
    void edit();
    // Writes the edit buffer. Returns false when beforePost or onPostError aborted it (the
    // dataset stays in its edit state); throws DbError when the engine refused it.
    bool post();
    void cancel();
    // Deletes the current row from its base table.
    void remove();
    bool isModified() const {
        return (m_state == State::Edit || m_state == State::Insert) && !m_modified.empty();
    }

    // Events. The before-events return false to abort the operation quietly.
    std::function<bool(Dataset&)> beforeInsert;
    std::function<void(Dataset&)> afterInsert;
    std::function<bool(Dataset&)> beforeEdit;
    std::function<bool(Dataset&)> beforePost;
    std::function<void(Dataset&)> afterPost;
    std::function<PostErrorAction(Dataset&, const DbError&)> onPostError;

    // --- sort and filter ------------------------------------------------------------------------
    // "<column> ASC" or "<column> DESC", several separated by commas; empty for query order.
    void setSort(const QString& spec);
    QString sort() const { return m_sort; }

    // Filter expression: comparisons (like, =, <>, >, <, >=, <=) of a column with a quoted text or
    // a number, joined by And / Or, with parentheses. Throws DbError(Syntax) when it cannot parse.
    void setFilter(const QString& expr);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    // Whether a row satisfies the filter expression (true when there is none).
    bool rowMatchesFilter(int row) const;
    // Find by the filter expression, whether the filter is on or not.
    bool findFirst();
    bool findNext();
    bool findPrior();
    bool findLast();

    // --- bookmarks -------------------------------------------------------------------------------
    Bookmark bookmark() const;
    Bookmark bookmarkAt(int row) const;
    bool bookmarkValid(Bookmark b) const;
    bool gotoBookmark(Bookmark b);
    int rowOfBookmark(Bookmark b) const; // -1 when not visible

    // Stops change signals during bulk work; the last enableControls() sends one reset.
    void disableControls() { ++m_disabled; }
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

    // Memory held by the rows, for the benchmarks.
    std::size_t memoryBytes() const;

    // --- windowed reading ----------------------------------------------------------------------
    // Queries of at least this many rows are read as a window; 0 never. The default is 200,000,
    // or what the environment's ZEPH_WINDOW_ROWS says (the tests run whole and windowed by it).
    static int windowThreshold();
    static void setWindowThreshold(int rows);
    // A list whose rows are costly to read whole (wide rows in an order no index gives) may be
    // windowed from fewer rows than the threshold; 0 for the threshold. A threshold of 0 still
    // keeps every list whole.
    void setWindowFrom(int rows) { m_windowFrom = std::max(rows, 0); }
    // How many rows of a window's visible order are read at once when it opens, sorts or filters;
    // the rest are read when something needs them (a move past them, the last row, a count of
    // every row, a search), and announced by rowsAppended.
    static int windowFirstRows();
    static void setWindowFirstRows(int rows);
    bool windowed() const { return m_windowed; }

    // The count of the column's values that are not null and their sum, over the visible rows
    // (the edit buffer counted for the row being edited). Money sums exactly; a column without
    // numbers sums to null. Windowed, from one aggregate query over the visible rows' condition.
    struct ColumnTotal {
        std::int64_t count = 0;
        Value sum;
    };
    // With `rows`, the count of the visible rows too (windowed, from the same query: the rows
    // need not all be read for it).
    std::vector<ColumnTotal> columnTotals(const std::vector<int>& cols, std::int64_t* rows = nullptr) const;

Q_SIGNALS:
    void rowsReset();             // rows, order or columns changed wholesale
    void rowChanged(int row);     // one visible row's values changed
    void rowsAppended(int first, int last); // visible rows read after those read so far
    void currentChanged(int row); // the current row moved
    void stateChanged();          // browse/edit/insert changed

private:
    struct Cell {
        enum Type : std::uint8_t { Null, Int, Real, Money, Text };
        Type type = Null;
        std::uint16_t arena = 0; // where a text's bytes are: 0 the dataset's, else a page's
        std::uint32_t len = 0;
        union {
            std::int64_t i;
            double d;
            std::uint64_t off;
        };
        Cell() : i(0) {}
    };

    struct Source; // a base table of the query, with the hidden rowid column that tracks it
    struct Window; // the keys' SQL and the pages of rows read, when the query is windowed

    Cell makeCell(const Value& v, FieldType t);
    Value cellValue(const Cell& c, FieldType t) const;
    const Cell& cell(std::uint32_t storageRow, int col) const {
        if (m_windowed) return windowCell(storageRow, col);
        return m_cells[size_t(storageRow) * m_fields.size() + size_t(col)];
    }
    Cell& cellRef(std::uint32_t storageRow, int col) {
        if (m_windowed) return pinnedRow(storageRow)[col];
        return m_cells[size_t(storageRow) * m_fields.size() + size_t(col)];
    }
    std::string_view cellText(const Cell& c) const {
        return std::string_view((c.arena ? pageArena(c.arena) : m_arena).data() + c.off, c.len);
    }
    const std::string& pageArena(std::uint16_t arena) const;
    // Reads a row's columns from a cursor into cells whose texts go to `arena` (numbered `arenaId`);
    // the first column holding an amount beyond every amount goes to outOfRange.
    void readCells(const Cursor& st, Cell* out, std::string& arena, std::uint16_t arenaId,
                   int& outOfRange) const;

    // The windowed reading.
    // ownOrder: the list's own ORDER BY terms, by its tables' columns (empty for none).
    void openWindow(const QString& translated, const std::vector<sql::FromTable>& from, const QString& ownOrder);
    const Cell& windowCell(std::uint32_t storageRow, int col) const;
    // The row's cells held apart from the pages (edited or added here): never dropped.
    Cell* pinnedRow(std::uint32_t storageRow);
    // Reads the given storage rows, by their keys, into a page.
    void loadRows(const std::vector<std::uint32_t>& rows) const;
    // Reads every row into memory and leaves the windowed reading (for what SQL cannot say).
    void materialize();
    // The visible order by SQL, its first rows read; false when the sort or the filter cannot be
    // said in SQL.
    bool windowVisible();
    // Where the row whose keys a cursor holds (from its first column) is stored; a row not met
    // before gets a storage row of its own.
    std::uint32_t windowRowOf(const Cursor& st);
    std::uint64_t storedKeyHash(std::uint32_t sr) const;
    std::uint64_t cursorKeyHash(const Cursor& st, int first) const;
    void rebuildKeyIndex() const;
    // The filter as a condition in SQL, with its values added to params; nullopt when it cannot
    // be said in SQL.
    // lookupsAsIn: comparisons over a lookup join's columns asked through its key (for totals).
    std::optional<QString> filterSql(Params& params, bool lookupsAsIn = false) const;
    // The window's query for an aggregate of the given select list and condition, without the
    // lookup joins neither names.
    QString totalsBase(const QString& select, const QString& where, const Params& params) const;
    // The SQL of a column for conditions and orders; empty for a computed one.
    QString columnSql(int col) const;
    // Where the row named by a cursor's key columns (from column `first` on) is stored; UINT32_MAX
    // when it is not among the rows read.
    std::uint32_t storageRowOfKeys(const Cursor& st, int first) const;
    int compareKeyWithCursor(std::uint32_t sr, const Cursor& st, int first) const;
    std::size_t windowBytes() const;
    int compareCells(const Cell& a, const Cell& b, FieldType t) const;

    // expectRows: how many rows the query was counted to have, when it was (room is made at once).
    void readRows(std::uint32_t expectRows = 0);
    void rebuildVisible();
    void setCurrent(int row);
    void emitReset();
    bool matches(std::uint32_t storageRow) const;
    std::uint32_t currentStorageRow() const;
    void writeInsert();
    void writeUpdate();
    // Reads the row of a base table whose whereColumn holds id into the storage row's cells and
    // key; false when there is no such row.
    bool refetchRow(std::uint32_t storageRow, int slot, const QString& whereColumn, const Value& id);
    // The key of the row read from a hidden column.
    Cell readKey(const Cursor& cursor, int col);
    // A cell as it was read from the file, for comparing with what it holds now.
    Value storedValue(const Cell& c) const;
    // "key = :key__ AND column = :oN ..." for the given columns as read; their values join params.
    QString rowAsRead(std::uint32_t storageRow, int slot, const std::vector<int>& cols, Params& params) const;
    // Throws the refusal for a row that no longer holds what was read, having read it again.
    [[noreturn]] void refuseStale(std::uint32_t storageRow, int slot);
    void dropCurrentRow();
    void checkState(bool editing) const;
    int requireField(const QString& name) const;
    void restoreCurrent(std::uint32_t storageRow);
    bool leaveEdit();
    // Moves to the first row from `row` on, stepping by `step`, that matches the filter expression.
    bool findFrom(int row, int step);
    QString identityColumn(const QString& table);
    QString orderColumn(const QString& table);
    QString keyColumnSql(int slot) const;
    Value keyValue(std::uint32_t storageRow, int slot) const;
    Cell& keyRef(std::uint32_t storageRow, int slot);
    void ensurePositions() const;

    friend class FilterExpr;
    friend struct FilterAccess;

    Connection& m_conn;
    QString m_sql;
    Params m_params;
    State m_state = State::Inactive;

    std::vector<FieldInfo> m_fields;
    std::vector<std::unique_ptr<Source>> m_sources;
    int m_primarySlot = -1;

    std::vector<Cell> m_cells;           // storage rows x fields
    std::string m_arena;                 // text bytes (UTF-8)
    std::vector<Cell> m_keys;            // storage rows x sources: the key naming each base row
    Value m_insertedId;                  // what names the row the last insert made
    std::vector<std::uint8_t> m_deleted; // per storage row
    std::uint32_t m_storageRows = 0;
    std::vector<std::uint32_t> m_visible; // visible order: storage row numbers
    mutable std::vector<int> m_posOf;     // storage row -> visible row (-1), rebuilt on demand
    mutable bool m_posDirty = true;
    std::uint32_t m_generation = 0; // changes with every read, so old bookmarks fail
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;

    std::vector<Value> m_buffer; // edit buffer
    std::vector<int> m_modified; // columns changed in the buffer

    QString m_sort;
    std::vector<std::pair<int, bool>> m_sortKeys; // column, descending
    QString m_filterText;
    std::unique_ptr<FilterExpr> m_filter;
    bool m_filtered = false;
    bool m_lockRows = false;
    int m_disabled = 0;
    int m_windowFrom = 0;
    bool m_windowed = false;
    bool m_partial = false; // windowed, and the visible order not read to its end yet
    mutable std::int64_t m_counted = -1; // the visible rows as SQL last counted them, -1 unknown
    std::unique_ptr<Window> m_win;
    // Storage rows numbered anew when a window was read whole: old -> new, for the current row.
    std::vector<std::uint32_t> m_renumbered;
};

} // namespace zeph
