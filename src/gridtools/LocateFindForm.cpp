/*
 * Builds a non-modal search dialog over a grid's dataset and hands the actual searching to a
 * SearchSession. Each handler reads the widgets, calls the session, then copies its answer back:
 * status text to the status bar, condition text to the two memo boxes, remembered values to the
 * drop-down. An event filter turns double-clicks and keys in the child widgets into the same
 * handler calls. ToggleSearchWindow creates and closes the windows and keeps them in a map shared
 * with closeEvent, so that map, the caller's toggle and the window on the screen have to change
 * together.
 */
#include "gridtools/LocateFindForm.h"

#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {

const QString kValuePrompt = QStringLiteral("值");
const QString kDescLabel = QStringLiteral("已选择的条件：双击修改条件");
const QString kExprLabel = QStringLiteral("双击恢复条件描述");

// Windows by toggle, or by grid when there is no toggle. The values are QPointers, so a deleted
// window reads as null and its entry may linger until closeEvent or ToggleSearchWindow removes it.
QHash<QObject*, QPointer<TLocateFindForm>>& openWindows() {
    static QHash<QObject*, QPointer<TLocateFindForm>> h;
    return h;
}

// Signals are blocked so that setting the state here does not run the caller's own toggled
// handlers, which could call ToggleSearchWindow again. A null toggle is accepted.
void setToggle(QObject* toggle, bool down) {
    if (!toggle) return;
    const QSignalBlocker block(toggle);
    if (auto* b = qobject_cast<QAbstractButton*>(toggle))
        b->setChecked(down);
    else if (auto* a = qobject_cast<QAction*>(toggle))
        a->setChecked(down);
}

} // namespace

// An installed prompter gets the text as a Warning, because MessageKind has no error kind; only
// the real box shows the Critical icon.
void ShowSearchError(const QString& text) {
    if (Prompter* p = prompter()) {
        p->prompt(MessageKind::Warning, QStringLiteral("查询筛选"), text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("查询筛选"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    FitBoxToCaption(box);
    box.exec();
}

// The grid must already have a dataset, as it is dereferenced in the initializer list;
// ToggleSearchWindow checks this first.
TLocateFindForm::TLocateFindForm(DataGrid& grid, QObject* toggle, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint), m_grid(&grid), m_session(*grid.dataset()),
      m_toggle(toggle) {
    setObjectName(QStringLiteral("LocateFindForm"));
    setWindowTitle(QStringLiteral("查询筛选"));
    setWindowIcon(QApplication::windowIcon());
    // Closing deletes the window, so nothing may use the form pointer once control is back in the
    // event loop after close().
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(ToolBar1->addAction(QStringLiteral("最首")), &QAction::triggered, this,
            &TLocateFindForm::TbFirstClick);
    connect(ToolBar1->addAction(QStringLiteral("向下")), &QAction::triggered, this,
            &TLocateFindForm::TbNextClick);
    connect(ToolBar1->addAction(QStringLiteral("向上")), &QAction::triggered, this,
            &TLocateFindForm::TbPriorClick);
    connect(ToolBar1->addAction(QStringLiteral("最后")), &QAction::triggered, this,
            &TLocateFindForm::TbLastClick);
    ToolBar1->addSeparator();
    ActFilter = ToolBar1->addAction(QStringLiteral("筛选 "));
    ActFilter->setCheckable(true);
    // Checked before the connect below, so TbFilterClick does not run while the window is still
    // being built.
    ActFilter->setChecked(true);
    connect(ActFilter, &QAction::toggled, this, &TLocateFindForm::TbFilterClick);
    connect(ToolBar1->addAction(QStringLiteral("清空")), &QAction::triggered, this,
            &TLocateFindForm::TbClearClick);
    ToolBar1->addSeparator();
    connect(ToolBar1->addAction(QStringLiteral("关闭")), &QAction::triggered, this, &QWidget::close);
    lay->addWidget(ToolBar1);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("请选择查询条件："), this));
    ListBoxField = new QListWidget(this);
    ListBoxField->setMinimumWidth(130);
    // Rows follow the display order, while each item carries the grid's own column index. With a
    // display order of 2, 0, 1 the first row holds 2, and chosenColumn returns 2, not 0.
    for (int c : grid.displayOrder()) {
        auto* it = new QListWidgetItem(StripSortMark(grid.column(c).title), ListBoxField);
        it->setData(Qt::UserRole, c);
    }
    if (ListBoxField->count() > 0) ListBoxField->setCurrentRow(0);
    left->addWidget(ListBoxField);
    top->addLayout(left);

    auto* middle = new QVBoxLayout;
    auto* group = new QGroupBox(this);
    auto* gl = new QVBoxLayout(group);
    m_compare = new QButtonGroup(this);
    // The button id is the position in ComparisonNames, and setComparison and comparison() cast it
    // to and from Comparison. The names must therefore stay in the order of the enum values.
    for (int k = 0; k < ComparisonNames().size(); ++k) {
        auto* rb = new QRadioButton(ComparisonNames()[k], group);
        m_compare->addButton(rb, k);
        gl->addWidget(rb);
    }
    m_compare->button(0)->setChecked(true);
    middle->addWidget(group);
    BtnAnd = new QPushButton(QStringLiteral("    并且    "), this);
    BtnOr = new QPushButton(QStringLiteral("    或者"), this);
    BtnAnd->setCheckable(true);
    BtnOr->setCheckable(true);
    // Exclusive, yet both may be up.
    connect(BtnAnd, &QPushButton::toggled, this, [this](bool on) {
        if (on) BtnOr->setChecked(false);
    });
    connect(BtnOr, &QPushButton::toggled, this, [this](bool on) {
        if (on) BtnAnd->setChecked(false);
    });
    middle->addWidget(BtnAnd);
    middle->addWidget(BtnOr);
    middle->addStretch();
    top->addLayout(middle);

    auto* right = new QVBoxLayout;
    auto* valueRow = new QHBoxLayout;
    ComboBoxValue = new QComboBox(this);
    ComboBoxValue->setEditable(true);
    // Typed text is not added by the box itself; BtnOkClick fills the list from the session's
    // history.
    ComboBoxValue->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxValue->setEditText(kValuePrompt);
    ComboBoxValue->setMinimumWidth(150);
    ComboBoxValue->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    BtnDrop = new QPushButton(QStringLiteral("↓"), this);
    BtnDrop->setFixedWidth(28);
    BtnOk = new QPushButton(QStringLiteral("确定(&O)"), this);
    valueRow->addWidget(ComboBoxValue, 1);
    valueRow->addWidget(BtnDrop);
    valueRow->addWidget(BtnOk);
    right->addLayout(valueRow);
    ListBoxValue = new QListWidget(this);
    right->addWidget(ListBoxValue);
    top->addLayout(right, 1);
    lay->addLayout(top, 1);

    LabelMemo = new QLabel(kDescLabel, this);
    lay->addWidget(LabelMemo);
    MemoDesc = new QPlainTextEdit(this);
    MemoDesc->setReadOnly(true);
    MemoDesc->setFixedHeight(70);
    MemoExpr = new QPlainTextEdit(this);
    MemoExpr->setReadOnly(true);
    MemoExpr->setFixedHeight(70);
    MemoExpr->hide();
    lay->addWidget(MemoDesc);
    lay->addWidget(MemoExpr);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    lay->addWidget(StatusBar1);

    connect(BtnOk, &QPushButton::clicked, this, &TLocateFindForm::BtnOkClick);
    connect(BtnDrop, &QPushButton::clicked, this, &TLocateFindForm::BtnDropClick);
    connect(ListBoxValue, &QListWidget::itemDoubleClicked, this, &TLocateFindForm::ListBoxValueDblClick);
    ComboBoxValue->installEventFilter(this);
    ComboBoxValue->lineEdit()->installEventFilter(this);
    ListBoxValue->installEventFilter(this);
    // Mouse events of a text edit arrive at its viewport, so a filter on the edit itself would
    // miss the double-click.
    MemoDesc->viewport()->installEventFilter(this);
    MemoExpr->viewport()->installEventFilter(this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then click
    // one of them. Enter is left to eventFilter and keyPressEvent.
    BtnOk->setAutoDefault(false);
    BtnDrop->setAutoDefault(false);
    BtnAnd->setAutoDefault(false);
    BtnOr->setAutoDefault(false);

    // The window works on the dataset; it cannot outlive it.
    connect(grid.dataset(), &QObject::destroyed, this, &QWidget::close);
    resize(560, 380);
    if (owner) {
        const QRect r = owner->frameGeometry();
        // Centres the window on its owner and relies on the resize above: with the owner's centre
        // at (500, 400) and a size of 560 by 380, the top left corner goes to (220, 210).
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

TLocateFindForm::~TLocateFindForm() = default;

QString TLocateFindForm::statusText() const {
    return StatusBar1->currentMessage();
}

void TLocateFindForm::showStatus(const QString& text) {
    if (text.isEmpty())
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(text);
}

// Shows the status at once and, when countLater is set, replaces it with the record count on the
// next pass of the event loop. The timer is bound to this window, so a window deleted in the
// meantime gets no call.
void TLocateFindForm::showOutcome(const SearchSession::Outcome& out) {
    showStatus(out.status);
    if (!out.countLater) return;
    // A long list's count follows its first rows on the screen.
    QTimer::singleShot(0, this, [this] {
        // The dataset may have been closed between scheduling the count and running it.
        if (!m_session.dataset().isOpen()) return;
        RunGuarded(QStringLiteral("统计记录数失败"), [&] { showStatus(m_session.rowCountText()); });
    });
}

void TLocateFindForm::setComparison(Comparison c) {
    if (c == Comparison::None) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted while all buttons are cleared.
        m_compare->setExclusive(false);
        for (auto* b : m_compare->buttons())
            b->setChecked(false);
        m_compare->setExclusive(true);
    } else {
        m_compare->button(int(c))->setChecked(true);
    }
}

Comparison TLocateFindForm::comparison() const {
    // checkedId() is -1 when no button is down, the state setComparison(None) leaves.
    const int id = m_compare->checkedId();
    return id < 0 ? Comparison::None : Comparison(id);
}

int TLocateFindForm::chosenColumn() const {
    QListWidgetItem* it = ListBoxField->currentItem();
    return it ? it->data(Qt::UserRole).toInt() : -1;
}

void TLocateFindForm::showConditions() {
    MemoDesc->setPlainText(m_session.descriptionText());
    MemoExpr->setPlainText(m_session.filterExpression());
}

// Collects column, comparison, value and join, and lets the session judge them. On an error the
// join buttons stay as they were, so the user can correct the input and press again; on success
// they are released and the value list is refreshed.
void TLocateFindForm::BtnOkClick() {
    showStatus({});
    // The QPointer is null once the grid is gone, although this window may still be open.
    if (!m_grid) return;
    const int c = chosenColumn();
    QString field, title;
    FieldType type = FieldType::Unknown;
    // Without a chosen column, the empty field and title and the Unknown type still go to add().
    if (c >= 0) {
        field = m_grid->column(c).fieldName;
        title = StripSortMark(m_grid->column(c).title);
        type = m_grid->fieldType(c);
    }
    QString value = ComboBoxValue->currentText();
    // Ten characters hold a date with a four-digit year, so a time typed after it is dropped. The
    // untouched prompt is left alone.
    if (type == FieldType::Date && value != kValuePrompt) {
        value = value.left(10); // the box itself is cut, as the check reads it
        ComboBoxValue->setEditText(value);
    }
    const JoinMode join = BtnOr->isChecked()    ? JoinMode::Or
                          : BtnAnd->isChecked() ? JoinMode::And
                                                : JoinMode::None;
    const SearchSession::Outcome out = m_session.add(field, title, type, comparison(), value, join);
    if (!out.error.isEmpty()) {
        if (out.error == kExpressionLogicError)
            ShowWarning(out.error);
        else
            ShowSearchError(out.error);
        // The memos are redrawn after a failure too, so they show whatever conditions the session
        // holds now.
        showConditions();
        return;
    }
    BtnAnd->setChecked(false);
    BtnOr->setChecked(false);
    showConditions();
    // The drop-down mirrors the remembered values (30 at most, oldest dropped first).
    const QString text = ComboBoxValue->currentText();
    QStringList shown;
    for (int i = 0; i < ComboBoxValue->count(); ++i)
        shown << ComboBoxValue->itemText(i);
    // Compared whole: once 30 are held, a new value changes the list but not its length.
    if (shown != m_session.history()) {
        // clear() also empties the edit field and addItems() may select the first entry, hence the
        // saved text is put back last.
        ComboBoxValue->clear();
        ComboBoxValue->addItems(m_session.history());
        ComboBoxValue->setEditText(text);
    }
    showOutcome(out);
}

// Fills the candidate list with values for the chosen column. When the session returns no list,
// the previous candidates stay.
void TLocateFindForm::BtnDropClick() {
    const int c = chosenColumn();
    if (c < 0 || !m_grid) return;
    const auto list = m_session.candidates(m_grid->column(c).fieldName);
    if (!list) return;
    ListBoxValue->clear();
    ListBoxValue->addItems(*list);
}

void TLocateFindForm::ListBoxValueDblClick() {
    QListWidgetItem* it = ListBoxValue->currentItem();
    if (!it) return;
    ComboBoxValue->setEditText(it->text());
    ComboBoxValue->setFocus();
}

// Swaps the two memos, using the description's visibility as the state. isVisible() is also false
// while the window itself is hidden, and a call then selects the description.
void TLocateFindForm::MemoDblClick() {
    const bool showExpr = MemoDesc->isVisible();
    MemoDesc->setVisible(!showExpr);
    MemoExpr->setVisible(showExpr);
    LabelMemo->setText(showExpr ? kExprLabel : kDescLabel);
}

// The four step handlers show whatever text the session returns; an empty one clears the previous
// message.
void TLocateFindForm::TbFirstClick() {
    showStatus(m_session.stepFirst());
}

void TLocateFindForm::TbNextClick() {
    showStatus(m_session.stepNext());
}

void TLocateFindForm::TbPriorClick() {
    showStatus(m_session.stepPrior());
}

void TLocateFindForm::TbLastClick() {
    showStatus(m_session.stepLast());
}

// Connected to toggled, so it also runs when code changes the action's state, not just on a click.
// After an error the outcome's status is still shown.
void TLocateFindForm::TbFilterClick(bool down) {
    const SearchSession::Outcome out = m_session.setFilterSwitch(down);
    if (!out.error.isEmpty()) {
        ShowWarning(out.error);
        showConditions();
    }
    showOutcome(out);
}

void TLocateFindForm::TbClearClick() {
    showStatus(m_session.clear());
    showConditions();
}

// Returning true consumes the event, so the widget does not act on it as well; everything
// unhandled goes on to QDialog.
bool TLocateFindForm::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick) {
        if (o == MemoDesc->viewport() || o == MemoExpr->viewport()) {
            MemoDblClick();
            return true;
        }
        if (o == ComboBoxValue->lineEdit()) {
            BtnDropClick();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (o == ComboBoxValue || o == ComboBoxValue->lineEdit()) {
            // Alt+Down is let through, so the combo box can still open its own drop-down.
            if (k->key() == Qt::Key_Down && !(k->modifiers() & Qt::AltModifier)) {
                ListBoxValue->setFocus();
                // A row that is already current is kept; only a list without one starts at the
                // top.
                if (ListBoxValue->count() > 0 && ListBoxValue->currentRow() < 0)
                    ListBoxValue->setCurrentRow(0);
                return true;
            }
            // A key the line edit leaves unhandled moves on to its parent, the combo box, which
            // has this filter too. Consuming it here keeps one press from adding the condition
            // twice.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                BtnOkClick();
                return true;
            }
        }
        if (o == ListBoxValue) {
            // Covers the first row (0) and no current row (-1), so Up also leads back to the value
            // box from an empty list.
            if (k->key() == Qt::Key_Up && ListBoxValue->currentRow() <= 0) {
                ComboBoxValue->setFocus();
                return true;
            }
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                ListBoxValueDblClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

void TLocateFindForm::keyPressEvent(QKeyEvent* e) {
    // Goes through close() so that closeEvent drops the map entry and releases the toggle.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return; // Enter never closes the window
    QDialog::keyPressEvent(e);
}

// Removes this window's entry and those of windows already deleted. erase() returns the next
// position, so the iterator must not be advanced after it. The toggle may be gone by now;
// setToggle then does nothing.
void TLocateFindForm::closeEvent(QCloseEvent* e) {
    for (auto it = openWindows().begin(); it != openWindows().end();) {
        if (it.value() == this || !it.value())
            it = openWindows().erase(it);
        else
            ++it;
    }
    setToggle(m_toggle, false);
    QDialog::closeEvent(e);
}

void ToggleSearchWindow(bool show, DataGrid& grid, QWidget* owner, QObject* toggle) {
    if (auto* b = qobject_cast<QToolButton*>(toggle); b && !b->isCheckable()) {
        ShowWarning(QStringLiteral("请设置查询按钮的Style为tbsCheck！"));
        return;
    }
    // One window per toggle, so two toggles on the same grid can each have their own; without a
    // toggle the grid allows one.
    QObject* key = toggle ? toggle : static_cast<QObject*>(&grid);
    if (show) {
        if (!grid.dataset()) return;
        // A second request brings the open window forward and keeps its conditions.
        if (auto open = openWindows().value(key)) {
            open->raise();
            open->activateWindow();
            return;
        }
        auto* form = new TLocateFindForm(grid, toggle, owner);
        // Overwrites a dead entry left under the same key. The map does not own the form, which
        // deletes itself on close.
        openWindows().insert(key, form);
        setToggle(toggle, true);
        form->show();
        return;
    }
    // close() already erases the entry through closeEvent; value() returned a copy, so that is
    // harmless here. The remove() below then matters only for an entry whose window is dead.
    if (auto open = openWindows().value(key)) open->close();
    openWindows().remove(key);
}

} // namespace zeph
