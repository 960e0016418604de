/*
 * Shows the equipment register beside a category tree and returns the code of the row the user
 * settles on. The first show opens the whole list, then loads the tree, whose initial selection
 * triggers the first category filter. Tree and search box both write the data set's single filter,
 * so whichever was used last decides what the grid shows. 选定 and a double click end in the same
 * handler, which reads the code from the current row.
 */
#include "movements/TSelectSheBeiForm.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/SearchFilter.h"
#include "masterdata/CategoryTreeView.h"
#include "masterdata/TSheBeiWHForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace zeph {

namespace {

// Centres on the owner's top-level window, or on the primary screen's free area when there is no
// owner. With neither, the rectangle is invalid and the window stays where it is.
void centreOn(QWidget* w, QWidget* owner) {
    const QRect area =
        owner ? owner->window()->frameGeometry()
              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect());
    if (area.isValid()) w->move(area.center() - w->rect().center());
}
} // namespace

// Shares the equipment window's own statement, so a column change there reaches this list as well;
// the grid columns and both filters rely on its field names.
QString TSelectSheBeiForm::ListSql() {
    return TSheBeiWHForm::MemberSql();
}

// Joins six "like" tests with "or", so a row matches when one of the columns contains the text.
QString TSelectSheBeiForm::QuickFilterExpr(const QString& typed) {
    if (typed.isEmpty()) return {};
    // A "%" or a backslash typed by the user is a literal character, not a wildcard.
    const QString t = LikeContainsPattern(typed);
    QStringList parts;
    // Only the code is compared with the upper-cased text: typing "ab1" looks for "AB1" in 设备编码,
    // but for "ab1" as typed in the other five columns.
    parts << QStringLiteral("(设备编码 like %1)").arg(LikeContainsPattern(typed.toUpper()));
    for (const char* col : {"名称简码", "设备名称", "规格型号", "标示编号", "备注说明"})
        parts << QStringLiteral("(%1 like %2)").arg(QString::fromUtf8(col), t);
    return parts.join(QStringLiteral(" or "));
}

TSelectSheBeiForm::TSelectSheBeiForm(AppContext& ctx, QWidget* owner) : QDialog(owner), m_ctx(ctx) {
    setObjectName(QStringLiteral("SelectSheBeiForm"));
    setWindowTitle(QStringLiteral("选择设备"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(1080, 600);

    ADOQuery1 = new Dataset(ctx.connection(), this);

    TreeView1 = new CategoryTreeView(ctx.connection(), CategoryKind::Equipment, this);
    TreeView1->setToolTip(QStringLiteral("单位分类"));
    PopupMenuTree = new QMenu(this);
    TreeView1->addExpandAllAction(PopupMenuTree);
    TreeView1->setPopupMenu(PopupMenuTree);
    // Follows the current item instead of clicks, so keyboard moves and the selection made in code
    // by FormShow filter the list too.
    connect(
        TreeView1, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* cur, QTreeWidgetItem*) { TreeView1Change(CategoryTreeView::nodeOf(cur)); });

    auto* right = new QWidget(this);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("模糊搜索："), right));
    Edit1 = new QLineEdit(right);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    search->addWidget(Edit1, 1);
    rl->addLayout(search);
    connect(Edit1, &QLineEdit::textChanged, this, &TSelectSheBeiForm::Edit1Change);

    DBGridEh1 = new DataGrid(right);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(ADOQuery1);
    DBGridEh1->setGridReadOnly(true);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setToolTip(QStringLiteral("双击选定"));
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Each entry gives field, title, width, footer and money format. Field and title can differ:
    // 标示编号 is headed 设备标签. The footer counts the codes and sums 购置价格 and 设备价值.
    const struct {
        const char* field;
        const char* title;
        int width;
        FooterType footer;
        bool money;
    } columns[] = {{"设备编码", "设备编码", 80, FooterType::Count, false},
                   {"设备名称", "设备名称", 110, FooterType::None, false},
                   {"规格型号", "规格型号", 70, FooterType::None, false},
                   {"标准租价", "标准租价", 76, FooterType::None, true},
                   {"计量单位", "计量单位", 56, FooterType::None, false},
                   {"标示编号", "设备标签", 70, FooterType::None, false},
                   {"购置日期", "购置日期", 78, FooterType::None, false},
                   {"购置价格", "购置价格", 100, FooterType::Sum, true},
                   {"设备价值", "设备价值", 100, FooterType::Sum, true},
                   {"类名称", "所属分类", 80, FooterType::None, false}};
    for (const auto& c : columns)
        DBGridEh1->addColumn(
            ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title), c.width, c.footer, c.money));
    DBGridEh1->setFooterVisible(true);
    rl->addWidget(DBGridEh1, 1);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { BtnOkClick(); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(TreeView1);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 860});

    BtnOk = new QPushButton(QStringLiteral("选定"), this);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    connect(BtnOk, &QPushButton::clicked, this, &TSelectSheBeiForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TSelectSheBeiForm::BtnCancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
}

// The data set and the grid are both freed later, by the base class's child cleanup. Detaching
// first keeps the grid from reaching a data set that has already gone.
TSelectSheBeiForm::~TSelectSheBeiForm() {
    DBGridEh1->setDataset(nullptr);
}

void TSelectSheBeiForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_shown) return;
    centreOn(this, parentWidget());
    FormShow();
}

// The list is opened before the tree is loaded because SelectFirstAndExpand can change the current
// item, which runs TreeView1Change and filters the list. If opening fails, the warning is shown
// and the tree still loads.
void TSelectSheBeiForm::FormShow() {
    if (m_shown) return;
    m_shown = true;
    try {
        ADOQuery1->close();
        ADOQuery1->setSql(ListSql());
        ADOQuery1->open();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
    RefreshTree();
    TreeView1->SelectFirstAndExpand();
}

void TSelectSheBeiForm::RefreshTree() {
    try {
        TreeView1->RefreshTree();
    } catch (const DbError& e) {
        ShowWarning(e.message());
    }
}

void TSelectSheBeiForm::TreeView1Change(CategoryNode* node) {
    TreeView1->SetReadOnly();
    // A null node arrives when the tree has no current item, for example while it is being
    // cleared; the existing filter is then kept.
    if (!node) return;
    try {
        // Gives a list that failed to open in FormShow another try at each category change.
        if (!ADOQuery1->isOpen()) {
            ADOQuery1->setSql(ListSql());
            ADOQuery1->open();
        }
        ADOQuery1->setFilter(CategoryFilter(node->rec.ClassId));
        ADOQuery1->setFiltered(true);
    } catch (const DbError& e) {
        ShowWarning(e.message());
        return;
    }
    DBGridEh1->clearRowSelection();
    // The count is read after the filter is on, so it belongs to this category: 12 rows turn a
    // class named "X" into "X(12)". The text is built from the stored name, so repeated visits do
    // not pile up counts.
    TreeView1->SetNodeText(
        node, QStringLiteral("%1(%2)").arg(node->rec.ClassName, QString::number(ADOQuery1->rowCount())));
}

// The old filter is dropped first, so a search covers the whole register and not just the selected
// category. Emptying the box therefore shows every row. An expression that fails to apply leaves
// the list unfiltered, without a message, since this runs on each keystroke.
void TSelectSheBeiForm::Edit1Change(const QString& text) {
    if (!ADOQuery1->isOpen()) return;
    try {
        ADOQuery1->setFiltered(false);
        ADOQuery1->setFilter(QString());
        if (!text.isEmpty()) {
            ADOQuery1->setFilter(QuickFilterExpr(text));
            ADOQuery1->setFiltered(true);
        }
    } catch (const DbError&) {
        ADOQuery1->setFiltered(false);
    }
}

// A negative recNo means no current row, as with an empty result. The dialog is still accepted
// then, with an empty code.
void TSelectSheBeiForm::BtnOkClick() {
    SelectedCode = ADOQuery1->isOpen() && ADOQuery1->recNo() >= 0
                       ? ADOQuery1->asString(QStringLiteral("设备编码"))
                       : QString();
    accept();
}

void TSelectSheBeiForm::BtnCancelClick() {
    SelectedCode.clear();
    reject();
}

} // namespace zeph
