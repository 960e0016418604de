/*
 * Lets the user pick one unit category or declare that no scope applies. The radio pair enables or
 * disables the tree and decides, when 选定 is pressed, which branch fills the two result strings.
 * The first show centres the window over its owner, loads the tree and selects its first node;
 * later shows leave the state as it is. Results are read from the public strings after closing.
 */
#include "movements/TSelectGuestTreeForm.h"

#include "core/AppContext.h"
#include "gridtools/Messages.h"
#include "masterdata/CategoryTreeView.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zeph {

TSelectGuestTreeForm::TSelectGuestTreeForm(AppContext& ctx, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("SelectGuestTreeForm"));
    setWindowTitle(QStringLiteral("选择管辖的单位分类"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(320, 440);

    auto* group = new QGroupBox(this);
    auto* gl = new QVBoxLayout(group);
    RadioNone = new QRadioButton(QStringLiteral("选择无权限"), group);
    RadioScope = new QRadioButton(QStringLiteral("选择如下权限:"), group);
    RadioNone->setChecked(true);
    gl->addWidget(RadioNone);
    gl->addWidget(RadioScope);
    auto* buttons = new QButtonGroup(this);
    buttons->addButton(RadioNone, 0);
    buttons->addButton(RadioScope, 1);
    connect(buttons, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });

    TreeView1 = new CategoryTreeView(ctx.connection(), CategoryKind::Units, this);
    // idClicked does not fire for setChecked, so the starting state is matched by hand: RadioNone
    // is checked, hence the tree starts disabled.
    TreeView1->setEnabled(false);
    PopupMenuTree = new QMenu(this);
    TreeView1->addExpandAllAction(PopupMenuTree);
    TreeView1->setPopupMenu(PopupMenuTree);

    BtnOk = new QPushButton(QStringLiteral("选定"), this);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    connect(BtnOk, &QPushButton::clicked, this, &TSelectGuestTreeForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TSelectGuestTreeForm::BtnCancelClick);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(BtnOk);
    row->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(TreeView1, 1);
    layout->addLayout(row);
}

void TSelectGuestTreeForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // FormShow sets the flag, so calling it before the window is shown also skips the centring
    // here.
    if (m_shown) return;
    if (QWidget* owner = parentWidget()) move(owner->window()->frameGeometry().center() - rect().center());
    FormShow();
}

void TSelectGuestTreeForm::FormShow() {
    if (m_shown) return;
    m_shown = true;
    RefreshTree();
    TreeView1->SelectFirstAndExpand();
}

void TSelectGuestTreeForm::RefreshTree() {
    try {
        TreeView1->RefreshTree();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
}

void TSelectGuestTreeForm::RadioGroup1Click() {
    TreeView1->setEnabled(RadioScope->isChecked());
}

void TSelectGuestTreeForm::BtnOkClick() {
    // The blank is a real answer, distinct from the empty strings that 取消 leaves, so it must not
    // be trimmed before that test.
    if (RadioNone->isChecked()) {
        SelectedClassName = QStringLiteral(" ");
        SelectedClassId = QStringLiteral(" ");
    } else if (CategoryNode* node = TreeView1->selectedNode()) {
        SelectedClassId = QString::number(node->rec.ClassId);
        // Read from the record rather than from the node's visible text, which is display data.
        SelectedClassName = node->rec.ClassName;
    }
    accept();
}

void TSelectGuestTreeForm::BtnCancelClick() {
    SelectedClassName.clear();
    SelectedClassId.clear();
    reject();
}

} // namespace zeph
