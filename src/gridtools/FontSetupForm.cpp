/*
 * A dialog that edits the fonts, colours, alignments, column titles and column visibility of a
 * grid directly, so each choice shows in the grid at once. The constructor builds two pages with
 * the same code, 0 for titles and 1 for contents, and takes a snapshot of the grid before it fills
 * the controls. OK merely closes the dialog, while Cancel and Escape write the snapshot back.
 * While the code itself fills controls, m_filling is set, so that the signals this raises are not
 * taken for the user's edits.
 */
#include "gridtools/FontSetupForm.h"

#include "gridtools/DataGrid.h"
#include "gridtools/GridFormat.h"
#include "gridtools/GridLayout.h"
#include "gridtools/Modal.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {

// The rectangle with its outline covers 26 by 12 pixels, which leaves one clear pixel on each side
// of the 28 by 14 icon.
QIcon swatch(int number) {
    QPixmap pm(28, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(ColorFromNumber(number));
    p.drawRect(1, 1, 25, 11);
    return QIcon(pm);
}

// Draws four lines of text, set left (0), centred (1) or right (2), inside columns 2 to 13. The
// line of length 8 starts at 2, 4 or 6 accordingly; those of length 12 fill the width in all
// three.
QIcon alignIcon(int which) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    const int lens[] = {12, 8, 12, 6};
    for (int k = 0; k < 4; ++k) {
        const int len = lens[k];
        const int x = which == 0 ? 2 : which == 1 ? (16 - len) / 2 : 14 - len;
        p.drawLine(x, 3 + k * 3, x + len - 1, 3 + k * 3);
    }
    return QIcon(pm);
}

// The numbers 0, 1 and 2 mean bold, italic and underline here and in setStyle; the two must agree.
QToolButton* styleButton(const QString& text, int which, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setCheckable(true);
    QFont f = b->font();
    f.setBold(which == 0);
    f.setItalic(which == 1);
    f.setUnderline(which == 2);
    b->setFont(f);
    b->setFixedSize(26, 24);
    return b;
}

} // namespace

TFontSetupForm::TFontSetupForm(DataGrid& grid, const QString& key, QWidget* parent)
    : QDialog(parent ? parent : grid.window()), m_grid(grid), m_key(key) {
    setObjectName(QStringLiteral("FontSetupForm"));
    setWindowTitle(QStringLiteral("【字体属性设置】"));
    auto* lay = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildPage(0), QStringLiteral("   标题   "));
    m_tabs->addTab(buildPage(1), QStringLiteral("   内容   "));
    lay->addWidget(m_tabs);

    // What Cancel puts back.
    m_fontString = GridFontString(grid);
    m_titleFace = grid.titleFont().family();
    m_contentFace = grid.contentFont().family();
    m_titleColor = grid.titleColor();
    m_contentColor = grid.contentColor();
    m_backColor = grid.backgroundColor();
    // Kept by column index, not by display position, and restored by the same index in
    // BtnCancelClick.
    for (int i = 0; i < grid.columnCount(); ++i) {
        const GridColumn& c = grid.column(i);
        m_columns.push_back({c.titleAlignment, c.alignment, c.title, c.visible});
    }
    // Comes after the snapshot, so that nothing done through the controls can get into what Cancel
    // restores.
    fillFromGrid();
    fillColumnList();
    // Done with m_filling off and the handlers connected: selecting the row puts the first
    // column's title into the edit above the list.
    if (m_columnList->count() > 0) m_columnList->setCurrentRow(0);
}

// Builds one page and connects its controls. The handlers capture the page number by value and
// look the page up in m_pages when they run. The widget is made without a parent; addTab takes it
// over. Only page 0 gets the column list, and only page 1 the background colour box.
QWidget* TFontSetupForm::buildPage(int i) {
    Page& pg = m_pages[i];
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);

    pg.faceEdit = new QLineEdit(w);
    pg.faceList = new QListWidget(w);
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    pg.faceList->addItems(families);
    pg.sizeEdit = new QLineEdit(w);
    pg.sizeList = new QListWidget(w);
    // The rows keep the order of SizeEntries(), since fillFromGrid uses a row number as an index
    // into it.
    for (const auto& e : SizeEntries())
        pg.sizeList->addItem(e.name);
    pg.faceList->setMinimumSize(180, 200);
    pg.sizeList->setFixedWidth(70);
    pg.sizeEdit->setFixedWidth(70);

    g->addWidget(new QLabel(QStringLiteral("字体："), w), 0, 0);
    g->addWidget(pg.faceEdit, 1, 0);
    g->addWidget(pg.faceList, 2, 0);
    g->addWidget(new QLabel(QStringLiteral("大小："), w), 0, 1);
    g->addWidget(pg.sizeEdit, 1, 1);
    g->addWidget(pg.sizeList, 2, 1);

    auto colorBox = [&](QWidget* parent) {
        auto* box = new QComboBox(parent);
        box->setIconSize(QSize(28, 14));
        // The colour number travels as item data: selectColorEntry finds the entry by it, and the
        // handlers read it back when a colour is chosen.
        for (const auto& e : ColorEntries())
            box->addItem(swatch(e.number), e.name, e.number);
        box->setMaxVisibleItems(16);
        box->setMinimumWidth(160);
        return box;
    };

    auto* styles = new QHBoxLayout;
    pg.bold = styleButton(QStringLiteral("B"), 0, w);
    pg.italic = styleButton(QStringLiteral("I"), 1, w);
    pg.underline = styleButton(QStringLiteral("U"), 2, w);
    styles->addWidget(pg.bold);
    styles->addWidget(pg.italic);
    styles->addWidget(pg.underline);
    styles->addSpacing(12);
    for (int k = 0; k < 3; ++k) {
        auto* b = new QToolButton(w);
        b->setCheckable(true);
        b->setIcon(alignIcon(k));
        b->setFixedSize(26, 24);
        pg.align[k] = b;
        styles->addWidget(b);
        // clicked is not raised by setChecked, so pressAlign and fillFromGrid can set the buttons
        // without coming back here. `down` is the state after the click.
        connect(b, &QToolButton::clicked, this, [this, i, k](bool down) { pressAlign(i, k, down); });
    }
    styles->addStretch();

    auto* colors = new QGridLayout;
    pg.colorBox = colorBox(w);
    if (i == 0) {
        colors->addWidget(new QLabel(QStringLiteral("颜色："), w), 0, 0);
        colors->addWidget(pg.colorBox, 0, 1);
        m_columnEdit = new QLineEdit(w);
        m_columnList = new QListWidget(w);
        m_columnList->setMinimumWidth(160);
        g->addWidget(new QLabel(QStringLiteral("文字与隐藏："), w), 0, 2);
        g->addWidget(m_columnEdit, 1, 2);
        g->addWidget(m_columnList, 2, 2);
        m_columnEdit->installEventFilter(this);
        connect(m_columnList, &QListWidget::currentRowChanged, this, [this](int row) {
            // There is no current row while fillColumnList clears the list, and item(-1) would
            // give a null pointer.
            if (row < 0) return;
            m_filling = true;
            m_columnEdit->setText(m_columnList->item(row)->text());
            m_filling = false;
        });
        // textEdited reports typing only, so the title put in by a change of row is not written
        // back to the grid.
        connect(m_columnEdit, &QLineEdit::textEdited, this, [this](const QString& t) { renameColumn(t); });
        connect(m_columnList, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* it) { toggleColumnVisible(m_columnList->row(it)); });
    } else {
        colors->addWidget(new QLabel(QStringLiteral("文字颜色："), w), 0, 0);
        colors->addWidget(pg.colorBox, 0, 1);
        pg.backColorBox = colorBox(w);
        colors->addWidget(new QLabel(QStringLiteral("背景颜色："), w), 1, 0);
        colors->addWidget(pg.backColorBox, 1, 1);
        // activated is raised by the user's choice, not by setCurrentIndex. chooseColor does not
        // test m_filling, so this choice of signal is what keeps fillFromGrid from writing colours
        // back.
        connect(pg.backColorBox, &QComboBox::activated, this,
                [this, i](int idx) { chooseColor(i, m_pages[i].backColorBox->itemData(idx).toInt(), true); });
    }
    colors->setColumnStretch(2, 1);
    g->addLayout(colors, 3, 0, 1, 3);
    g->addLayout(styles, 4, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    pg.ok = new QPushButton(QStringLiteral("确定(&O)"), w);
    pg.cancel = new QPushButton(QStringLiteral("取消(&C)"), w);
    pg.defaults = new QPushButton(QStringLiteral(" 缺省设置..."), w);
    buttons->addWidget(pg.defaults);
    buttons->addStretch();
    buttons->addWidget(pg.ok);
    buttons->addWidget(pg.cancel);
    g->addLayout(buttons, 5, 0, 1, 3);

    pg.faceEdit->installEventFilter(this);
    pg.sizeEdit->installEventFilter(this);
    // This signal also comes when the code selects a face; chooseFace filters that out through
    // m_filling. The text is empty when no item is current.
    connect(pg.faceList, &QListWidget::currentTextChanged, this, [this, i](const QString& t) {
        if (!t.isEmpty()) chooseFace(i, t);
    });
    connect(pg.faceEdit, &QLineEdit::textEdited, this, [this, i](const QString& t) {
        // Typing a face picks the first listed face starting with it.
        const auto found = m_pages[i].faceList->findItems(t, Qt::MatchStartsWith);
        if (!found.isEmpty()) {
            // A partial match only moves the list. If "Ari" finds "Arial", the guard stops
            // chooseFace and the grid's font stays as it was; once the whole name is typed, in any
            // case, the face is applied in the list's spelling.
            m_filling = true;
            m_pages[i].faceList->setCurrentItem(found.first());
            m_filling = false;
            if (found.first()->text().compare(t, Qt::CaseInsensitive) == 0)
                chooseFace(i, found.first()->text());
        }
    });
    connect(pg.sizeList, &QListWidget::currentTextChanged, this, [this, i](const QString& t) {
        // fillFromGrid also moves this list, and without the test it would apply a size while only
        // showing one. setText does not raise textEdited, hence the direct call to typeSize.
        if (!m_filling && !t.isEmpty()) {
            m_filling = true;
            m_pages[i].sizeEdit->setText(t);
            m_filling = false;
            typeSize(i, t);
        }
    });
    connect(pg.sizeEdit, &QLineEdit::textEdited, this, [this, i](const QString& t) { typeSize(i, t); });
    connect(pg.colorBox, &QComboBox::activated, this,
            [this, i](int idx) { chooseColor(i, m_pages[i].colorBox->itemData(idx).toInt()); });
    // Unlike clicked, toggled is also raised by setChecked, so setStyle has to test m_filling.
    connect(pg.bold, &QToolButton::toggled, this, [this, i](bool on) { setStyle(i, 0, on); });
    connect(pg.italic, &QToolButton::toggled, this, [this, i](bool on) { setStyle(i, 1, on); });
    connect(pg.underline, &QToolButton::toggled, this, [this, i](bool on) { setStyle(i, 2, on); });
    connect(pg.ok, &QPushButton::clicked, this, &TFontSetupForm::BtnOkClick);
    connect(pg.cancel, &QPushButton::clicked, this, &TFontSetupForm::BtnCancelClick);
    connect(pg.defaults, &QPushButton::clicked, this, &TFontSetupForm::BtnDefaultClick);
    return w;
}

// Each edit starts from the grid's present font and changes one property, so face, size and style
// set earlier are kept.
QFont TFontSetupForm::pageFont(int page) const {
    return page == 0 ? m_grid.titleFont() : m_grid.contentFont();
}

// Every font edit of either page ends here, and m_changed tells Cancel that there are fonts to put
// back.
void TFontSetupForm::applyFont(int page, const QFont& f) {
    if (page == 0)
        m_grid.setTitleFont(f);
    else
        m_grid.setContentFont(f);
    m_changed = true;
}

void TFontSetupForm::selectColorEntry(QComboBox* box, int number) {
    // findData gives -1 for a number without an entry, which leaves the box with nothing selected
    // instead of a wrong colour.
    box->setCurrentIndex(box->findData(number));
}

// Shows the grid's present state on both pages. m_filling stays on throughout, because selecting
// faces and sizes and checking style buttons raise the same signals as the user does.
void TFontSetupForm::fillFromGrid() {
    m_filling = true;
    for (int i = 0; i < 2; ++i) {
        Page& pg = m_pages[i];
        const QFont f = pageFont(i);
        pg.faceEdit->setText(f.family());
        // Compares the whole name without regard to case. A family that is not listed leaves the
        // list without a current item, while the edit still shows its name.
        const auto faces = pg.faceList->findItems(f.family(), Qt::MatchFixedString);
        pg.faceList->setCurrentItem(faces.isEmpty() ? nullptr : faces.first());
        // The plain number stands when no entry has this size; otherwise the first entry with the
        // same points is selected and its name replaces the number.
        pg.sizeEdit->setText(QString::number(f.pointSize()));
        pg.sizeList->setCurrentItem(nullptr);
        for (int k = 0; k < pg.sizeList->count(); ++k) {
            if (SizeEntries()[size_t(k)].points == f.pointSize()) {
                pg.sizeList->setCurrentRow(k);
                pg.sizeEdit->setText(pg.sizeList->item(k)->text());
                break;
            }
        }
        selectColorEntry(pg.colorBox, i == 0 ? m_grid.titleColor() : m_grid.contentColor());
        if (pg.backColorBox) selectColorEntry(pg.backColorBox, m_grid.backgroundColor());
        pg.bold->setChecked(f.bold());
        pg.italic->setChecked(f.italic());
        pg.underline->setChecked(f.underline());
        std::vector<Qt::Alignment> aligns;
        for (int c = 0; c < m_grid.columnCount(); ++c)
            aligns.push_back(i == 0 ? m_grid.column(c).titleAlignment : m_grid.column(c).alignment);
        // Codes 1, 2 and 3 press the first, second and third button; any other code leaves all
        // three up. A grid without columns counts as 0.
        const int code = m_grid.columnCount() == 0 ? 0 : AlignmentCode(aligns);
        for (int k = 0; k < 3; ++k)
            pg.align[k]->setChecked(code == k + 1);
    }
    m_filling = false;
}

// Rows follow the display order, so a row number is not a column index. The index is stored under
// Qt::UserRole, and renameColumn and toggleColumnVisible must read it from there.
void TFontSetupForm::fillColumnList() {
    const int keep = m_columnList->currentRow();
    m_filling = true;
    m_columnList->clear();
    for (int c : m_grid.displayOrder()) {
        auto* it = new QListWidgetItem(m_grid.column(c).title, m_columnList);
        it->setData(Qt::UserRole, c);
        if (!m_grid.column(c).visible) it->setForeground(Qt::gray);
    }
    m_filling = false;
    // Runs after the guard is lifted, and the change of row fills the title edit again. What is
    // kept is the position in the list: if the order has changed, another column may be selected.
    if (keep >= 0 && keep < m_columnList->count()) m_columnList->setCurrentRow(keep);
}

void TFontSetupForm::chooseFace(int page, const QString& face) {
    if (m_filling) return;
    QFont f = pageFont(page);
    f.setFamily(face);
    applyFont(page, f);
    m_filling = true;
    m_pages[page].faceEdit->setText(face);
    m_filling = false;
}

void TFontSetupForm::typeSize(int page, const QString& text) {
    const int size = LookupSize(text);
    // Text that gives no usable size, such as an edit just emptied, is passed over; the grid keeps
    // its last size until the text can be read.
    if (size <= 0) return;
    QFont f = pageFont(page);
    f.setPointSize(size);
    applyFont(page, f);
}

// `background` takes precedence over the page; only the second colour box of page 1 passes it as
// true.
void TFontSetupForm::chooseColor(int page, int number, bool background) {
    if (background)
        m_grid.setBackgroundColor(number);
    else if (page == 0)
        m_grid.setTitleColor(number);
    else
        m_grid.setContentColor(number);
    m_changed = true;
}

void TFontSetupForm::setStyle(int page, int which, bool on) {
    // Without this, showing a bold font in fillFromGrid would count as the user pressing the
    // button.
    if (m_filling) return;
    QFont f = pageFont(page);
    if (which == 0)
        f.setBold(on);
    else if (which == 1)
        f.setItalic(on);
    else
        f.setUnderline(on);
    applyFont(page, f);
}

// The three buttons act as a group in which none may be pressed. With the first one down, a click
// on the second releases the first and applies code 2; another click on the second releases it
// too, and the alignment then follows the field types.
void TFontSetupForm::pressAlign(int page, int which, bool down) {
    Page& pg = m_pages[page];
    m_filling = true;
    for (int k = 0; k < 3; ++k)
        pg.align[k]->setChecked(k == which && down);
    m_filling = false;
    if (down) {
        // The codes run from 1 to 3 and the buttons from 0 to 2, the same shift as in
        // fillFromGrid.
        AlignByCode(m_grid, page == 0, which + 1);
    } else {
        AlignByFieldType(m_grid, page == 0);
    }
    m_changed = true;
}

// Runs on each keystroke. Changing the text of the current item does not change the current row,
// so the edit is not refilled while the user types in it.
void TFontSetupForm::renameColumn(const QString& title) {
    if (m_filling) return;
    QListWidgetItem* it = m_columnList->currentItem();
    if (!it) return;
    m_grid.setColumnTitle(it->data(Qt::UserRole).toInt(), title);
    it->setText(title);
    m_changed = true;
}

// A hidden column stays in the list in gray, as fillColumnList also draws it, so that another
// double click can bring it back.
void TFontSetupForm::toggleColumnVisible(int listRow) {
    QListWidgetItem* it = m_columnList->item(listRow);
    if (!it) return;
    const int c = it->data(Qt::UserRole).toInt();
    const bool show = !m_grid.column(c).visible;
    m_grid.setColumnVisible(c, show);
    it->setForeground(show ? palette().color(QPalette::Text) : QColor(Qt::gray));
    m_changed = true;
}

void TFontSetupForm::BtnOkClick() {
    // The grid already holds every change, so there is nothing left to write.
    accept();
}

// Puts the snapshot back. Fonts and colours are applied again only after a change; the column
// states are written in any case, and after the fonts, so that the saved alignments are the ones
// that stand.
void TFontSetupForm::BtnCancelClick() {
    if (m_changed)
        ApplyGridFonts(m_grid, m_fontString, m_titleFace, m_contentFace, QString::number(m_titleColor),
                       QString::number(m_contentColor), QString::number(m_backColor));
    // Bounded by both counts: should the number of columns differ from the snapshot's, only the
    // indexes present in both are restored.
    for (int c = 0; c < m_grid.columnCount() && c < int(m_columns.size()); ++c) {
        const ColumnState& s = m_columns[size_t(c)];
        m_grid.setColumnTitleAlignment(c, s.titleAlign);
        m_grid.setColumnAlignment(c, s.align);
        m_grid.setColumnTitle(c, s.title);
        m_grid.setColumnVisible(c, s.visible);
    }
    reject();
}

// The snapshot is left alone, so Cancel still returns to the state from before the dialog opened.
// Both the column list and the pages are read again from the grid, as their controls would
// otherwise show the old settings.
void TFontSetupForm::BtnDefaultClick() {
    ResetGridToDefaults(m_grid, m_key);
    m_changed = true;
    fillColumnList();
    fillFromGrid();
}

bool TFontSetupForm::eventFilter(QObject* o, QEvent* e) {
    // The type is tested before the cast, since only a key event may be treated as a QKeyEvent.
    // Returning true keeps the key from the edit.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down) {
        // The down arrow in an edit moves to its list.
        for (auto& pg : m_pages) {
            if (o == pg.faceEdit) {
                pg.faceList->setFocus();
                return true;
            }
            if (o == pg.sizeEdit) {
                pg.sizeList->setFocus();
                return true;
            }
        }
        if (o == m_columnEdit) {
            m_columnList->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFontSetupForm::keyPressEvent(QKeyEvent* e) {
    // QDialog answers Escape with a plain reject(), which would close the dialog without restoring
    // the grid.
    if (e->key() == Qt::Key_Escape) {
        BtnCancelClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The result of the dialog is not needed: when it ends through OK or Cancel, the grid holds either
// the new settings or the restored ones.
void FontPopupOnclick(DataGrid& grid, const QString& key) {
    TFontSetupForm form(grid, key);
    ExecModal(&form);
}

} // namespace zeph
