/*
 * Runs a maintenance dialog in which a category tree filters a grid of member rows, and boxes
 * below the grid edit the current row. Grid, boxes and toolbar work on one data set, ADOQuery1; a
 * RecordBinding calls FillEditors and UpdateToolbar, and typed input goes back through
 * EditorChanged or DateEdited. A post passes ADOQuery1BeforePost first, whichever button or tree
 * action started it. Actions that change the category or reload the rows must settle the edited
 * row beforehand, through FinishPendingEdit or cancel, because Requery drops an unposted edit.
 */
#include "masterdata/MaintenanceForm.h"

#include "core/AppContext.h"
#include "gridtools/CommonProcs.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DateBox.h"
#include "gridtools/GridFormat.h"
#include "gridtools/LocateFindForm.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/RecordBinding.h"
#include "gridtools/ToolBar.h"
#include "masterdata/MemberDelete.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {
// BulkDelete marks rows by writing -1 to this column. Its SQL text spells the same column name out
// again, so the two must change together.
const QString kCategoryColumn = QStringLiteral("分类编号");
const QString kShortCode = QStringLiteral("名称简码");
constexpr int kShortCodeSize = 10;
// The largest amount a money column takes (the row refuses more).
const Money kMoneyMax = Money::fromInt(100000000000LL);
const QString kSaveFailed = QStringLiteral("保存失败:");
} // namespace

// Builds and connects the widgets but opens no query itself; that waits for FormShow. The binding
// receives callbacks that use the toolbar, grid and boxes before those exist, so Follow is called
// as the last step.
TMaintenanceForm::TMaintenanceForm(AppContext& ctx, MaintenanceTexts texts, QWidget* owner)
    : QDialog(owner), m_ctx(ctx), m_texts(std::move(texts)) {
    setObjectName(m_texts.objectName);
    setWindowTitle(m_texts.caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(1180, 700);

    ADOQuery1 = new Dataset(ctx.connection(), this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    // The binding works on *ADOQuery1, a child object of the dialog. Members are destroyed before
    // QObject deletes the children, so the data set outlives the binding.
    m_binding = std::make_unique<RecordBinding>(
        *ADOQuery1, [this] { FillEditors(); }, [this] { UpdateToolbar(); });

    // toolbar
    PanelToolbar = new QWidget(this);
    auto* bar = MakeToolBarRow(PanelToolbar);
    ToolButton12 = MakeToolButton(PanelToolbar, bar, "ToolButton12", QStringLiteral("增加"),
                                  QStyle::SP_FileDialogNewFolder);
    ToolButton16 =
        MakeToolButton(PanelToolbar, bar, "ToolButton16", QStringLiteral("删除"), QStyle::SP_TrashIcon);
    ToolButton4 =
        MakeToolButton(PanelToolbar, bar, "ToolButton4", QStringLiteral("保存"), QStyle::SP_DialogSaveButton);
    ToolButton6 = MakeToolButton(PanelToolbar, bar, "ToolButton6", QStringLiteral("放弃"),
                                 QStyle::SP_DialogCancelButton);
    ToolButton1 = MakeToolButton(PanelToolbar, bar, "ToolButton1", QStringLiteral("筛选"),
                                 QStyle::SP_FileDialogContentsView);
    ToolButton1->setCheckable(true);
    ToolButton11 =
        MakeToolButton(PanelToolbar, bar, "ToolButton11", QStringLiteral("返回"), QStyle::SP_ArrowBack);
    bar->addStretch(1);
    // Engine errors of a handler are shown, never let into the event loop.
    connect(ToolButton12, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("增加失败："), [this] { ToolButton12Click(); }); });
    connect(ToolButton16, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("删除失败："), [this] { ToolButton16Click(); }); });
    connect(ToolButton4, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButton4Click(); }); });
    connect(ToolButton6, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("放弃失败："), [this] { ToolButton6Click(); }); });
    connect(ToolButton1, &QToolButton::clicked, this, [this](bool down) {
        RunGuarded(QStringLiteral("筛选失败："), [this, down] { ToolButton1Click(down); });
    });
    connect(ToolButton11, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButton11Click(); }); });
    // No row is being edited yet. The enabled state matters beyond looks: ToolButton12Click takes
    // an enabled ToolButton4 as the sign that a row has to be saved before another is added.
    ToolButton4->setEnabled(false);
    ToolButton6->setEnabled(false);

    // tree
    auto* left = new QWidget(this);
    m_leftLayout = new QVBoxLayout(left);
    m_leftLayout->setContentsMargins(0, 0, 0, 0);
    m_leftLayout->setSpacing(2);
    LabelTree = new QLabel(m_texts.treeTitle, left);
    LabelTree->setAlignment(Qt::AlignCenter);
    LabelTree->setFrameShape(QFrame::Panel);
    LabelTree->setFrameShadow(QFrame::Raised);
    LabelTree->setMinimumHeight(22);
    m_leftLayout->addWidget(LabelTree);
    TreeView1 = new CategoryTreeView(ctx.connection(), m_texts.kind, left);
    TreeView1->setToolTip(m_texts.treeHint);
    m_leftLayout->addWidget(TreeView1, 1);

    PopupMenuTree = new QMenu(this);
    PopupMenuTree->setObjectName(QStringLiteral("PopupMenuTree"));
    // The action is put on the tree as well as in the menu, and its shortcut context is the widget
    // with its children, so the keys work while the focus is in the tree, without opening the
    // menu.
    auto addTreeItem = [this](const char* name, const QString& text, QKeySequence key,
                              void (TMaintenanceForm::*h)()) {
        QAction* a = PopupMenuTree->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        TreeView1->addAction(a);
        connect(a, &QAction::triggered, this, [this, h, text] {
            // Blanks are taken out of the menu text for the error heading, so "重 命 名" gives
            // "重命名失败：".
            RunGuarded(QString(text).remove(QLatin1Char(' ')) + QStringLiteral("失败："),
                       [this, h] { (this->*h)(); });
        });
        return a;
    };
    N1 = addTreeItem("N1", QStringLiteral("全展开"), QKeySequence(Qt::CTRL | Qt::Key_K),
                     &TMaintenanceForm::N1Click);
    N8 = addTreeItem("N8", QStringLiteral("全闭合"), QKeySequence(Qt::CTRL | Qt::Key_B),
                     &TMaintenanceForm::N8Click);
    PopupMenuTree->addSeparator()->setObjectName(QStringLiteral("N33"));
    MenuItem1 = addTreeItem("MenuItem1", QStringLiteral("增加子类"), QKeySequence(Qt::CTRL | Qt::Key_Insert),
                            &TMaintenanceForm::MenuItem1Click);
    N12 = addTreeItem("N12", QStringLiteral("重 命 名"), QKeySequence(Qt::CTRL | Qt::Key_E),
                      &TMaintenanceForm::N12Click);
    N13 = addTreeItem("N13", QStringLiteral("删除该类"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                      &TMaintenanceForm::N13Click);
    TreeView1->setPopupMenu(PopupMenuTree);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
                RunGuarded(QStringLiteral("读取数据出错："),
                           [this, cur] { TreeView1Change(CategoryTreeView::nodeOf(cur)); });
            });
    // currentItemChanged stays silent when the clicked node is already current. This second signal
    // lets such a click apply the category again; a click on another node passes through both.
    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this] { RunGuarded(QStringLiteral("读取数据出错："), [this] { TreeView1Click(); }); });
    connect(TreeView1, &CategoryTreeView::nodeEdited, this,
            [this](CategoryNode* n, const QString& newText, const QString& oldText) {
                RunGuarded(QStringLiteral("重命名失败："), [&] { TreeView1Edited(n, newText, oldText); });
            });
    connect(TreeView1, &CategoryTreeView::rowsDropped, this,
            [this](CategoryNode* n, const std::vector<Dataset::Bookmark>& rows) {
                RunGuarded(QStringLiteral("移动失败："), [&] { TreeView1DragDrop(n, rows); });
            });

    // grid
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    DBGridEhCar = new DataGrid(right);
    DBGridEhCar->setObjectName(QStringLiteral("DBGridEhCar"));
    DBGridEhCar->setDataset(ADOQuery1);
    DBGridEhCar->setGridReadOnly(true);
    DBGridEhCar->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEhCar->setToolTip(QStringLiteral("按住Ctrl键用鼠标多选 并可拖拉到左边的其它分类"));
    DBGridEhCar->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGridEhCar->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    rightLayout->addWidget(DBGridEhCar, 1);
    connect(DBGridEhCar, &QAbstractItemView::doubleClicked, this,
            [this] { RunGuarded(QStringLiteral("选定失败："), [this] { DBGridEhCarDblClick(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* selectAll = PopupMenu1->addAction(QStringLiteral("全部选定"));
    selectAll->setObjectName(QStringLiteral("N2"));
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DBGridEhCar->addAction(selectAll);
    connect(selectAll, &QAction::triggered, this,
            [this] { RunGuarded(QStringLiteral("全部选定失败："), [this] { N2Click(); }); });
    PopupMenu1->addSeparator();
    QAction* saveFormat = PopupMenu1->addAction(QStringLiteral("保存格式"));
    saveFormat->setObjectName(QStringLiteral("N4"));
    connect(saveFormat, &QAction::triggered, this,
            [this] { RunGuarded(QStringLiteral("保存格式失败："), [this] { N4Click(); }); });
    DBGridEhCar->setPopupMenu(PopupMenu1);

    PanelEdit = new QGroupBox(right);
    PanelEdit->setObjectName(QStringLiteral("PanelEdit"));
    m_editGrid = new QGridLayout(PanelEdit);
    m_editGrid->setContentsMargins(8, 6, 8, 6);
    m_editGrid->setHorizontalSpacing(8);
    m_editGrid->setVerticalSpacing(4);
    m_editGrid->setColumnStretch(1, 1);
    m_editGrid->setColumnStretch(3, 1);
    rightLayout->addWidget(PanelEdit);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // 220 + 960 is the initial width of 1180. With the stretch factors 0 and 1, later widening
    // goes to the grid side.
    split->setSizes({220, 960});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(PanelToolbar);
    layout->addWidget(split, 1);

    // the member query's events
    ADOQuery1->beforePost = [this](Dataset&) { return ADOQuery1BeforePost(); };
    // Notes the key before the user can change it. afterPost compares against it, and
    // m_editingExisting tells a changed row from a new one.
    ADOQuery1->beforeEdit = [this](Dataset& ds) {
        m_oldKey = ds.asString(m_texts.keyField);
        m_editingExisting = true;
        return true;
    };
    ADOQuery1->afterInsert = [this](Dataset&) {
        m_editingExisting = false;
        m_oldKey.clear();
        try {
            SetNewRowDefaults();
        } catch (const DbError& e) {
            // the new row stays, with the defaults that could be set; the user learns why
            ShowWarning(QStringLiteral("增加失败：") + e.message());
        }
    };
    // Changing FD-0001 to FD-0002 ends in KeyRenamed with both keys; a new row or an unchanged key
    // does not. The old key is copied and the flag cleared before the call, so an edit started
    // from KeyRenamed cannot disturb the values passed to it.
    ADOQuery1->afterPost = [this](Dataset& ds) {
        const bool renamed = m_editingExisting && ds.asString(m_texts.keyField) != m_oldKey;
        const QString oldKey = m_oldKey;
        m_editingExisting = false;
        if (renamed) KeyRenamed(oldKey, ds.asString(m_texts.keyField));
    };
    // A constraint failure is worded as a repeated key; other failures show their own text. The
    // user has been told by then, and the answer is Abort in both cases.
    ADOQuery1->onPostError = [this](Dataset&, const DbError& e) {
        if (e.code() == DbError::Code::Constraint)
            ShowWarning(QStringLiteral("保存失败:\"%1\"不能重复！").arg(m_texts.keyField));
        else
            ShowWarning(QStringLiteral("保存失败:") + e.message());
        return Dataset::PostErrorAction::Abort;
    };
    m_binding->Follow(this);
}

TMaintenanceForm::~TMaintenanceForm() {
    // The boxes outlive this part of the window: a box that loses the focus while they are
    // destroyed must not call a check of a window that is gone.
    for (const Editor& e : m_editors) {
        if (e.line) e.line->disconnect(this);
        if (e.combo) {
            e.combo->disconnect(this);
            // The inner line edit is a sender of its own: addCombo connected its textEdited
            // separately, so disconnecting the combo box does not cover it.
            if (e.combo->lineEdit()) e.combo->lineEdit()->disconnect(this);
        }
        if (e.date) e.date->disconnect(this);
    }
    m_binding->Unhook(this);
    // Grid and data set are both destroyed later, with the dialog's children. Detaching here means
    // the grid does not depend on which of them goes first.
    DBGridEhCar->setDataset(nullptr);
}

void TMaintenanceForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_opened) FormShow();
}

void TMaintenanceForm::FormShow() {
    if (m_opened) return;
    // Set before the loading, not after it: a warning box on the way runs the event loop, and
    // another show event must not begin a second load.
    m_opened = true;
    try {
        ADOQuery1->close();
        ADOQuery1->setSql(TreeView1->logic().tables().memberSql());
        ADOQuery1->open();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
    DBGridEhCar->setDragEnabled(true);
    try {
        TreeView1->RefreshTree();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
    // Selecting a node fires currentItemChanged, and TreeView1Change then sets the filter. The
    // member query is opened earlier for that reason; if that failed, TreeView1Change tries the
    // opening again.
    TreeView1->SelectFirstAndExpand();
    LoadGridFormat(GridPrefix(), *DBGridEhCar);
    UpdateToolbar();
    ShowEditors();
}

// --- edit panel ---------------------------------------------------------------------------------

void TMaintenanceForm::addEditorRow(const QString& label, QWidget* w) {
    // Two label and box pairs share a grid row. The sixth box (m_editCount 5) gets row 2 and
    // column 2 for its label, column 3 for itself; columns 1 and 3 are the ones the constructor
    // lets stretch.
    const int row = m_editCount / 2;
    const int col = (m_editCount % 2) * 2;
    auto* l = new QLabel(label, PanelEdit);
    l->setBuddy(w);
    m_editGrid->addWidget(l, row, col);
    m_editGrid->addWidget(w, row, col + 1);
    ++m_editCount;
}

QLineEdit* TMaintenanceForm::addLineEdit(const QString& label, const QString& column, bool money) {
    auto* e = new QLineEdit(PanelEdit);
    e->setObjectName(QStringLiteral("DBEdit_") + column);
    if (money) e->setAlignment(Qt::AlignRight);
    addEditorRow(label, e);
    m_editors.push_back({column, e, nullptr, nullptr, money});
    // The handlers keep the index, not a pointer to the entry, because a later push_back may move
    // the vector's storage. Entries must therefore not be removed or reordered once connected.
    const size_t i = m_editors.size() - 1;
    // textEdited comes from typing only, not from setText, so FillEditors can fill the box without
    // being taken for the user.
    connect(e, &QLineEdit::textEdited, this,
            [this, i](const QString& t) { RunGuarded(kSaveFailed, [this, i, &t] { EditorChanged(i, t); }); });
    // an amount is checked when its box is left, not in the middle of typing it
    if (money)
        connect(e, &QLineEdit::editingFinished, this,
                [this, i] { RunGuarded(kSaveFailed, [this, i] { MoneyBoxLeft(i); }); });
    return e;
}

QComboBox* TMaintenanceForm::addCombo(const QString& label, const QString& column, const QStringList& items,
                                      bool editable) {
    auto* c = new QComboBox(PanelEdit);
    c->setObjectName(QStringLiteral("DBComboBox_") + column);
    c->setEditable(editable);
    c->addItems(items);
    addEditorRow(label, c);
    m_editors.push_back({column, nullptr, c, nullptr, false});
    const size_t i = m_editors.size() - 1;
    // An editable box reports in two ways: typing through its line edit, a pick from the list
    // through activated. lineEdit() is null for a box that is not editable, hence the condition.
    if (editable)
        connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, i](const QString& t) {
            RunGuarded(kSaveFailed, [this, i, &t] { EditorChanged(i, t); });
        });
    connect(c, &QComboBox::activated, this, [this, i, c](int) {
        RunGuarded(kSaveFailed, [this, i, c] { EditorChanged(i, c->currentText()); });
    });
    return c;
}

DateBox* TMaintenanceForm::addDatePicker(const QString& label, const QString& column) {
    auto* d = new DateBox(PanelEdit);
    d->setObjectName(QStringLiteral("DateTimePicker1"));
    d->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    d->setSubject(column);
    addEditorRow(label, d);
    m_editors.push_back({column, nullptr, nullptr, d, false});
    const size_t i = m_editors.size() - 1;
    // a date changed by any means is written as a calendar pick is
    connect(d, &DateBox::userChanged, this, [this, i](const QDate& date) {
        RunGuarded(kSaveFailed, [this, i, date] { DateEdited(i, date); });
    });
    // typing into the box starts the edit of the row, as typing into any other box does
    connect(d, &DateBox::textTyped, this,
            [this] { RunGuarded(kSaveFailed, [this] { m_binding->StartUserEdit(); }); });
    connect(d, &DateBox::popupClosed, this,
            [this] { RunGuarded(kSaveFailed, [this] { DatePickerCloseUp(); }); });
    return d;
}

// Gives the box a user can type the column's text into, which for an editable combo box is its
// inner line edit. A fixed list, a date box or an unknown column gives null, so callers have to
// test the result.
QLineEdit* TMaintenanceForm::editFor(const QString& column) const {
    for (const Editor& e : m_editors)
        if (e.column == column)
            return e.line ? e.line : (e.combo && e.combo->isEditable() ? e.combo->lineEdit() : nullptr);
    return nullptr;
}

QComboBox* TMaintenanceForm::comboFor(const QString& column) const {
    for (const Editor& e : m_editors)
        if (e.column == column) return e.combo;
    return nullptr;
}

void TMaintenanceForm::ShowEditors() {
    m_binding->Show();
}

// Shows the current row in the boxes. Without an open query or a current row they are blanked. A
// column that cannot be read counts as null, so its box stays blank and the others are still
// filled.
void TMaintenanceForm::FillEditors() {
    const bool has = ADOQuery1->isOpen() && ADOQuery1->recNo() >= 0;
    for (Editor& e : m_editors) {
        // The box is about to show the stored value, so an amount that was held back unwritten is
        // dropped along with its mark.
        e.pending = false;
        Value v;
        if (has) {
            try {
                v = ADOQuery1->value(e.column);
            } catch (const DbError&) {
            }
        }
        QString text = v.isNull() ? QString() : (e.money ? v.toMoney().toString() : v.toString());
        if (e.line) {
            const int size = has && ADOQuery1->findField(e.column)
                                 ? ADOQuery1->field(ADOQuery1->fieldIndex(e.column)).size
                                 : 0;
            // Typing stops at the column's size, so a size of 10 takes 10 characters. A size of 0,
            // as for an unknown column, sets no limit; amounts are checked by value in
            // EditorChanged instead.
            if (size > 0 && !e.money) e.line->setMaxLength(size);
            // setText moves the cursor to the end and clears the undo history, so a box that
            // already shows the value, such as the one being typed in, is left alone.
            if (e.line->text() != text) e.line->setText(text);
        } else if (e.combo) {
            const QSignalBlocker b(e.combo);
            // the list position follows the text, so Up and Down step from the row's value
            e.combo->setCurrentIndex(e.combo->findText(text));
            // Must follow setCurrentIndex, which replaces the edit text itself: a value that is
            // not in the list has index -1, and the box would end up empty.
            if (e.combo->isEditable()) e.combo->setEditText(text);
        } else if (e.date) {
            if (text.isEmpty()) {
                e.date->showDate(QDate());
            } else {
                // a text that is not a date leaves the picker as it is
                try {
                    e.date->showDate(StrToDateYmd(text).date());
                } catch (const DbError&) {
                }
            }
        }
    }
}

// Carries a change from a box to the current row. Nothing is written when StartUserEdit declines.
// An emptied amount box writes an empty Value, while an unusable amount leaves the row untouched
// and sets pending.
void TMaintenanceForm::EditorChanged(size_t index, const QString& text) {
    if (!m_binding->StartUserEdit()) return;
    Editor& e = m_editors[index];
    Value v;
    if (e.money) {
        e.pending = false;
        if (!text.trimmed().isEmpty()) {
            // Text that is no amount, or too large an amount, stays in the box unwritten; the
            // box is checked when it is left and the row when it is saved.
            std::optional<Value> amount;
            // Two tests in turn: parse asks whether the text is an amount, coerced whether a money
            // column accepts it. An amount that is too large passes the first and fails the
            // second, and MoneyBoxProblem relies on this difference.
            if (const std::optional<Money> m = Money::parse(text)) {
                try {
                    amount = Value(*m).coerced(FieldType::Money, e.column);
                } catch (const DbError&) {
                }
            }
            if (!amount) {
                // While this is set, the row still holds the earlier amount and not what the box
                // shows. ADOQuery1BeforePost therefore has to ask about the boxes: the row alone
                // would look valid.
                e.pending = true;
                return;
            }
            v = *amount;
        }
    } else {
        v = text;
    }
    m_binding->Write([&] { ADOQuery1->setValue(e.column, v); });
}

// An empty result means no problem. Pending text that parses as an amount can only have failed on
// its range, which picks the first message; otherwise the text itself is quoted.
QString TMaintenanceForm::MoneyBoxProblem(const Editor& e) const {
    if (!e.pending || !e.line) return {};
    const QString text = e.line->text().trimmed();
    if (Money::parse(text))
        return QStringLiteral("\"%1\"的金额超出范围，最大为 %2，最小为 %3！")
            .arg(e.column, kMoneyMax.format(), (-kMoneyMax).format());
    return QStringLiteral("\"%1\"中的“%2”不是有效的金额！").arg(e.column, text);
}

void TMaintenanceForm::MoneyBoxLeft(size_t index) {
    // the message box takes the focus and would end the box's editing a second time
    if (m_checkingBox) return;
    WarnAboutBox(MoneyBoxProblem(m_editors[index]));
}

void TMaintenanceForm::WarnAboutBox(const QString& problem) {
    if (problem.isEmpty()) return;
    // The message box takes the focus from the box it is about, which ends that box's editing:
    // its own check must not warn a second time.
    const bool was = m_checkingBox;
    m_checkingBox = true;
    ShowWarning(problem);
    // The former value is put back rather than false, so a warning raised inside another one does
    // not end the outer one's guard.
    m_checkingBox = was;
}

// The column gets text in year-month-day order: 5 March 2024 is shown as 2024年3月5日 and written as
// 2024-03-05. An invalid date writes an empty Value. FillEditors reads the text back with
// StrToDateYmd.
void TMaintenanceForm::DateEdited(size_t index, const QDate& date) {
    if (!m_binding->StartUserEdit()) return;
    m_binding->Write([&] {
        ADOQuery1->setValue(m_editors[index].column,
                            date.isValid() ? Value(date.toString(QStringLiteral("yyyy-MM-dd"))) : Value());
    });
}

void TMaintenanceForm::DatePickerCloseUp() {
    for (size_t i = 0; i < m_editors.size(); ++i) {
        if (!m_editors[i].date) continue;
        // the drop-down closed without a day on an empty box: nothing to write
        if (m_editors[i].date->isEmpty()) return;
        DateEdited(i, m_editors[i].date->date());
        return;
    }
}

void TMaintenanceForm::UpdateToolbar() {
    const bool editing = EnableSaveCancel(*ADOQuery1, ToolButton4, ToolButton6);
    // the footer sums are off while a row is edited
    for (int c : m_sumColumns)
        DBGridEhCar->setColumnFooter(c, editing ? FooterType::None : FooterType::Sum);
}

// --- validation ---------------------------------------------------------------------------------

bool TMaintenanceForm::ADOQuery1BeforePost() {
    // Returning false refuses the post. The boxes are checked first because their unusable text
    // never reached the row; the row's own values follow.
    Dataset& ds = *ADOQuery1;
    for (const Editor& e : m_editors) {
        // typed text that is no date is refused, never stored as another date or as none
        if (e.date && e.date->warnTyped(true)) return false;
        const QString problem = MoneyBoxProblem(e);
        if (!problem.isEmpty()) {
            WarnAboutBox(problem);
            return false;
        }
    }
    // "FD-0001 " would be a second record that looks like FD-0001
    const QString key = ds.asString(m_texts.keyField);
    // Trimming comes before the test for an empty key, so a key made of blanks becomes empty and
    // is refused below.
    if (key != key.trimmed()) ds.setValue(m_texts.keyField, key.trimmed());
    // Goes through the row's fields, not the boxes, so text set by defaults or by code is checked
    // as well. Null and non-text values are passed over.
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const Value v = ds.value(i);
        if (!v.isNull() && v.kind() == Value::Kind::Text && v.toString().contains(QLatin1Char('\''))) {
            ShowWarning(QStringLiteral("\"%1\"中有禁用的字符！").arg(ds.field(i).name));
            return false;
        }
    }
    if (ds.asString(m_texts.keyField).isEmpty()) {
        ShowWarning(QStringLiteral("\"%1\"不能空！").arg(m_texts.keyField));
        return false;
    }
    // Runs when the key is trimmed and known not to be empty. The short code is derived only after
    // this passes, so a refusal leaves the code as it was.
    if (!CheckRow()) return false;
    // the column holds ten characters; a longer code is cut so that a long name never blocks a save
    ds.setValue(kShortCode, MakeNameShortCode(ds.asString(m_texts.nameField).trimmed()).left(kShortCodeSize));
    return true;
}

// --- tree ---------------------------------------------------------------------------------------

bool TMaintenanceForm::FinishPendingEdit() {
    // Category changes, renames, removals, drags, saving and selecting all rows come through here
    // before they go on. On false each of them stops and leaves the edit to the user.
    return PostPendingEdit(*ADOQuery1, [](const DbError& e) { return kSaveFailed + e.message(); });
}

void TMaintenanceForm::TreeView1Change(CategoryNode* node) {
    // setCurrentItem below fires currentItemChanged at once, which comes back into this method.
    // The flag makes that inner call return before it tries to save again.
    if (m_revertingNode) return;
    TreeView1->SetReadOnly();
    if (!node) return;
    // The row being edited is saved before the grid shows another category; when that is
    // refused the edit stays and so does the category.
    if (!FinishPendingEdit()) {
        // m_selectedId still names the category on show, since it is assigned only after a
        // successful save. The tree has already moved to the new node and is set back to the old
        // one.
        if (CategoryNode* shown = TreeView1->findNode(m_selectedId.toInt()); shown && shown != node) {
            m_revertingNode = true;
            TreeView1->setCurrentItem(shown);
            m_revertingNode = false;
        }
        return;
    }
    m_selectedId = QString::number(node->rec.ClassId);
    m_selectedName = node->rec.ClassName;
    try {
        if (!ADOQuery1->isOpen()) {
            ADOQuery1->setSql(TreeView1->logic().tables().memberSql());
            ADOQuery1->open();
        }
        // The query is not run again for another category; only the filter on its rows changes.
        ADOQuery1->setFilter(CategoryFilter(node->rec.ClassId));
        ADOQuery1->setFiltered(true);
    } catch (const DbError& e) {
        ShowWarning(e.message());
        return;
    }
    // Rows chosen in the former category must not stay chosen: deleting and dragging take their
    // rows from this selection.
    DBGridEhCar->clearRowSelection();
    N12->setVisible(!m_treeEditsHidden &&
                    !(node == TreeView1->rootNode() && node->rec.ClassName == QStringLiteral("全部")));
    // The node shows its name with the number of rows, such as 水泵(12), while rec.ClassName keeps
    // the plain name. The text is passed as a function: the count is taken when it runs, and the
    // name is captured by value so that it does not depend on the node then.
    if (m_texts.decorateCounts)
        TreeView1->SetNodeTextSoon(node, ADOQuery1->allRowsRead(), [this, name = node->rec.ClassName] {
            return ADOQuery1->isOpen() ? QStringLiteral("%1(%2)").arg(name, QString::number(ADOQuery1->countRows()))
                                       : name;
        });
}

// Applies the current category again. N13Click uses it too, to bring filter and count up to date
// after members have moved.
void TMaintenanceForm::TreeView1Click() {
    if (CategoryNode* n = TreeView1->selectedNode()) TreeView1Change(n);
}

bool TMaintenanceForm::SelectCategory(int classId) {
    CategoryNode* n = TreeView1->findNode(classId);
    if (!n) return false;
    // setCurrentItem on the node that is already current fires no signal, so the change is run
    // directly. The result says that the category was found, not that it is shown: a refused save
    // still keeps the former one.
    if (TreeView1->currentItem() == n)
        TreeView1Change(n);
    else
        TreeView1->setCurrentItem(n);
    return true;
}

void TMaintenanceForm::N1Click() {
    try {
        TreeView1->ExpandAll();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
}

void TMaintenanceForm::N8Click() {
    TreeView1->CollapseAll();
}

void TMaintenanceForm::MenuItem1Click() {
    CategoryNode* node = TreeView1->selectedNode();
    try {
        // Without a selected node there are two cases: a tree that has categories needs a parent
        // to be picked, while an empty one gets its root and nothing more.
        if (!node) {
            if (!TreeView1->logic().isEmpty()) {
                ShowWarning(QStringLiteral("请选择父类！"));
                return;
            }
            TreeView1->logic().createRoot();
            TreeView1->RefreshTree();
            return;
        }
        const std::optional<CategoryRow> row = TreeView1->logic().addChild(node->rec.ClassId);
        if (!row) return;
        // The tree is not read again here, so the parent's flag and icon are adjusted by hand once
        // it has a child.
        if (node->rec.LeafFlag == 2) {
            node->rec.LeafFlag = 1;
            node->setIcon(0, CategoryTreeView::leafIcon(1));
        }
        CategoryNode* child = TreeView1->addNode(node, *row);
        node->setExpanded(true);
        TreeView1->StartEdit(child);
    } catch (const DbError& e) {
        ShowWarning(QStringLiteral("增加子类失败：") + e.message());
    }
}

void TMaintenanceForm::N12Click() {
    CategoryNode* node = TreeView1->selectedNode();
    if (!node || node->text(0) == QStringLiteral("全部")) return;
    // Takes the count off first, so the user edits 水泵 and not 水泵(12), whose count would otherwise
    // become part of the name.
    if (m_texts.decorateCounts) TreeView1->SetNodeText(node, node->rec.ClassName);
    TreeView1->StartEdit(node);
}

void TMaintenanceForm::TreeView1Edited(CategoryNode* node, const QString& typed, const QString& oldText) {
    if (!node) return;
    const QString newText = typed.trimmed();
    if (newText.isEmpty()) {
        ShowWarning(QStringLiteral("\"类名称\"不能空！"));
        RestoreNodeText(node, oldText);
        return;
    }
    // the grid is read again after the rename: a row being edited is saved first, or the
    // rename waits
    if (!FinishPendingEdit()) {
        RestoreNodeText(node, oldText);
        return;
    }
    const bool isRoot = node == TreeView1->rootNode();
    const bool rootRule = isRoot && (m_texts.staffTree ? oldText == QStringLiteral("全部")
                                                       : node->rec.ClassName == QStringLiteral("全部"));
    // Stays false when the root rule applies, the category is not found, rename declines or an
    // error is raised, so one branch below puts the text back for all of them.
    bool written = false;
    try {
        if (!rootRule && TreeView1->logic().find(node->rec.ClassId))
            written = TreeView1->logic().rename(node->rec.ClassId, newText);
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
    if (!written) {
        RestoreNodeText(node, oldText);
        return;
    }
    // The names in memory follow only after the rename was written, so a failed one leaves them as
    // they were.
    node->rec.ClassName = newText;
    if (TreeView1->currentItem() == node) m_selectedName = newText;
    TreeView1->SetReadOnly();
    // the grid shows the category name of each row
    Requery();
}

void TMaintenanceForm::RestoreNodeText(CategoryNode* node, const QString& plain) {
    // The shown category carries the count of its rows; the edit took it off.
    if (m_texts.decorateCounts && TreeView1->currentItem() == node && ADOQuery1->isOpen() &&
        QString::number(node->rec.ClassId) == m_selectedId)
        TreeView1->SetNodeText(
            node, QStringLiteral("%1(%2)").arg(node->rec.ClassName, QString::number(ADOQuery1->rowCount())));
    else
        TreeView1->SetNodeText(node, plain);
}

void TMaintenanceForm::N13Click() {
    CategoryNode* node = TreeView1->selectedNode();
    if (!node) {
        ShowWarning(QStringLiteral("请选择类！"));
        return;
    }
    const QString question = m_texts.staffTree
                                 ? QStringLiteral("确定删除“%1”吗?").arg(node->text(0))
                                 : QStringLiteral("确认删除当前类（%1）吗?").arg(node->rec.ClassName);
    if (!AskOkCancel(question)) return;
    // The question comes before the save: declining leaves the edit untouched, and a refused save
    // stops the removal.
    if (!FinishPendingEdit()) return;
    const int id = node->rec.ClassId;
    const bool isRoot = node == TreeView1->rootNode() || id == TreeView1->rootId();
    CategoryNode* parent = CategoryTreeView::nodeOf(node->parent());
    // Handed to remove as the category that takes over: the parent, or the root when the root
    // itself is removed or the node has no parent.
    const int target = isRoot || !parent ? TreeView1->rootId() : parent->rec.ClassId;
    try {
        TreeView1->logic().remove(id, target, TreeView1->rootId());
    } catch (const DbError& e) {
        ShowWarning(QStringLiteral("删除该类失败：") + e.message());
        return;
    }
    // the members now stand in other categories
    Requery();
    if (isRoot) {
        TreeView1->RefreshTree();
        TreeView1->SelectFirstAndExpand();
    } else {
        // The selection leaves the node before it is deleted, so the handlers never work on an
        // item being destroyed. Deleting a tree item takes its child items with it.
        TreeView1->setCurrentItem(parent);
        delete node;
    }
    TreeView1Click();
}

// rows is a copy because it may be filled in here: the dropped rows come first, then the grid's
// chosen rows, then the current row alone.
void TMaintenanceForm::TreeView1DragDrop(CategoryNode* node, std::vector<Dataset::Bookmark> rows) {
    if (!node || !ADOQuery1->isOpen()) return;
    std::optional<CategoryRow> target;
    try {
        target = TreeView1->logic().find(node->rec.ClassId);
    } catch (const DbError&) {
    }
    if (!target) return;
    if (rows.empty()) rows = DBGridEhCar->selectedBookmarks();
    if (rows.empty() && ADOQuery1->recNo() >= 0) rows.push_back(ADOQuery1->bookmark());
    if (rows.empty()) return;
    const QString targetName = m_texts.staffTree ? node->text(0) : node->rec.ClassName;
    const QString question =
        QStringLiteral("确认将所选择的%1（%2等 %3条）拖到%4吗?")
            .arg(TreeView1->logic().tables().kindText, ADOQuery1->asString(m_texts.keyField),
                 QString::number(rows.size()), targetName);
    if (!AskOkCancel(question)) return;
    if (!FinishPendingEdit()) return;
    QString refusal;
    const int moved = TreeView1->logic().moveMembers(*ADOQuery1, rows, node->rec.ClassId, &refusal);
    // The refused row is taken to be the data set's current one, so its key has to be read before
    // Requery reloads the rows.
    const QString refusedKey = refusal.isEmpty() ? QString() : ADOQuery1->asString(m_texts.keyField);
    Requery();
    // A refusal does not mean that nothing was moved, so the message gives the count as well; a
    // negative result is shown as 0.
    if (!refusal.isEmpty())
        ShowWarning(QStringLiteral("“%1”未能移动：%2\n已移动 %3 条。")
                        .arg(refusedKey, refusal)
                        .arg(std::max(moved, 0)));
    if (TreeView1->currentItem() == node)
        TreeView1Change(node);
    else
        TreeView1->setCurrentItem(node);
    DBGridEhCar->clearRowSelection();
}

// --- toolbar ------------------------------------------------------------------------------------

int TMaintenanceForm::CategoryForNewRow() const {
    // Until a category has been applied m_selectedId is empty, and new rows go to category 1.
    return m_selectedId.isEmpty() ? 1 : m_selectedId.toInt();
}

void TMaintenanceForm::ToolButton12Click() {
    try {
        // An edit in progress is saved first. If that is refused, no row is added and the user
        // stays on the row with the problem.
        if (ToolButton4->isEnabled() && !ToolButton4Click()) return;
        ADOQuery1->append();
    } catch (const DbError& e) {
        ShowWarning(QStringLiteral("增加失败：") + e.message());
        return;
    }
    if (QLineEdit* e = editFor(m_texts.keyField)) {
        e->setFocus();
        e->selectAll();
    }
}

bool TMaintenanceForm::ToolButton4Click() {
    QLineEdit* keyBox = editFor(m_texts.keyField);
    // Read before the reload, so the row can be found again, and trimmed as ADOQuery1BeforePost
    // trims it: "FD-0001 " in the box is stored and located as FD-0001.
    const QString key = (keyBox ? keyBox->text() : ADOQuery1->asString(m_texts.keyField)).trimmed();
    if (!FinishPendingEdit()) return false;
    Requery();
    ADOQuery1->locate(m_texts.keyField, key);
    // True stands for a saved row; whether locate found it again is not part of the answer.
    // ToolButton12Click and done rely on this result.
    return true;
}

void TMaintenanceForm::ToolButton6Click() {
    if (ADOQuery1->state() != Dataset::State::Browse) ADOQuery1->cancel();
    // Needed in the Browse state too: text that never reached the row is replaced by the stored
    // value.
    ShowEditors();
}

void TMaintenanceForm::ToolButton16Click() {
    if (!ADOQuery1->isOpen()) return;
    // an unsaved row is dropped first, so the question names a stored row
    if (ADOQuery1->state() != Dataset::State::Browse) ADOQuery1->cancel();
    if (ADOQuery1->isEmpty() || ADOQuery1->recNo() < 0) return;
    const QString key = ADOQuery1->asString(m_texts.keyField);
    const std::vector<Dataset::Bookmark> rows = DBGridEhCar->selectedBookmarks();
    // With fewer than two rows chosen, the current row is deleted, the one named in the question.
    if (rows.size() < 2) {
        if (!AskOkCancel(m_texts.deleteOne.arg(key))) return;
        try {
            DeleteMembers(m_ctx.connection(), m_texts.kind, {key});
        } catch (const DbError& e) {
            ShowWarning(e.message());
        }
        DBGridEhCar->clearRowSelection();
        Requery();
        return;
    }
    if (!AskOkCancel(m_texts.deleteMany.arg(key, QString::number(rows.size())))) return;
    BulkDelete(rows);
}

void TMaintenanceForm::BulkDelete(const std::vector<Dataset::Bookmark>& rows) {
    const QString table = TreeView1->logic().tables().memberTable;
    Connection& c = m_ctx.connection();
    QString refusal;
    ADOQuery1->disableControls();
    try {
        // Rows are marked by ordinary posts, then checked, then deleted, all in one transaction
        // that is undone when tx ends without commit. With three rows, a refused second one clears
        // marked and ends the loop: the first mark is undone and nothing is deleted.
        Connection::Transaction tx(c);
        QStringList keys;
        bool marked = true;
        for (Dataset::Bookmark b : rows) {
            if (!ADOQuery1->gotoBookmark(b)) continue;
            bool ok = false;
            try {
                ADOQuery1->edit();
                ADOQuery1->setValue(kCategoryColumn, -1);
                ok = ADOQuery1->post();
            } catch (const DbError& e) {
                // another workstation changed or deleted the row since the list was read
                refusal = QStringLiteral("删除失败：“%1”：%2")
                              .arg(ADOQuery1->asString(m_texts.keyField), e.message());
            }
            if (!ok) {
                // a row its checks refuse keeps the whole delete from happening
                if (ADOQuery1->state() != Dataset::State::Browse) ADOQuery1->cancel();
                marked = false;
                break;
            }
            // Collected after the post, because ADOQuery1BeforePost may have trimmed the key and
            // the delete below must match the stored one.
            keys << ADOQuery1->asString(m_texts.keyField);
        }
        // Read under the write lock the marking took: another workstation may have rented out a
        // row, or moved equipment into a unit, since the list was read.
        // The refusal is shown once the lock is given back (the marks undone with it).
        if (marked) refusal = MembersDeleteRefusal(c, m_texts.kind, keys);
        if (marked && refusal.isEmpty()) {
            // Rows filed under -1 before (a category that does not exist) are not ours to delete.
            const QString sql =
                QStringLiteral("Delete From %1 Where 分类编号=-1 and %2=:key").arg(table, m_texts.keyField);
            for (const QString& k : keys)
                c.execute(sql, {{QStringLiteral("key"), k}});
            tx.commit();
        }
    } catch (const DbError& e) {
        refusal = QStringLiteral("删除失败：") + e.message();
    }
    ADOQuery1->enableControls();
    if (!refusal.isEmpty()) ShowWarning(refusal);
    DBGridEhCar->clearRowSelection();
    // The data set has been given the -1 marks even where the transaction undid them, so the rows
    // are read again after success and failure alike.
    Requery();
}

void TMaintenanceForm::ToolButton1Click(bool down) {
    ToggleSearchWindow(down, *DBGridEhCar, this, ToolButton1);
}

void TMaintenanceForm::ToolButton11Click() {
    // reject ends in done, so this button meets the same check for an unsaved row as Esc and the
    // window's close button.
    reject();
}

void TMaintenanceForm::done(int result) {
    // Returning early keeps the window open with its edit. FormClosing runs only once the closing
    // is settled.
    if (!ConfirmCloseWithPendingEdit(*ADOQuery1, [this] { return ToolButton4Click(); })) return;
    FormClosing();
    QDialog::done(result);
}

void TMaintenanceForm::N2Click() {
    if (ADOQuery1->isOpen() && FinishPendingEdit()) SelectAllRows(*DBGridEhCar, *ADOQuery1);
}

void TMaintenanceForm::N4Click() {
    // Saved under GridPrefix, the name FormShow loads from, so the next opening finds this format.
    if (AskOkCancel(QStringLiteral("确认将当前表的显示格式保存为默认吗？")))
        SaveGridFormat(GridPrefix(), *DBGridEhCar);
}

void TMaintenanceForm::Requery() {
    if (!ADOQuery1->isOpen()) return;
    try {
        // Throws an unposted edit away without asking, which is why callers finish or cancel it
        // themselves. A failed reload is shown and not passed on, so code after the call runs
        // either way.
        if (ADOQuery1->state() != Dataset::State::Browse) ADOQuery1->cancel();
        ADOQuery1->requery();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
}

} // namespace zeph
