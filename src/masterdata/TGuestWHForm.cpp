/*
 * The unit register's version of the shared maintenance window, which also edits the firm's own
 * full name. The constructor supplies texts, columns and edit fields, and the base class drives
 * the rest through the overrides. Around a post, CheckRow can refuse the row beforehand, and
 * KeyRenamed afterwards carries a changed 单位简称 over to the equipment, which refers to units by
 * that name. The firm name is separate from the member rows: it is loaded on show and written on
 * closing.
 */
#include "masterdata/TGuestWHForm.h"
#include "masterdata/MasterListPreview.h"

#include "core/AppContext.h"
#include "gridtools/CommonProcs.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zeph {

namespace {
// Must match the size of 所在单位 in 设备资料表, where KeyRenamed writes the unit's name.
constexpr int kHolderSize = 50;

// Key and name field are the same column here: a unit is identified by its 单位简称, so editing the
// name changes the key.
MaintenanceTexts unitTexts() {
    MaintenanceTexts t;
    t.kind = CategoryKind::Units;
    t.caption = QStringLiteral("单位资料维护");
    t.objectName = QStringLiteral("GuestWHForm");
    t.listLabel = QStringLiteral("单位清单");
    t.treeTitle = QStringLiteral("单位分类");
    t.treeHint = QStringLiteral("单位分类：右键菜单里可以新建或删除分类");
    t.keyField = QStringLiteral("单位简称");
    t.nameField = QStringLiteral("单位简称");
    t.deleteOne = QStringLiteral("确定将\"%1\"删除吗?");
    t.deleteMany = QStringLiteral("确定将所选择的单位（%1等 %2条）删除吗?");
    t.decorateCounts = true;
    return t;
}
} // namespace

QString TGuestWHForm::MemberSql() {
    return CategoryTables::of(CategoryKind::Units).memberSql();
}

// The first entry is the default for new rows. 租赁单位 is also compared literally by the delete check
// for equipment, so a changed spelling here must be changed there too.
QStringList TGuestWHForm::UnitTypes() {
    return {QStringLiteral("租赁单位"), QStringLiteral("内部仓库"), QStringLiteral("维修单位"),
            QStringLiteral("客户仓库"), QStringLiteral("报废账户")};
}

QStringList TGuestWHForm::RentRules() {
    return {QStringLiteral(" "), QStringLiteral("含停租日"), QStringLiteral("不含停租日")};
}

// The base constructor has already built the toolbar, grid and left layout that this body adds to.
TGuestWHForm::TGuestWHForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : TMaintenanceForm(ctx, unitTexts(), owner) {
    ToolButton3 = AddPreviewButton(*this, ctx, QStringLiteral("单位清单表"));
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {{"单位简称", "单位简称", 102}, {"单位全称", "单位全称", 147}, {"单位类型", "单位类型", 0},
                   {"租金计算", "租金计算", 93},  {"类名称", "所属分类", 83},    {"地址", "地址", 115},
                   {"联系人", "联系人", 75},      {"电话", "电话", 67}};
    for (const auto& c : columns)
        DBGridEhCar->addColumn(ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title), c.width));

    addLineEdit(QStringLiteral("单位简称："), QStringLiteral("单位简称"));
    addLineEdit(QStringLiteral("单位全称："), QStringLiteral("单位全称"));
    addCombo(QStringLiteral("单位类型："), QStringLiteral("单位类型"), UnitTypes(), false);
    addCombo(QStringLiteral("租金计算："), QStringLiteral("租金计算"), RentRules(), false);
    addLineEdit(QStringLiteral("单位地址："), QStringLiteral("地址"));
    addLineEdit(QStringLiteral("联 系 人："), QStringLiteral("联系人"));
    addLineEdit(QStringLiteral("联系电话："), QStringLiteral("电话"));

    // the firm's own full name, under the tree
    auto* firm = new QWidget(this);
    auto* fl = new QVBoxLayout(firm);
    fl->setContentsMargins(2, 4, 2, 4);
    fl->addWidget(new QLabel(QStringLiteral("本单位全称："), firm));
    EditFirmName = new QLineEdit(firm);
    EditFirmName->setObjectName(QStringLiteral("EditFirmName"));
    EditFirmName->setMaxLength(255);
    fl->addWidget(EditFirmName);
    m_leftLayout->addWidget(firm);
}

// SaveFirmName compares the box with FirmName, so the box has to be filled here before the window
// closes; otherwise its empty text would count as an edit.
void TGuestWHForm::FormShow() {
    TMaintenanceForm::FormShow();
    EditFirmName->setText(m_ctx.FirmName);
}

// The short code is made from the placeholder name and cut to 10 characters. The category comes
// from the tree, so the new row belongs to the node the user is looking at.
void TGuestWHForm::SetNewRowDefaults() {
    const QString name = QStringLiteral("新单位简称");
    ADOQuery1->setValue(QStringLiteral("单位简称"), name);
    ADOQuery1->setValue(QStringLiteral("名称简码"), MakeNameShortCode(name).left(10));
    ADOQuery1->setValue(QStringLiteral("单位全称"), QStringLiteral("新单位全称"));
    ADOQuery1->setValue(QStringLiteral("单位类型"), UnitTypes().first());
    ADOQuery1->setValue(QStringLiteral("分类编号"), CategoryForNewRow());
}

// 未出租 is reserved as a keyword and refused even with spaces around it.
bool TGuestWHForm::CheckRow() {
    if (ADOQuery1->asString(QStringLiteral("单位简称")).trimmed() == QStringLiteral("未出租")) {
        ShowWarning(QStringLiteral("\"单位简称\"不能是关键字\"未出租\"！"));
        return false;
    }
    // 所在单位 of the equipment holds 50 characters: a longer new name could not follow them there
    const QString oldKey = StoredKey();
    const QString newKey = ADOQuery1->asString(QStringLiteral("单位简称"));
    // The cheap tests come first, so the database is asked only about an existing row with a
    // changed, overlong name. The count uses the old name because the equipment still carries it
    // before the post. A 60-character name is refused if the unit holds one piece of equipment,
    // and passes this test if it holds none.
    if (!oldKey.isEmpty() && newKey != oldKey && newKey.size() > kHolderSize &&
        m_ctx.connection()
                .scalar(QStringLiteral("select count(*) from 设备资料表 where 所在单位=:n"),
                        {{QStringLiteral("n"), oldKey}})
                .toInt() > 0) {
        ShowWarning(QStringLiteral("\"%1\"还有设备，新的\"单位简称\"最多只能输入 %2 个字符！")
                        .arg(oldKey, QString::number(kHolderSize)));
        return false;
    }
    return true;
}

// Runs once the unit row is already stored, so a failure here is reported and does not undo the
// new name.
void TGuestWHForm::KeyRenamed(const QString& oldKey, const QString& newKey) {
    // equipment held by the unit follows the rename
    try {
        m_ctx.connection().execute(
            QStringLiteral("Update 设备资料表 Set 所在单位=:newName Where 所在单位=:oldName"),
            {{QStringLiteral("newName"), newKey}, {QStringLiteral("oldName"), oldKey}});
    } catch (const DbError& e) {
        ShowWarning(QStringLiteral("修改设备的所在单位出错：") + e.message());
    }
}

// Returns true without touching the database when the text is unchanged. The shared FirmName is
// replaced after the update succeeds, so on an error it keeps the old name and the next call tries
// again.
bool TGuestWHForm::SaveFirmName() {
    const QString text = EditFirmName->text();
    if (text == m_ctx.FirmName) return true;
    try {
        m_ctx.connection().execute(
            QStringLiteral("Update 基础定义表 Set 项目名称=:name Where 项目编码='0000'"),
            {{QStringLiteral("name"), text}});
    } catch (const DbError& e) {
        ShowWarning(e.message());
        return false;
    }
    m_ctx.FirmName = text;
    return true;
}

// The hook has no result to give back, so a failed save shows its warning but cannot keep the
// window open.
void TGuestWHForm::FormClosing() {
    SaveFirmName();
}

} // namespace zeph
