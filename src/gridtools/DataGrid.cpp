/*
 * Shows a dataset as a table with sortable titles, cell editors, a list of picked rows and an
 * optional row of totals. The model answers the view from the dataset and the grid's column list,
 * the delegate paints cells and creates editors, and the footer widget paints the totals. Dataset
 * signals reach the view through syncRows and rowValuesChanged; an edited cell goes back through
 * setData and commitCell into the dataset's edit buffer, which postEdit later posts. m_syncing
 * stops the view's current cell and the dataset's current record from driving each other in a
 * loop, and m_footerDirty marks the cached totals as stale.
 */
#include "gridtools/DataGrid.h"

#include "gridtools/DateBox.h"

#include "gridtools/DisplayFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"
#include <utility>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace zeph {

// ============================================================================================
// Footer row: painted under the rows, aligned with the title sections.
constexpr int kFooterPadLeft = 3;
// footerWidthNeeded adds the same padding that the footer's paintEvent takes off, so both have to
// use these two constants or a widened column would still cut its total short.
constexpr int kFooterPadRight = 4;

class GridFooter : public QWidget {
public:
    explicit GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid) {
        setObjectName(QStringLiteral("GridFooter"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        // Positions are read from the header at each paint, so moved, resized and hidden columns
        // need no bookkeeping here; the grid only has to call update().
        QHeaderView* h = m_grid->horizontalHeader();
        for (int i = 0; i < m_grid->columnCount(); ++i) {
            if (h->isSectionHidden(i)) continue;
            // The viewport position already has the horizontal scroll taken off. A column 80 wide
            // that is scrolled half out on the left has x = -40 and is still painted; at x = -90
            // it is skipped.
            const int x = h->sectionViewportPosition(i);
            const int w = h->sectionSize(i);
            if (x + w < 0 || x > width()) continue;
            const QRect cell(x, 1, w, height() - 1);
            p.setPen(pal.color(QPalette::Mid));
            p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            const GridColumn& c = m_grid->column(i);
            if (c.footerType == FooterType::None) continue;
            p.setFont(c.font.value_or(m_grid->contentFont()));
            p.setPen(ColorFromNumber(m_grid->contentColor()));
            const QRect tr = cell.adjusted(kFooterPadLeft, 0, -kFooterPadRight, 0);
            // Painting asks paintedFooterText and not footerText, because the latter may run an
            // aggregate query in the middle of a paint event.
            const QString text =
                p.fontMetrics().elidedText(m_grid->paintedFooterText(i), Qt::ElideRight, tr.width());
            p.drawText(tr, int(c.alignment | Qt::AlignVCenter), text);
        }
    }

    // A footer cut short by a narrow column shows its whole value as a hint.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::ToolTip) return QWidget::event(e);
        auto* he = static_cast<QHelpEvent*>(e);
        // The footer has the left edge and width of the grid's viewport, so an x inside the footer
        // can be used as a header position unchanged.
        const int i = m_grid->horizontalHeader()->logicalIndexAt(he->pos().x());
        // A windowed list's footer that is not counted yet has a needed width of 0, so the test
        // fails and footerText is not made to run the query for a hint.
        if (i >= 0 && i < m_grid->columnCount() && m_grid->column(i).footerType != FooterType::None &&
            m_grid->footerWidthNeeded(i) > m_grid->horizontalHeader()->sectionSize(i))
            QToolTip::showText(he->globalPos(), m_grid->footerText(i), this);
        else
            QToolTip::hideText();
        return true;
    }

private:
    DataGrid* m_grid;
};

// ============================================================================================
// Cell painting and editors.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Draws the cell completely, without the base class's paint. Outside block selection the
    // highlight does not come from the view's selection, which is switched off, but from the
    // dataset's current record and the picked bookmarks.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const int col = index.column();
        const GridColumn& c = m_grid->column(col);
        CellStyle st;
        if (m_grid->blockSelection()) {
            st.selected = option.state & QStyle::State_Selected;
        } else {
            // The row's bookmark is looked up only when some row is picked, which spares the
            // lookup for each painted cell in the usual case.
            const Dataset* ds = m_grid->dataset();
            st.selected = (ds && ds->recNo() == row) || (!m_grid->m_selectedSet.isEmpty() && ds &&
                                                         m_grid->isRowSelected(ds->bookmarkAt(row)));
        }
        const QPalette& pal = option.palette;
        st.text =
            st.selected ? pal.color(QPalette::HighlightedText) : ColorFromNumber(m_grid->contentColor());
        st.background =
            st.selected ? pal.color(QPalette::Highlight) : ColorFromNumber(m_grid->backgroundColor());
        st.font = c.font.value_or(m_grid->contentFont());
        // The handler runs after the defaults are filled in and before the first paint call, so
        // what it changes in st takes effect for this cell alone.
        if (m_grid->onDrawColumnCell) m_grid->onDrawColumnCell(*m_grid, row, col, st);
        p->save();
        p->fillRect(option.rect, st.background);
        p->setFont(st.font);
        p->setPen(st.text);
        const QRect tr = option.rect.adjusted(3, 0, -4, 0);
        const QString text =
            p->fontMetrics().elidedText(m_grid->cellText(row, col), Qt::ElideRight, tr.width());
        p->drawText(tr, int(c.alignment | Qt::AlignVCenter), text);
        p->restore();
    }

    // The order of the tests is a precedence: a date column with a pick list gets the combo box,
    // and the ellipsis button is added only when neither a pick list nor a date applies.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        const int col = index.column();
        const GridColumn& c = m_grid->column(col);
        QWidget* w = nullptr;
        if (!c.pickList.isEmpty()) {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->addItems(c.pickList);
            w = box;
        } else if (c.dateEditor || m_grid->fieldType(col) == FieldType::Date) {
            auto* de = new DateBox(parent);
            de->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            de->setSubject(StripSortMark(c.title));
            w = de;
        } else {
            auto* le = new QLineEdit(parent);
            if (c.ellipsis) {
                QAction* a = le->addAction(ellipsisIcon(), QLineEdit::TrailingPosition);
                a->setToolTip(QStringLiteral("..."));
                // The grid is the receiver of the connection, so the slot cannot run after the
                // grid is gone. col is the logical index, which stays the same when the user drags
                // columns about.
                DataGrid* g = m_grid;
                QObject::connect(a, &QAction::triggered, g, [g, col] { Q_EMIT g->ellipsisClicked(col); });
            }
            w = le;
        }
        w->setFont(c.font.value_or(m_grid->contentFont()));
        return w;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The edit role gives the text without the column's display format, so the user edits the
        // value and not its formatted picture. setModelData compares against the same role to find
        // out whether anything was changed.
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            box->setCurrentText(text);
        } else if (auto* de = qobject_cast<DateBox*>(editor)) {
            // an empty cell opens an empty editor: passing through it writes nothing
            const QDateTime dt = Value::parseDate(text);
            de->showDate(dt.isValid() ? dt.date() : QDate());
        } else if (auto* le = qobject_cast<QLineEdit*>(editor)) {
            le->setText(text);
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        QString text;
        if (auto* box = qobject_cast<QComboBox*>(editor))
            text = box->currentText();
        else if (auto* de = qobject_cast<DateBox*>(editor)) {
            // typed text that is no date is never written as another date
            if (de->typedInvalid()) return;
            text = de->isEmpty() ? QString() : de->shownDate().toString(QStringLiteral("yyyy-MM-dd"));
        } else if (auto* le = qobject_cast<QLineEdit*>(editor))
            text = le->text();
        if (text == index.data(Qt::EditRole).toString())
            return; // untouched: do not put the dataset into edit state
        model->setData(index, text, Qt::EditRole);
    }

    // A date editor is at least as wide as a date, even in a narrower column.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        if (auto* de = qobject_cast<DateBox*>(editor)) {
            // Only the width grows: in a column 40 wide, an editor with a size hint of 110 gets
            // 110, while in a column 200 wide it keeps 200.
            QRect r = editor->geometry();
            r.setWidth(std::max(r.width(), de->sizeHint().width()));
            editor->setGeometry(r);
        }
    }

protected:
    // A date cell holding typed text that is no date is neither written nor closed by Tab, Enter
    // or the focus going elsewhere: the text is refused and stays for correcting (Esc gives it up).
    bool eventFilter(QObject* object, QEvent* event) override {
        // The base filter is what commits and closes an editor on these keys and on losing the
        // focus. Returning true keeps the event from it, so the editor stays open with the typed
        // text. Other keys, Esc among them, pass through.
        if (auto* de = qobject_cast<DateBox*>(object); de && de->typedInvalid()) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
                    key == Qt::Key_Enter) {
                    de->warnTyped(true);
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                de->warnTyped(false);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Draws three dots, centred at x 3, 7 and 11 near the bottom of a transparent 16 by 16 pixmap,
    // so the button needs no image resource.
    static QIcon ellipsisIcon() {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        for (int x : {3, 7, 11})
            p.drawEllipse(QPoint(x, 11), 1, 1);
        return QIcon(pm);
    }
    DataGrid* m_grid;
};

// ============================================================================================
// Model

GridModel::GridModel(DataGrid* grid) : QAbstractTableModel(grid), m_grid(grid) {}

int GridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // The count last announced to the view, not the dataset's own. The two may differ between a
    // change in the dataset and the next syncRows, so code reading cells must also check against
    // the dataset, as cellText does.
    return m_rows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_grid->columnCount();
}

// Gives -1 for a column out of range and for one whose field is not mapped. The cached map saves a
// lookup by name for each cell painted.
int GridModel::fieldIndex(int column) const {
    return column >= 0 && column < int(m_fieldMap.size()) ? m_fieldMap[size_t(column)] : -1;
}

// Has to run again whenever the columns or the dataset's fields change; syncRows and
// endColumnInsert do so. The entries are set to -1 first, so a closed or missing dataset leaves no
// index of an earlier one behind.
void GridModel::refreshFieldMap() {
    m_fieldMap.assign(size_t(m_grid->columnCount()), -1);
    const Dataset* ds = m_grid->dataset();
    if (!ds || !ds->isOpen()) return;
    for (int i = 0; i < m_grid->columnCount(); ++i)
        m_fieldMap[size_t(i)] = ds->fieldIndex(m_grid->column(i).fieldName);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const GridColumn& c = m_grid->column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return m_grid->cellText(index.row(), index.column());
    case Qt::EditRole: {
        const int fi = fieldIndex(index.column());
        const Dataset* ds = m_grid->dataset();
        if (fi < 0 || !ds) return QString();
        // While the row is being edited, show the edit buffer.
        if (ds->recNo() == index.row() && ds->state() != Dataset::State::Browse)
            return FormatValue(ds->value(fi), QString());
        return ds->textAt(index.row(), fi);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.alignment | Qt::AlignVCenter);
    case Qt::FontRole:
        return c.font.value_or(m_grid->contentFont());
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal) {
        if (section < 0 || section >= m_grid->columnCount()) return {};
        const GridColumn& c = m_grid->column(section);
        switch (role) {
        case Qt::DisplayRole:
            return c.title;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(c.titleAlignment | Qt::AlignVCenter);
        case Qt::FontRole:
            return c.titleFont.value_or(m_grid->titleFont());
        case Qt::ForegroundRole:
            return QBrush(ColorFromNumber(m_grid->titleColor()));
        default:
            return {};
        }
    }
    // The vertical header shows no row numbers, only the mark of the dataset's current record.
    // currentChanged and onCurrentRowChanged repaint that header so the mark follows.
    if (role == Qt::DisplayRole) {
        const Dataset* ds = m_grid->dataset();
        return ds && ds->recNo() == section ? QStringLiteral("▶") : QString();
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (m_grid->isColumnEditable(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
    // No dataChanged is emitted here, since commitCell reports the changed row through
    // rowValuesChanged when the value was taken.
    return m_grid->commitCell(index.row(), index.column(), value);
}

// Tells the view that rows are still unread, which makes it call fetchMore when it comes near the
// end of the rows it knows.
bool GridModel::canFetchMore(const QModelIndex& parent) const {
    const Dataset* ds = m_grid->dataset();
    return !parent.isValid() && ds && ds->isOpen() && !ds->allRowsRead();
}

void GridModel::fetchMore(const QModelIndex& parent) {
    // The check is repeated because the lambda below uses the dataset without testing it for null.
    if (!canFetchMore(parent)) return;
    // The rows come through the dataset's rowsAppended.
    RunGuarded(QStringLiteral("读取记录失败"), [&] { m_grid->dataset()->readRemainingRows(); });
}

// Brings the announced row count into line with the rows read so far; a closed dataset counts as
// 0. Rows are added or removed at the end wherever the real change was, and the dataChanged that
// follows covers the contents. Going from 10 rows to 7 announces the removal of rows 7 to 9 and
// then a change of rows 0 to 6.
void GridModel::syncRows() {
    refreshFieldMap();
    const Dataset* ds = m_grid->dataset();
    const int n = ds && ds->isOpen() ? ds->rowsReadSoFar() : 0;
    // Rows change in place, so the title sections (widths, order, hidden columns) survive a
    // filter or sort, which a model reset would throw away.
    if (n > m_rows) {
        // m_rows may change only between the begin and the end call, because the view relies on
        // the old count before and the new one after.
        beginInsertRows({}, m_rows, n - 1);
        m_rows = n;
        endInsertRows();
    } else if (n < m_rows) {
        beginRemoveRows({}, n, m_rows - 1);
        m_rows = n;
        endRemoveRows();
    }
    if (m_rows > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    if (m_rows > 0) Q_EMIT headerDataChanged(Qt::Vertical, 0, m_rows - 1);
}

void GridModel::rowValuesChanged(int row) {
    // A row not announced yet is ignored, as index() would give an invalid index for it; syncRows
    // reports its contents when it comes in.
    if (row < 0 || row >= m_rows || columnCount() == 0) return;
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void GridModel::titlesChanged(int first, int last) {
    if (columnCount() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, first, last);
}

// Opens an insertion that endColumnInsert must close. The caller adds the column to its list
// between the two calls, since columnCount reads that list directly.
void GridModel::insertColumnAt(int i) {
    beginInsertColumns({}, i, i);
    m_inserting = true;
}

void GridModel::endColumnInsert() {
    m_inserting = false;
    endInsertColumns();
    // Until the map is rebuilt, fieldIndex answers -1 for the new column and its cells are empty.
    refreshFieldMap();
}

void GridModel::beginClear() {
    beginResetModel();
}

void GridModel::endClear() {
    // The reset also sets the row count to 0, so the caller has to run syncRows afterwards to get
    // the dataset's rows announced again.
    m_rows = 0;
    endResetModel();
    m_fieldMap.clear();
}

// ============================================================================================
// DataGrid

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    m_titleFont = QFont(QStringLiteral("宋体"), 9);
    m_contentFont = QFont(QStringLiteral("宋体"), 9);
    m_model = new GridModel(this);
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view's own selection is off in row mode: picked rows are kept as bookmarks in
    // m_selection, which is not tied to row positions as a Qt selection is. setBlockSelection
    // turns Qt's selection on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QHeaderView* h = horizontalHeader();
    h->setSectionsClickable(true);
    h->setSectionsMovable(true);
    h->setHighlightSections(false);
    h->setSortIndicatorShown(false);
    h->setMinimumSectionSize(0);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(h, &QHeaderView::sectionClicked, this, [this](int i) { sortByColumnTitle(i); });
    connect(h, &QHeaderView::sectionResized, this, [this](int i, int, int size) {
        // Hiding a column makes the header report a size of 0. Skipping that keeps the remembered
        // width, which setColumnVisible needs to show the column again.
        if (i >= 0 && i < columnCount() && size > 0) m_columns[size_t(i)].width = size;
        if (m_footer) m_footer->update();
    });
    connect(h, &QHeaderView::sectionMoved, this, [this] {
        if (m_footer) m_footer->update();
    });
    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    v->setSectionsClickable(false);
    v->setHighlightSections(false);
    v->setFixedWidth(14);
    m_footer = new GridFooter(this);
    m_footer->hide();
    applyLook();
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataset(Dataset* ds) {
    // Drops all connections from the old dataset to this grid, the lambdas included, as they were
    // made with the grid as context. The picked bookmarks go too, since they belong to the old
    // dataset's rows. A null dataset is allowed and leaves the grid without rows.
    if (m_ds) disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    m_selection.clear();
    m_selectedSet.clear();
    if (m_ds) {
        connect(m_ds, &Dataset::rowsReset, this, &DataGrid::onRowsReset);
        connect(m_ds, &Dataset::rowsAppended, this, [this] {
            m_model->syncRows();
            viewport()->update();
        });
        connect(m_ds, &Dataset::rowChanged, this, [this](int row) {
            // A changed value may alter a total, so the cached footer texts become stale even
            // while the footer is hidden.
            m_footerDirty = true;
            m_model->rowValuesChanged(row);
            if (m_footer->isVisible()) m_footer->update();
        });
        connect(m_ds, &Dataset::currentChanged, this, &DataGrid::onCurrentRowChanged);
        connect(m_ds, &Dataset::stateChanged, this, [this] { viewport()->update(); });
        connect(m_ds, &QObject::destroyed, this, [this] {
            // By the time destroyed is emitted only the QObject part of the dataset is left. The
            // pointer must be null before syncRows runs, or the model would call into a dead
            // object.
            m_ds = nullptr;
            m_model->syncRows();
        });
    }
    onRowsReset();
}

void DataGrid::onRowsReset() {
    m_footerDirty = true;
    // Setting the current cell below calls currentChanged. With the flag set it does not try to
    // move the dataset, whose record is the one being followed here.
    m_syncing = true;
    m_model->syncRows();
    resyncSelection();
    if (m_ds && m_ds->recNo() >= 0 && m_ds->recNo() < m_model->rowCount() && columnCount() > 0) {
        // The user's column is kept over a filter or sort. Without a current cell the leftmost
        // column in display order is taken, which need not be logical column 0.
        const int col =
            currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
        setCurrentIndex(m_model->index(m_ds->recNo(), std::max(col, 0)));
    }
    m_syncing = false;
    viewport()->update();
    if (m_footer->isVisible()) m_footer->update();
}

// The direction from dataset to view: the current cell follows the dataset's record. While
// m_syncing is set the grid itself is causing the move, and there is nothing to follow.
void DataGrid::onCurrentRowChanged(int row) {
    if (m_syncing) return;
    m_syncing = true;
    const QModelIndex cur = currentIndex();
    if (row >= 0 && row < m_model->rowCount() && columnCount() > 0) {
        // The cell is set only when the row differs, and the column is carried over, so a dataset
        // moving down keeps the cursor in its column.
        if (!cur.isValid() || cur.row() != row) {
            const int col = cur.isValid() ? cur.column() : horizontalHeader()->logicalIndex(0);
            setCurrentIndex(m_model->index(row, std::max(col, 0)));
        }
    }
    m_syncing = false;
    viewport()->update();
    verticalHeader()->viewport()->update();
}

// The direction from view to dataset: a new current row moves the dataset's record. Moving
// sideways within the record's own row returns early, so an edit under way goes on from column to
// column and is posted only when the row is left.
void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    viewport()->update();
    verticalHeader()->viewport()->update();
    if (m_syncing || !m_ds || !current.isValid() || current.row() == m_ds->recNo()) return;
    m_syncing = true;
    bool stay = false;
    // The row being left is posted before the move. When posting fails, the cursor goes back to
    // the previous cell; m_syncing is still set then, so the nested call of this method returns at
    // its guard.
    if (m_ds->state() != Dataset::State::Browse) stay = !postEdit();
    if (stay && previous.isValid())
        setCurrentIndex(previous);
    else
        m_ds->moveTo(current.row());
    m_syncing = false;
}

// --- columns ---------------------------------------------------------------------------------

int DataGrid::addColumn(GridColumn c) {
    // Identities are handed out by a running counter that clearColumns does not reset;
    // renumberedIdentity makes up for that.
    c.identity = m_nextIdentity++;
    const int i = columnCount();
    m_model->insertColumnAt(i);
    m_columns.push_back(c);
    m_model->endColumnInsert();
    // Width and visibility can be set only after the insertion is closed, because the header has
    // no section for the column before that.
    setColumnWidth(i, c.width);
    setColumnHidden(i, !c.visible);
    m_footerDirty = true;
    return i;
}

void DataGrid::clearColumns() {
    m_model->beginClear();
    m_columns.clear();
    m_model->endClear();
    // endClear left the row count at 0. Without this call, columns added next would show no rows
    // until the dataset sends another signal.
    m_model->syncRows();
}

int DataGrid::columnByField(const QString& field) const {
    for (int i = 0; i < columnCount(); ++i)
        if (m_columns[size_t(i)].fieldName.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int DataGrid::columnByTag(int tag) const {
    for (int i = 0; i < columnCount(); ++i)
        if (m_columns[size_t(i)].tag == tag) return i;
    return -1;
}

// Counts from the smallest identity present, so a rebuilt column list starts at 1 again:
// identities 7, 8 and 10 become 1, 2 and 4. Gaps stay. The caller must pass a valid column, as i
// is not checked.
int DataGrid::renumberedIdentity(int i) const {
    int smallest = m_columns.empty() ? 0 : m_columns.front().identity;
    for (const auto& c : m_columns)
        smallest = std::min(smallest, c.identity);
    return m_columns[size_t(i)].identity - smallest + 1;
}

// A result of 0 or more implies that the dataset exists and is open; fieldType, footerSum,
// isColumnEditable and commitCell use m_ds without a further test because of that. The lookup by
// name covers a map that has no entry for the column.
int DataGrid::fieldIndexOf(int i) const {
    if (!m_ds || !m_ds->isOpen() || i < 0 || i >= columnCount()) return -1;
    const int fi = m_model->fieldIndex(i);
    return fi >= 0 ? fi : m_ds->fieldIndex(m_columns[size_t(i)].fieldName);
}

FieldType DataGrid::fieldType(int i) const {
    const int fi = fieldIndexOf(i);
    return fi < 0 ? FieldType::Unknown : m_ds->field(fi).type;
}

Qt::Alignment DataGrid::alignmentForType(FieldType t) {
    switch (t) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::Counter:
    case FieldType::Money:
    case FieldType::Float:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

// Entry v is the logical index of the column shown at place v, hidden columns included. With three
// columns and the last one dragged to the front, the result is 2, 0, 1.
std::vector<int> DataGrid::displayOrder() const {
    std::vector<int> order;
    const QHeaderView* h = horizontalHeader();
    for (int v = 0; v < columnCount(); ++v)
        order.push_back(h->logicalIndex(v));
    return order;
}

int DataGrid::displayPosition(int i) const {
    return horizontalHeader()->visualIndex(i);
}

// i is a logical index and position a place on screen. moveSection wants places for both, hence
// the conversion through visualIndex.
void DataGrid::moveColumnTo(int i, int position) {
    QHeaderView* h = horizontalHeader();
    const int from = h->visualIndex(i);
    if (from != position) h->moveSection(from, position);
}

void DataGrid::setColumnTitle(int i, const QString& title) {
    m_columns[size_t(i)].title = title;
    m_model->titlesChanged(i, i);
}

void DataGrid::setColumnWidthValue(int i, int width) {
    m_columns[size_t(i)].width = width;
    setColumnWidth(i, width);
}

// A hidden column answers 0 here, while its remembered width stays in the column for the time it
// is shown again.
int DataGrid::columnWidthValue(int i) const {
    const GridColumn& c = m_columns[size_t(i)];
    return c.visible ? c.width : 0;
}

void DataGrid::setColumnVisible(int i, bool visible) {
    m_columns[size_t(i)].visible = visible;
    // A hidden section reports a width of 0, so the remembered width is put back before the column
    // is shown, or 64 when none is remembered.
    if (visible && columnWidth(i) <= 0)
        setColumnWidth(i, m_columns[size_t(i)].width > 0 ? m_columns[size_t(i)].width : 64);
    setColumnHidden(i, !visible);
    if (m_footer) m_footer->update();
}

void DataGrid::setColumnAlignment(int i, Qt::Alignment a) {
    // Only the horizontal part is kept, because the painting code and the model add the vertical
    // centring themselves.
    m_columns[size_t(i)].alignment = a & Qt::AlignHorizontal_Mask;
    viewport()->update();
    m_footer->update();
}

void DataGrid::setColumnTitleAlignment(int i, Qt::Alignment a) {
    m_columns[size_t(i)].titleAlignment = a & Qt::AlignHorizontal_Mask;
    m_model->titlesChanged(i, i);
}

void DataGrid::setColumnDisplayFormat(int i, const QString& format) {
    m_columns[size_t(i)].displayFormat = format;
    // The footer falls back to the display format when the column has no footer format, so its
    // cached text may be out of date now.
    m_footerDirty = true;
    viewport()->update();
}

void DataGrid::setColumnFooter(int i, FooterType t, const QString& text) {
    m_columns[size_t(i)].footerType = t;
    m_columns[size_t(i)].footerText = text;
    m_footerDirty = true;
    m_footer->update();
}

void DataGrid::setColumnReadOnly(int i, bool ro) {
    m_columns[size_t(i)].readOnly = ro;
}
void DataGrid::setColumnPickList(int i, const QStringList& items) {
    m_columns[size_t(i)].pickList = items;
}
void DataGrid::setColumnEllipsis(int i, bool on) {
    m_columns[size_t(i)].ellipsis = on;
}

// Answers empty for a row beyond those read, which the view may ask for while its row count is
// ahead of the dataset's. Without a display format the dataset's own text is used; otherwise the
// value is fetched and formatted.
QString DataGrid::cellText(int row, int column) const {
    const int fi = m_model->fieldIndex(column);
    if (fi < 0 || !m_ds || row < 0 || row >= m_ds->rowsReadSoFar()) return {};
    const GridColumn& c = m_columns[size_t(column)];
    if (c.displayFormat.isEmpty()) return m_ds->textAt(row, fi);
    return FormatValue(m_ds->valueAt(row, fi), c.displayFormat);
}

// --- look ------------------------------------------------------------------------------------

void DataGrid::setTitleFont(const QFont& f) {
    m_titleFont = f;
    applyLook();
}

void DataGrid::setContentFont(const QFont& f) {
    m_contentFont = f;
    applyLook();
}

void DataGrid::setTitleColor(int n) {
    m_titleColor = n;
    applyLook();
}

void DataGrid::setContentColor(int n) {
    m_contentColor = n;
    applyLook();
}

void DataGrid::setBackgroundColor(int n) {
    m_backgroundColor = n;
    applyLook();
}

void DataGrid::setIndicator(bool on) {
    m_indicator = on;
    verticalHeader()->setVisible(on);
}

// Also used as the height of the footer, so the totals line is as high as a row.
int DataGrid::defaultRowHeight() const {
    return QFontMetrics(m_contentFont).height() + 6;
}

void DataGrid::applyLook() {
    setFont(m_contentFont);
    horizontalHeader()->setFont(m_titleFont);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, ColorFromNumber(m_backgroundColor));
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight());
    // The minimum can go down but not up: with rows of 19 and a minimum of 24 it becomes 19, while
    // a minimum of 15 stays at 15.
    verticalHeader()->setMinimumSectionSize(
        std::min(defaultRowHeight(), verticalHeader()->minimumSectionSize()));
    const int titleHeight = QFontMetrics(m_titleFont).height() + 8;
    horizontalHeader()->setMinimumHeight(titleHeight);
    horizontalHeader()->setMaximumHeight(titleHeight);
    if (columnCount() > 0) m_model->titlesChanged(0, columnCount() - 1);
    // The footer's height comes from the content font, so a changed font needs the footer strip
    // laid out again.
    updateGeometries();
    viewport()->update();
    if (m_footer) m_footer->update();
}

// --- footer ----------------------------------------------------------------------------------

void DataGrid::setFooterVisible(bool on) {
    m_footerVisible = on;
    m_footer->setVisible(on);
    updateGeometries();
}

// The base class lays out headers and viewport first, since the footer takes its place from the
// finished viewport rectangle.
void DataGrid::updateGeometries() {
    QTableView::updateGeometries();
    placeFooter();
}

void DataGrid::placeFooter() {
    // The constructor sets up the model and headers before it creates the footer, so a layout pass
    // can arrive while there is none.
    if (!m_footer) return;
    const int fh = m_footerVisible ? defaultRowHeight() : 0;
    const QMargins m = viewportMargins();
    // The table view keeps its headers in the viewport margins, so left, top and right are passed
    // back unchanged and only the bottom strip is claimed. The comparison avoids a new layout when
    // the strip already has its height.
    if (m.bottom() != fh) setViewportMargins(m.left(), m.top(), m.right(), fh);
    if (m_footerVisible) {
        // QRect::bottom() is the last line inside the rectangle, so the footer starts one pixel
        // below it: a viewport with top 20 and height 100 has bottom 119, and the footer begins at
        // 120.
        const QRect vr = viewport()->geometry();
        m_footer->setGeometry(vr.left(), vr.bottom() + 1, vr.width(), fh);
        m_footer->raise();
        m_footer->update();
    }
}

void DataGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Only sideways scrolling shifts the columns under which the totals stand; scrolling by rows
    // leaves the footer as it is.
    if (dx != 0 && m_footerVisible) m_footer->update();
}

namespace {
// A column's total as a footer shows it: an amount column sums to an amount, nothing to zero.
Value totalValue(const Dataset::ColumnTotal& t, FieldType type) {
    if (type == FieldType::Money && t.sum.kind() != Value::Kind::Money)
        return Value(Money::fromInt(t.sum.isNull() ? 0 : t.sum.toInt()));
    return t.sum.isNull() ? Value(std::int64_t(0)) : t.sum;
}
} // namespace

// Sums one column and, when count is given, stores how many values went into the sum. Each kind
// has its own running total, so whole numbers and amounts are not rounded through a double on the
// way. A column without a field gives an empty value and a count of 0.
Value DataGrid::footerSum(int i, int* count) const {
    const int fi = fieldIndexOf(i);
    int n = 0;
    if (fi < 0) {
        if (count) *count = 0;
        return {};
    }
    if (m_ds->windowed()) {
        // A windowed list sums in SQL, over the rows it shows.
        const Dataset::ColumnTotal t = m_ds->columnTotals({fi}).front();
        if (count) *count = int(t.count);
        return totalValue(t, fieldType(i));
    }
    Money money;
    std::int64_t whole = 0;
    double real = 0;
    bool anyMoney = false, anyReal = false;
    const int rows = m_ds->rowCount();
    for (int r = 0; r < rows; ++r) {
        const Value v = m_ds->valueAt(r, fi);
        switch (v.kind()) {
        case Value::Kind::Money:
            money += v.toMoney();
            anyMoney = true;
            ++n;
            break;
        case Value::Kind::Int:
            whole += v.toInt();
            ++n;
            break;
        case Value::Kind::Float:
            real += v.toDouble();
            anyReal = true;
            ++n;
            break;
        // Empty and text values neither add nor count, so an average divides by the numbers alone:
        // 10, empty and 20 average to 15, not 10.
        default:
            break;
        }
    }
    if (count) *count = n;
    // The result takes the widest kind met: one float makes it a float, otherwise an amount or a
    // money field makes it an amount, and only whole numbers stay whole. A money column without
    // values thus still shows a zero amount.
    if (anyReal) return Value(real + double(whole) + money.toDouble());
    if (anyMoney || fieldType(i) == FieldType::Money) return Value(money + Money::fromInt(whole));
    return Value(whole);
}

// Refills the cached text of every column in one pass, and is const because the cache is filled on
// demand from const readers. An error from the dataset leaves through here with the cache still
// marked stale.
void DataGrid::recountFooter() const {
    m_footerTexts.assign(size_t(columnCount()), QString());
    // A windowed list's count and sums come from one aggregate query for every summed column,
    // whether or not its rows are all read.
    std::vector<int> summed, fields;
    std::vector<Dataset::ColumnTotal> totals;
    std::int64_t rows = 0;
    if (m_ds && m_ds->isOpen() && m_ds->windowed()) {
        for (int i = 0; i < columnCount(); ++i) {
            const FooterType t = m_columns[size_t(i)].footerType;
            if ((t == FooterType::Sum || t == FooterType::Avg) && fieldIndexOf(i) >= 0) {
                // The two lists run in parallel, so totals[k] belongs to column summed[k]. With
                // sums in columns 1 and 4, column 4 finds its total at totals[1].
                summed.push_back(i);
                fields.push_back(fieldIndexOf(i));
            }
        }
        totals = m_ds->columnTotals(fields, &rows);
    } else if (m_ds && m_ds->isOpen()) {
        rows = m_ds->rowCount();
    }
    const auto sumOf = [&](int i, int* n) {
        const auto at = std::find(summed.begin(), summed.end(), i);
        // Columns missing from the shared query, and all columns of a list that is not windowed,
        // are summed one at a time by footerSum.
        if (at == summed.end() || totals.empty()) return footerSum(i, n);
        const Dataset::ColumnTotal& t = totals[size_t(at - summed.begin())];
        if (n) *n = int(t.count);
        return totalValue(t, fieldType(i));
    };
    for (int i = 0; i < columnCount(); ++i) {
        const GridColumn& c = m_columns[size_t(i)];
        const QString fmt = c.footerFormat.isEmpty() ? c.displayFormat : c.footerFormat;
        QString t;
        switch (c.footerType) {
        case FooterType::None:
            break;
        case FooterType::Static:
            t = c.footerText;
            break;
        case FooterType::Count:
            t = QString::number(rows);
            break;
        case FooterType::Sum:
            t = FormatValue(sumOf(i, nullptr), fmt);
            break;
        case FooterType::Avg: {
            int n = 0;
            const Value sum = sumOf(i, &n);
            // Without a number there is no average: the text stays empty and a division by 0 is
            // avoided. A sum, in contrast, shows zero.
            if (n == 0) break;
            // An amount is divided as an amount, so the average keeps its kind and suits a money
            // format.
            if (sum.kind() == Value::Kind::Money)
                t = FormatValue(Value(sum.toMoney().dividedBy(n)), fmt);
            else
                t = FormatValue(Value(sum.toDouble() / n), fmt);
            break;
        }
        }
        m_footerTexts[size_t(i)] = t;
    }
    m_footerDirty = false;
}

// Gives 0 for a column that needs no room. Otherwise a text 60 pixels wide needs 60 + 3 + 4 + 2 =
// 69. The text is measured in the column's own font, the one the footer paints with.
int DataGrid::footerWidthNeeded(int i) const {
    if (i < 0 || i >= columnCount() || m_columns[size_t(i)].footerType == FooterType::None) return 0;
    // A long list's footer not counted yet needs no room yet: its column widens when it is.
    const QString text = paintedFooterText(i);
    if (text.isEmpty()) return 0;
    const QFontMetrics fm(m_columns[size_t(i)].font.value_or(m_contentFont));
    // the text, its padding and the column's right-hand rule
    return fm.horizontalAdvance(text) + kFooterPadLeft + kFooterPadRight + 2;
}

int DataGrid::columnArea() const {
    int w = width() - 2 * frameWidth();
    // isHidden tells whether the indicator was switched off. isVisible would also be false before
    // the window is shown, and the indicator's width would then be left out by mistake.
    if (!verticalHeader()->isHidden()) w -= verticalHeader()->width();
    // Room for the vertical scroll bar is kept whether or not it shows now: the rows change.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        w -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return std::max(0, w);
}

// The footer text for painting and measuring. A stale windowed list gives an empty text at once
// and queues the count for the event loop, so no query runs during a paint; other lists are
// counted straight away by footerText.
QString DataGrid::paintedFooterText(int i) const {
    if ((m_footerDirty || m_footerTexts.size() != size_t(columnCount())) && m_ds && m_ds->isOpen() &&
        m_ds->windowed()) {
        if (!m_footerQueued) {
            // One paint asks for several columns, and more paints may come before the timer fires;
            // the flag makes them share a single count.
            m_footerQueued = true;
            // A timer of 0 fires when control is back in the event loop. With the grid as its
            // context, it does not fire after the grid is destroyed.
            QTimer::singleShot(0, const_cast<DataGrid*>(this), [this] {
                m_footerQueued = false;
                // Counted meanwhile by a reader of a footer's text, it is still to be made room for.
                if (m_footerDirty) RunGuarded(QStringLiteral("统计合计失败"), [this] { recountFooter(); });
                // Cleared even when the count failed, or each repaint would queue the same failing
                // query again. The next change in the dataset marks the totals stale once more.
                m_footerDirty = false;
                // A column keeps at least its footer value.
                auto* self = const_cast<DataGrid*>(this);
                // The flag is cleared before this loop, as footerWidthNeeded would otherwise find
                // the totals stale and answer 0. Columns are only widened, and hidden ones are
                // left alone.
                for (int c = 0; c < columnCount(); ++c)
                    if (const int need = footerWidthNeeded(c); m_columns[size_t(c)].visible && need > columnWidthValue(c))
                        self->setColumnWidthValue(c, need);
                m_footer->update();
            });
        }
        return {};
    }
    return footerText(i);
}

QString DataGrid::footerText(int i) const {
    // Counts at once when stale, for a windowed list too, so a caller gets the real value but may
    // have to wait for the query and may see its error. The size test catches columns added or
    // cleared since the last count.
    if (m_footerDirty || m_footerTexts.size() != size_t(columnCount())) recountFooter();
    return i >= 0 && i < int(m_footerTexts.size()) ? m_footerTexts[size_t(i)] : QString();
}

// --- selection -------------------------------------------------------------------------------

void DataGrid::toggleRowSelection(Bookmark b) {
    // A bookmark of 0 stands for no row and is not picked.
    if (b == 0) return;
    // The set answers whether a row is picked and the vector keeps the order of picking. Both hold
    // the same bookmarks, so they have to be changed together.
    if (m_selectedSet.contains(b)) {
        m_selectedSet.remove(b);
        m_selection.erase(std::find(m_selection.begin(), m_selection.end(), b));
    } else {
        m_selectedSet.insert(b);
        m_selection.push_back(b);
    }
    viewport()->update();
    Q_EMIT selectionListChanged();
}

void DataGrid::addRowSelection(Bookmark b) {
    if (b == 0 || m_selectedSet.contains(b)) return;
    m_selectedSet.insert(b);
    m_selection.push_back(b);
    viewport()->update();
    Q_EMIT selectionListChanged();
}

// Replaces the picked rows and drops zeros and repeats: 3, 0, 5, 3 becomes 3, 5. The signal is
// sent once for the whole list, even when the list is the same as before.
void DataGrid::setSelectedBookmarks(std::vector<Bookmark> list) {
    m_selection.clear();
    m_selectedSet.clear();
    for (Bookmark b : list) {
        if (b != 0 && !m_selectedSet.contains(b)) {
            m_selectedSet.insert(b);
            m_selection.push_back(b);
        }
    }
    viewport()->update();
    Q_EMIT selectionListChanged();
}

void DataGrid::clearRowSelection() {
    if (m_selection.empty()) return;
    m_selection.clear();
    m_selectedSet.clear();
    viewport()->update();
    Q_EMIT selectionListChanged();
}

void DataGrid::resyncSelection() {
    // Called after each rows reset. With a closed dataset no bookmark counts as valid and the list
    // empties.
    if (!m_ds || m_selection.empty()) return;
    // Rows deleted or re-read since they were picked drop out of the list.
    std::vector<Bookmark> kept;
    for (Bookmark b : m_selection)
        if (m_ds->isOpen() && m_ds->bookmarkValid(b)) kept.push_back(b);
    // Rows can only drop out, so equal sizes mean that nothing changed, and no signal is sent for
    // a plain re-read.
    if (kept.size() != m_selection.size()) setSelectedBookmarks(std::move(kept));
}

void DataGrid::setBlockSelection(bool on) {
    m_block = on;
    // The picked rows are dropped in both directions, and the cell selection when block mode ends,
    // so neither kind of selection is left over in the other mode.
    clearRowSelection();
    if (on) {
        setSelectionBehavior(QAbstractItemView::SelectItems);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else {
        selectionModel()->clearSelection();
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::NoSelection);
    }
}

QModelIndexList DataGrid::selectedCells() const {
    return m_block ? selectionModel()->selectedIndexes() : QModelIndexList();
}

void DataGrid::mousePressEvent(QMouseEvent* e) {
    // Each press starts a new gesture, so what an earlier one left behind is reset before the
    // early return below.
    m_pressRow = -1;
    m_pressOnSelected = false;
    m_dragStarted = false;
    const QModelIndex idx = indexAt(e->position().toPoint());
    if (m_block || !m_ds || !idx.isValid() || e->button() != Qt::LeftButton) {
        QTableView::mousePressEvent(e);
        return;
    }
    const int row = idx.row();
    const Bookmark b = m_ds->bookmarkAt(row);
    m_pressPos = e->position().toPoint();
    m_pressRow = row;
    if (e->modifiers() & Qt::ControlModifier) {
        toggleRowSelection(b);
    } else if (e->modifiers() & Qt::ShiftModifier) {
        // The range starts at the dataset's current record, or at the pressed row when there is
        // none. Both ends are included in either direction: from row 5 to row 2 the loop adds 5,
        // 4, 3 and 2.
        const int from = m_ds->recNo() < 0 ? row : m_ds->recNo();
        const int step = row >= from ? 1 : -1;
        for (int r = from;; r += step) {
            addRowSelection(m_ds->bookmarkAt(r));
            if (r == row) break;
        }
    } else if (isRowSelected(b)) {
        // A press on a picked row may start dragging the picked rows; the release clears.
        m_pressOnSelected = true;
    } else {
        clearRowSelection();
    }
    // Comes last, because the base class moves the current cell and with it the dataset's record,
    // which the Shift range above still needs as its start.
    QTableView::mousePressEvent(e);
}

void DataGrid::mouseMoveEvent(QMouseEvent* e) {
    // The startDragDistance threshold keeps a slightly shaky click from becoming a drag. Clearing
    // m_pressRow makes one press start at most one drag.
    if (m_pressRow >= 0 && dragEnabled() && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressRow = -1;
        m_dragStarted = true;
        startRowDrag();
        return;
    }
    if (m_pressRow >= 0 && !m_block) return; // row selection: no rubber band
    QTableView::mouseMoveEvent(e);
}

void DataGrid::mouseReleaseEvent(QMouseEvent* e) {
    // A plain click on a picked row drops the list only now, when it is clear that no drag came of
    // it. After a drag the picked rows stay.
    if (m_pressOnSelected && !m_dragStarted) clearRowSelection();
    m_pressOnSelected = false;
    m_pressRow = -1;
    QTableView::mouseReleaseEvent(e);
}

// The view's own way of starting a drag is led to the same routine, so the dragged data are row
// bookmarks and not the model's default cell data.
void DataGrid::startDrag(Qt::DropActions) {
    startRowDrag();
}

// Writes the picked bookmarks as decimal text with commas, such as "3,8", or the current row's
// when none is picked. Gives null for a missing or empty dataset; otherwise the caller owns the
// object.
QMimeData* DataGrid::rowsMimeData() const {
    if (!m_ds || m_ds->isEmpty()) return nullptr;
    std::vector<Bookmark> rows = m_selection;
    if (rows.empty() && m_ds->recNo() >= 0) rows.push_back(m_ds->bookmarkAt(m_ds->recNo()));
    QStringList parts;
    for (Bookmark b : rows)
        parts << QString::number(b);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDragMimeType), parts.join(u',').toLatin1());
    return mime;
}

// The counterpart of rowsMimeData. Parts that are not a number, or are 0, are passed over, so
// "3,,x,8" gives 3 and 8, and data without the grid's own format give an empty list.
std::vector<DataGrid::Bookmark> DataGrid::draggedRows(const QMimeData* mime) {
    std::vector<Bookmark> rows;
    if (!mime) return rows;
    for (const QByteArray& part : mime->data(QString::fromLatin1(kDragMimeType)).split(',')) {
        bool ok = false;
        const uint b = part.toUInt(&ok);
        if (ok && b) rows.push_back(b);
    }
    return rows;
}

void DataGrid::startRowDrag() {
    QMimeData* mime = rowsMimeData();
    if (!mime) return;
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data here, so startRowDrag has nothing to delete.
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// --- sort ------------------------------------------------------------------------------------

void DataGrid::sortByColumnTitle(int i) {
    if (!m_ds || !m_ds->isOpen() || i < 0 || i >= columnCount()) return;
    const QString field = m_columns[size_t(i)].fieldName;
    if (field.isEmpty() || fieldIndexOf(i) < 0) return;
    // The dataset's sort text is the only memory of the last click: a column sorted by "field ASC"
    // turns to descending, and anything else, a sort by another column included, gives ascending.
    const bool descending = m_ds->sort().compare(field + QStringLiteral(" ASC"), Qt::CaseInsensitive) == 0;
    // An edit under way is posted before the rows change their order; when that fails, the sort is
    // given up.
    if (m_ds->state() != Dataset::State::Browse && !postEdit()) return;
    try {
        m_ds->setSort(field + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    } catch (const DbError& e) {
        ShowWarning(QString::fromUtf8(e.what()));
        return;
    }
    // The marks change only after setSort succeeded, so a failed sort leaves the old arrow on its
    // title. Stripping every title first keeps a single arrow in the grid.
    for (int k = 0; k < columnCount(); ++k)
        m_columns[size_t(k)].title = StripSortMark(m_columns[size_t(k)].title);
    m_columns[size_t(i)].title += descending ? QStringLiteral("↓") : QStringLiteral("↑");
    m_model->titlesChanged(0, columnCount() - 1);
    Q_EMIT titleSorted(i, descending);
}

// --- editing ---------------------------------------------------------------------------------

bool DataGrid::isColumnEditable(int i) const {
    if (m_readOnly || i < 0 || i >= columnCount() || m_columns[size_t(i)].readOnly) return false;
    const int fi = fieldIndexOf(i);
    return fi >= 0 && !m_ds->field(fi).readOnly;
}

// Puts one edited cell into the dataset's edit buffer, opening the edit first if needed; nothing
// is posted here. Returns false when the column is not editable, the edit is refused or the
// dataset throws, and a thrown error is shown to the user.
bool DataGrid::commitCell(int row, int column, const QVariant& value) {
    if (!isColumnEditable(column)) return false;
    const int fi = fieldIndexOf(column);
    try {
        if (m_ds->recNo() != row) {
            // Moving to another record would leave the pending edit behind, so that edit is posted
            // first, and a failure stops the move.
            if (m_ds->state() != Dataset::State::Browse && !postEdit()) return false;
            m_ds->moveTo(row);
        }
        if (m_ds->state() == Dataset::State::Browse) {
            m_ds->edit();
            if (m_ds->state() == Dataset::State::Browse) return false; // beforeEdit refused
        }
        // Empty text becomes null in every field that is not text.
        m_ds->setValue(fi, Value(value.toString()));
    } catch (const DbError& e) {
        ShowWarning(QString::fromUtf8(e.what()));
        return false;
    }
    m_model->rowValuesChanged(row);
    return true;
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only a trigger that would open an editor asks the window: a plain click does not.
    const bool opens = onBeforeCellEdit && index.isValid() && state() != QAbstractItemView::EditingState &&
                       (m_model->flags(index) & Qt::ItemIsEditable) &&
                       (trigger == QAbstractItemView::AllEditTriggers || (trigger & editTriggers()));
    if (opens && !onBeforeCellEdit(*this, index.row())) {
        // After a refused typed key the base class goes on to keyboardSearch with it, so the
        // refusal is noted for that call. Other triggers do not lead to a search and must not
        // leave the flag set.
        m_keyRefused = trigger == QAbstractItemView::AnyKeyPressed;
        return false;
    }
    return QTableView::edit(index, trigger, event);
}

void DataGrid::keyboardSearch(const QString& search) {
    // A key the window refused to edit with is used up: searching with it would move the cursor
    // to another row, and the next key would open an editor there.
    if (std::exchange(m_keyRefused, false)) return;
    QTableView::keyboardSearch(search);
}

// True means that nothing is pending any more and the caller may move or sort; with false the
// callers stay where they are. A dataset already in browse state counts as success.
bool DataGrid::postEdit() {
    if (!m_ds || m_ds->state() == Dataset::State::Browse) return true;
    try {
        return m_ds->post();
    } catch (const DbError& e) {
        ShowWarning(QString::fromUtf8(e.what()));
        return false;
    }
}

void DataGrid::keyPressEvent(QKeyEvent* e) {
    // A refusal matters only for the key that caused it. Left standing, it would swallow the first
    // letter of a later search.
    m_keyRefused = false;
    if (m_ds && state() != QAbstractItemView::EditingState) {
        // While an editor is open this branch is not reached, and Esc gives up that cell only.
        // Pressed once the editor is closed, it cancels the pending changes of the whole record.
        if (e->key() == Qt::Key_Escape && m_ds->state() != Dataset::State::Browse) {
            m_ds->cancel();
            viewport()->update();
            e->accept();
            return;
        }
        // Enter has two meanings: it posts a record with pending changes, and otherwise opens the
        // editor of the current cell. In both cases the key goes no further.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (m_ds->state() != Dataset::State::Browse)
                postEdit();
            else if (currentIndex().isValid() && isColumnEditable(currentIndex().column()))
                edit(currentIndex());
            e->accept();
            return;
        }
        // Ctrl+End goes to the list's last row, past the rows read so far.
        if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier) && !m_ds->allRowsRead()) {
            // Stays false when reading throws. The key is then used up, as the base class would
            // otherwise jump to the last row read so far as if it were the end of the list.
            bool read = false;
            RunGuarded(QStringLiteral("读取记录失败"), [&] {
                m_ds->readRemainingRows();
                read = true;
            });
            if (!read) {
                e->accept();
                return;
            }
        }
    }
    QTableView::keyPressEvent(e);
}

void DataGrid::contextMenuEvent(QContextMenuEvent* e) {
    if (m_popup)
        m_popup->exec(e->globalPos());
    else
        QTableView::contextMenuEvent(e);
}

// ============================================================================================

void SelectAllRows(DataGrid& grid, Dataset& dataset) {
    if (!dataset.isOpen()) return;
    dataset.first();
    // The bookmarks are collected first and handed over in one call, so selectionListChanged is
    // sent once and not for each row.
    std::vector<Dataset::Bookmark> all;
    all.reserve(size_t(dataset.rowCount()));
    for (int r = 0; r < dataset.rowCount(); ++r)
        all.push_back(dataset.bookmarkAt(r));
    grid.setSelectedBookmarks(std::move(all));
    // The walk ends after the last row.
    dataset.last();
    dataset.next();
}

// Builds a read-only column with a centred title. A width of 0 or less keeps the default width of
// GridColumn, and money adds the amount format and right alignment; the caller still has to pass
// the result to addColumn.
GridColumn ListColumn(const QString& field, const QString& title, int width, FooterType footer, bool money) {
    GridColumn col;
    col.fieldName = field;
    col.title = title;
    if (width > 0) col.width = width;
    col.titleAlignment = Qt::AlignHCenter;
    col.readOnly = true;
    col.footerType = footer;
    if (money) {
        col.displayFormat = kMoneyDisplayFormat;
        col.alignment = Qt::AlignRight;
    }
    return col;
}

} // namespace zeph
