/*
 * Edits the user table: a grid picks the row, and the boxes, check list and scope buttons beside
 * it change that row. Widgets and dataset meet in m_binding: ShowRow has it refill the widgets
 * through FillRow, and the edit handlers ask it to start an edit before they write. The password
 * is the exception, as it waits in m_typedPassword until BeforePost hands it over for storing.
 * AfterPost clears it and, for the logged-in user's own row, applies the new rights at once.
 * Closing by any route passes through done(), which deals with an unsaved row.
 */
#include "admin/TUserRightForm.h"

#include "admin/UserRights.h"
#include "core/AppContext.h"
#include "core/WindowOpener.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/RecordBinding.h"
#include "gridtools/ToolBar.h"
#include "movements/TSelectGuestTreeForm.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {
const QString kName = QStringLiteral("用户名称");
const QString kPassword = QStringLiteral("用户口令");
const QString kRights = QStringLiteral("权限字串");
const QString kSaveFailed = QStringLiteral("保存失败:");

// One data scope: its caption and the two columns that hold the chosen unit's name and code. The
// texts are UTF-8 and need fromUtf8 before use.
struct ScopePair {
    const char* label;
    const char* nameColumn;
    const char* codeColumn;
};
// The position in this table is also the index into ScopeEdits and ScopeButtons and the argument
// of ScopeButtonClick.
const ScopePair kScopes[4] = {{"内部仓库：", "内部仓库", "内部仓库代码"},
                              {"租赁单位：", "租赁单位", "租赁单位代码"},
                              {"维修单位：", "维修单位", "维修单位代码"},
                              {"报废账目：", "报废账目", "报废账目代码"}};

// What the user put into a box that showed `shown` before this edit: the text inserted in place
// of what was removed. The mask is never part of a password.
QString insertedText(const QString& shown, const QString& now) {
    // Example: the box shows eight asterisks and x is typed after the third, giving nine
    // characters. The common prefix is 3, the common suffix 5, and mid(3, 9 - 3 - 5) returns x.
    int prefix = 0;
    const int most = int(std::min(shown.size(), now.size()));
    while (prefix < most && shown[prefix] == now[prefix])
        ++prefix;
    int suffix = 0;
    // The limit keeps prefix and suffix from overlapping. When one of eight asterisks is deleted,
    // the prefix is already 7 of 7, the suffix stays 0 and the result is empty.
    while (suffix < most - prefix && shown[shown.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    return now.mid(prefix, now.size() - prefix - suffix);
}
} // namespace

// The length is fixed, so the mask tells nothing about the length of the password.
QString TUserRightForm::PasswordMask() {
    return QString(8, QLatin1Char('*'));
}

TUserRightForm::TUserRightForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : QDialog(owner), m_ctx(ctx) {
    setObjectName(QStringLiteral("UserRightForm"));
    setWindowTitle(QStringLiteral("用户权限管理"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(640, 480);

    // As a child of the window the dataset is deleted after the members, so it outlives m_binding,
    // which refers to it.
    ADOQuery1 = new Dataset(ctx.connection(), this);
    m_binding = std::make_unique<RecordBinding>(
        *ADOQuery1, [this] { FillRow(); }, [this] { UpdateToolbar(); });

    // toolbar
    auto* toolbar = new QWidget(this);
    auto* bar = MakeToolBarRow(toolbar);
    ToolButtonAdd =
        MakeToolButton(toolbar, bar, "ToolButtonAdd", QStringLiteral("增加"), QStyle::SP_FileDialogNewFolder);
    ToolButtonDel =
        MakeToolButton(toolbar, bar, "ToolButtonDel", QStringLiteral("删除"), QStyle::SP_TrashIcon);
    ToolButtonSave =
        MakeToolButton(toolbar, bar, "ToolButtonSave", QStringLiteral("保存"), QStyle::SP_DialogSaveButton);
    ToolButtonCancel = MakeToolButton(toolbar, bar, "ToolButtonCancel", QStringLiteral("放弃"),
                                      QStyle::SP_DialogCancelButton);
    ToolButtonReturn =
        MakeToolButton(toolbar, bar, "ToolButtonReturn", QStringLiteral("返回"), QStyle::SP_ArrowBack);
    bar->addStretch(1);
    // Exceptions must not escape from a slot into Qt's event loop, so the handlers run inside
    // RunGuarded, each with the caption for its own failure.
    connect(ToolButtonAdd, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("增加失败："), [this] { ToolButtonAddClick(); }); });
    connect(ToolButtonDel, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("删除失败："), [this] { ToolButtonDelClick(); }); });
    connect(ToolButtonSave, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButtonSaveClick(); }); });
    connect(ToolButtonCancel, &QToolButton::clicked, this,
            [this] { RunGuarded(QStringLiteral("放弃失败："), [this] { ToolButtonCancelClick(); }); });
    connect(ToolButtonReturn, &QToolButton::clicked, this,
            [this] { RunGuarded(kSaveFailed, [this] { ToolButtonReturnClick(); }); });

    // the users
    DBGridEh1 = new DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(ADOQuery1);
    // The grid just selects the row; changes come from the widgets on the right.
    DBGridEh1->setGridReadOnly(true);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridColumn nameColumn = ListColumn(kName, kName, 150);
    nameColumn.titleAlignment = Qt::AlignHCenter;
    DBGridEh1->addColumn(nameColumn);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    DBGridEh1->setFixedWidth(190);

    // name and password
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 0, 0, 0);
    auto* top = new QGridLayout;
    EditName = new QLineEdit(right);
    EditName->setObjectName(QStringLiteral("DBEditName"));
    EditPassword = new QLineEdit(right);
    EditPassword->setObjectName(QStringLiteral("DBEditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    // 42 is the asterisk, the same character PasswordMask() uses.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    EditPassword->installEventFilter(this);
    auto* nameLabel = new QLabel(QStringLiteral("用户名称："), right);
    nameLabel->setBuddy(EditName);
    auto* passwordLabel = new QLabel(QStringLiteral("登录密码："), right);
    passwordLabel->setBuddy(EditPassword);
    top->addWidget(nameLabel, 0, 0);
    top->addWidget(EditName, 0, 1);
    top->addWidget(passwordLabel, 1, 0);
    top->addWidget(EditPassword, 1, 1);
    rightLayout->addLayout(top);
    // textEdited reports the user's typing and not setText, so filling the box from the row does
    // not count as an edit.
    connect(EditName, &QLineEdit::textEdited, this,
            [this](const QString& t) { RunGuarded(kSaveFailed, [this, &t] { NameEdited(t); }); });
    connect(EditPassword, &QLineEdit::textEdited, this,
            [this](const QString& t) { RunGuarded(kSaveFailed, [this, &t] { PasswordEdited(t); }); });

    // rights
    rightLayout->addWidget(new QLabel(QStringLiteral("操作权限："), right));
    CheckListBox1 = new QListWidget(right);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    // The row number in this list is the position in the rights string, so the order of
    // RightCaptions() must match the stored strings.
    for (const QString& caption : RightCaptions()) {
        auto* item = new QListWidgetItem(caption, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // two columns, nine rows each
    CheckListBox1->setFlow(QListView::TopToBottom);
    CheckListBox1->setWrapping(true);
    CheckListBox1->setResizeMode(QListView::Adjust);
    CheckListBox1->setUniformItemSizes(true);
    CheckListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CheckListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured on the first item, so the list has to be filled before this. A row height of 20 and
    // a frame of 1 give a height of 180 + 2 + 6 = 188.
    const int rowHeight = CheckListBox1->sizeHintForRow(0) + 2;
    CheckListBox1->setGridSize(QSize(170, rowHeight));
    CheckListBox1->setFixedHeight(rowHeight * 9 + 2 * CheckListBox1->frameWidth() + 6);
    CheckListBox1->setMinimumWidth(2 * 170 + 2 * CheckListBox1->frameWidth() + 6);
    rightLayout->addWidget(CheckListBox1);
    // itemChanged also fires when FillRow sets the check marks; the handler sorts those calls out
    // with showing().
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        RunGuarded(kSaveFailed, [this, item] { CheckListBox1ClickCheck(item); });
    });

    // data scopes
    GroupScope = new QGroupBox(QStringLiteral("数据权限："), right);
    auto* scopes = new QGridLayout(GroupScope);
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(GroupScope);
        // The text cannot be typed, because a name without its matching code would split the pair;
        // the picker supplies both.
        edit->setReadOnly(true);
        edit->setObjectName(QStringLiteral("DBEdit_") + QString::fromUtf8(kScopes[i].nameColumn));
        auto* button = new QToolButton(GroupScope);
        button->setText(QStringLiteral("..."));
        button->setObjectName(QStringLiteral("ScopeButton%1").arg(i + 1));
        auto* label = new QLabel(QString::fromUtf8(kScopes[i].label), GroupScope);
        label->setBuddy(edit);
        scopes->addWidget(label, i, 0);
        scopes->addWidget(edit, i, 1);
        scopes->addWidget(button, i, 2);
        ScopeEdits[size_t(i)] = edit;
        ScopeButtons[size_t(i)] = button;
        connect(button, &QToolButton::clicked, this,
                [this, i] { RunGuarded(kSaveFailed, [this, i] { ScopeButtonClick(i); }); });
    }
    rightLayout->addWidget(GroupScope);
    rightLayout->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(DBGridEh1);
    body->addWidget(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->addWidget(toolbar);
    layout->addLayout(body, 1);

    ADOQuery1->beforePost = [this](Dataset&) { return BeforePost(); };
    ADOQuery1->afterPost = [this](Dataset&) { AfterPost(); };
    // Gives a new row its starting name and rights before the user sees it.
    ADOQuery1->afterInsert = [](Dataset& ds) {
        ds.setValue(kName, NewUserName());
        ds.setValue(kRights, NewUserRights());
    };
    // The user is told here, and Abort is returned so that the dataset does not report or retry by
    // itself.
    ADOQuery1->onPostError = [](Dataset&, const DbError& e) {
        ShowWarning(UserPostErrorText(e));
        return Dataset::PostErrorAction::Abort;
    };
    m_binding->Follow(this);
    UpdateToolbar();
}

TUserRightForm::~TUserRightForm() {
    // The dataset and its callbacks live on until the child objects are deleted, when this class's
    // members are already gone. Hence the binding is unhooked here, and the grid lets go of a
    // dataset that may be deleted before it.
    m_binding->Unhook(this);
    DBGridEh1->setDataset(nullptr);
}

void TUserRightForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_opened) FormShow();
}

// The selection waits for the next turn of the event loop, because the mouse press that gave the
// focus would otherwise clear it while placing the cursor. The password is tested again there, as
// typing may have begun in between. Tying the timer to EditPassword cancels it if the box is
// destroyed.
bool TUserRightForm::eventFilter(QObject* watched, QEvent* event) {
    // Typing into the box that shows the mask replaces the mask, wherever the click put the cursor.
    if (watched == EditPassword && event->type() == QEvent::FocusIn && !m_typedPassword &&
        !EditPassword->text().isEmpty())
        QTimer::singleShot(0, EditPassword, [this] {
            if (!m_typedPassword) EditPassword->selectAll();
        });
    return QDialog::eventFilter(watched, event);
}

void TUserRightForm::FormShow() {
    if (m_opened) return;
    // Set first, so a failed open is not repeated on the next show. The window then stays up
    // without rows, and the handlers test isOpen() themselves.
    m_opened = true;
    try {
        ADOQuery1->setSql(QStringLiteral("Select * from 用户权限表"));
        ADOQuery1->open();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
    UpdateToolbar();
    ShowRow();
}

void TUserRightForm::UpdateToolbar() {
    EnableSaveCancel(*ADOQuery1, ToolButtonSave, ToolButtonCancel);
}

void TUserRightForm::ShowRow() {
    m_binding->Show();
}

// Copies the current row into the widgets, or blanks them when there is none. It runs during edits
// as well, so it must not disturb what the user is typing.
void TUserRightForm::FillRow() {
    const bool has = ADOQuery1->isOpen() && ADOQuery1->recNo() >= 0;
    const auto text = [this, has](const QString& column) {
        if (!has) return QString();
        // A column that cannot be read shows as blank, and the remaining widgets are still filled.
        try {
            return ADOQuery1->asString(column);
        } catch (const DbError&) {
            return QString();
        }
    };
    if (has) {
        // The limit follows the column's size and is set before the text, because a smaller limit
        // cuts off text already in the box.
        const int size =
            ADOQuery1->findField(kName) ? ADOQuery1->field(ADOQuery1->fieldIndex(kName)).size : 0;
        if (size > 0) EditName->setMaxLength(size);
    }
    const QString name = text(kName);
    // An equal text is left alone, since setText would move the cursor to the end while the user
    // types in the middle.
    if (EditName->text() != name) EditName->setText(name);

    // The password box shows the typed password while one is being set, otherwise only
    // whether the row has one.
    if (!EditingRow(*ADOQuery1) || !m_typedPassword) {
        // Leaving the edit, for instance by moving to another row, drops a password that was typed
        // but not saved.
        m_typedPassword.reset();
        // The stored value is tested for blank and nothing more; it does not reach the box.
        m_passwordShown = text(kPassword).trimmed().isEmpty() ? QString() : PasswordMask();
        if (EditPassword->text() != m_passwordShown) EditPassword->setText(m_passwordShown);
    }

    const QString rights = text(kRights);
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        // Positions beyond the end of the string count as not granted: 101 checks the first and
        // third items and clears the rest.
        const bool on = i < rights.size() && rights.at(i) == QLatin1Char('1');
        CheckListBox1->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 0; i < 4; ++i) {
        const QString scope = text(QString::fromUtf8(kScopes[i].nameColumn));
        if (ScopeEdits[size_t(i)]->text() != scope) ScopeEdits[size_t(i)]->setText(scope);
    }
}

void TUserRightForm::NameEdited(const QString& t) {
    // When no edit can be started, the typed text is not written to the row.
    if (m_binding->StartUserEdit()) m_binding->Write([&] { ADOQuery1->setValue(kName, t); });
}

// An unset m_typedPassword means the password was not touched, while a set but empty one means the
// user cleared the box. The text is kept out of the dataset until the post.
void TUserRightForm::PasswordEdited(const QString& t) {
    if (!m_binding->StartUserEdit()) return;
    if (m_typedPassword) {
        m_typedPassword = t;
        return;
    }
    // the first change of the box: what was typed replaces the mask
    const QString typed = m_passwordShown.isEmpty() ? t : insertedText(m_passwordShown, t);
    m_typedPassword = typed;
    // The box now swaps the mixture of mask and typing for the typed part alone. From here on its
    // text is the password, and later edits are taken as they are.
    if (typed != t) {
        const QSignalBlocker block(EditPassword);
        EditPassword->setText(typed);
    }
}

// The whole rights string is rebuilt from all the check marks, so it does not matter which item
// changed.
void TUserRightForm::CheckListBox1ClickCheck(QListWidgetItem*) {
    if (m_binding->showing()) return;
    if (!ADOQuery1->isOpen() || ADOQuery1->recNo() < 0) {
        // Without a row there is nothing to change, so the new check mark is taken back.
        ShowRow();
        return;
    }
    std::vector<bool> checked;
    for (int i = 0; i < CheckListBox1->count(); ++i)
        checked.push_back(CheckListBox1->item(i)->checkState() == Qt::Checked);
    const QString name = ADOQuery1->asString(kName);
    const QString rights = RightsFromChecks(checked, name);
    // The comparison keeps a click that RightsFromChecks overrules from opening an edit. The
    // widgets are not refilled during the write; ShowRow does that once afterwards, also when
    // nothing was written.
    if (rights != ADOQuery1->asString(kRights) && m_binding->EnsureEditing())
        m_binding->WithoutShowing([&] { ADOQuery1->setValue(kRights, rights); });
    // the administrator's 用户权限 stays checked
    ShowRow();
}

void TUserRightForm::ScopeButtonClick(int pair) {
    if (pair < 0 || pair >= 4 || !ADOQuery1->isOpen() || ADOQuery1->recNo() < 0) return;
    TSelectGuestTreeForm picker(m_ctx, this);
    ExecModal(&picker);
    // a cancelled picker leaves both empty; "选择无权限" gives a single blank in both
    if (picker.SelectedClassName.isEmpty() && picker.SelectedClassId.isEmpty()) return;
    if (!m_binding->EnsureEditing()) return;
    // Name and code are written in one step, so that they describe the same unit.
    const bool written = m_binding->Write([&] {
        ADOQuery1->setValue(QString::fromUtf8(kScopes[pair].nameColumn), picker.SelectedClassName);
        ADOQuery1->setValue(QString::fromUtf8(kScopes[pair].codeColumn), picker.SelectedClassId);
    });
    if (written) ShowRow();
}

// Last step before a row is stored: the typed password, if there is one, goes to
// PrepareUserRowForPost together with the row. A failure is shown here and answered with false,
// and m_typedPassword is kept for the next try.
bool TUserRightForm::BeforePost() {
    try {
        PrepareUserRowForPost(*ADOQuery1, m_typedPassword);
    } catch (const UserRightsError& e) {
        ShowWarning(e.text());
        return false;
    } catch (const DbError& e) {
        ShowWarning(kSaveFailed + e.message());
        return false;
    }
    return true;
}

void TUserRightForm::AfterPost() {
    // Cleared before ShowRow, so the box goes back from the typed text to the mask.
    m_typedPassword.reset();
    ShowRow();
    // The logged-in user's own row: new rights and scopes take effect at once.
    if (ADOQuery1->asString(kName) != m_ctx.CurrentUser) return;
    // ApplyRights works from the rights just posted, and LoadDataScope reads the row the dataset
    // still stands on, so neither may come after a move to another row.
    m_ctx.CurrentRights = ADOQuery1->asString(kRights);
    m_ctx.ApplyRights(m_ctx.CurrentRights);
    m_ctx.LoadDataScope(*ADOQuery1);
}

void TUserRightForm::ToolButtonAddClick() {
    if (!ADOQuery1->isOpen()) return;
    // An enabled save button stands for a pending edit, which relies on UpdateToolbar keeping it
    // current. If that row cannot be saved, no new one is added and the user stays on it.
    if (ToolButtonSave->isEnabled() && !ToolButtonSaveClick()) return;
    // Reset before the append: FillRow keeps a typed password while a row is being edited, so the
    // former user's password would carry over to the new row.
    m_typedPassword.reset();
    ADOQuery1->append();
    m_passwordShown.clear();
    EditPassword->clear();
    // The proposed name is selected, so typing replaces it.
    EditName->setFocus();
    EditName->selectAll();
}

// The result tells the add button and done() whether they may go on.
bool TUserRightForm::ToolButtonSaveClick() {
    return PostPendingEdit(*ADOQuery1, UserPostErrorText);
}

void TUserRightForm::ToolButtonCancelClick() {
    if (ADOQuery1->isOpen() && ADOQuery1->state() != Dataset::State::Browse) ADOQuery1->cancel();
    // Dropped even when the dataset had nothing to cancel, so ShowRow brings the mask back.
    m_typedPassword.reset();
    ShowRow();
}

void TUserRightForm::ToolButtonDelClick() {
    if (!ADOQuery1->isOpen()) return;
    // an unsaved row is dropped first, so the question names a stored row
    if (ADOQuery1->state() != Dataset::State::Browse) ToolButtonCancelClick();
    // Tested after the cancel, since dropping an unsaved first row can leave the table empty.
    if (ADOQuery1->isEmpty() || ADOQuery1->recNo() < 0) return;
    const QString name = ADOQuery1->asString(kName);
    // The administrator is refused before the question is asked, so that user cannot be deleted
    // from this window.
    if (IsAdminUser(name)) {
        ShowWarning(QStringLiteral("不能删除管理员用户“Admin”!"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确定将\"%1\"删除吗?").arg(name))) return;
    try {
        ADOQuery1->remove();
    } catch (const DbError& e) {
        ShowWarning(QStringLiteral("删除失败：") + e.message());
    }
    // Shows the row the dataset stands on now: a neighbour after a deletion, the same one after a
    // failure.
    ShowRow();
}

void TUserRightForm::ToolButtonReturnClick() {
    // reject() ends in done(), so the return button needs no check of its own for unsaved changes.
    reject();
}

// QDialog brings accept, reject, Escape and the close button here. Returning without the base call
// keeps the window open, for instance when the pending row could not be saved.
void TUserRightForm::done(int result) {
    if (!ConfirmCloseWithPendingEdit(*ADOQuery1, [this] { return ToolButtonSaveClick(); })) return;
    QDialog::done(result);
}

} // namespace zeph
