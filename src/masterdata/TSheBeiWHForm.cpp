/*
 * Describes the equipment register to the shared maintenance form: a texts record names the fields
 * and messages, and the constructor adds the preview button, the label menu item, the grid columns
 * and the edit controls. One column table drives titles, widths, money format and footers, and the
 * columns with totals are also noted in m_sumColumns. New rows take their first code and name from
 * the category selected in the tree.
 */
#include "masterdata/TSheBeiWHForm.h"
#include "masterdata/EquipmentLabels.h"
#include "masterdata/MasterListPreview.h"

#include "gridtools/CommonProcs.h"
#include "gridtools/DataGrid.h"

namespace zeph {

namespace {
MaintenanceTexts equipmentTexts() {
    MaintenanceTexts t;
    t.kind = CategoryKind::Equipment;
    t.caption = QStringLiteral("设备资料维护");
    t.objectName = QStringLiteral("SheBeiWHForm");
    t.listLabel = QStringLiteral("设备清单");
    t.treeTitle = QStringLiteral("所属分类");
    t.treeHint = QStringLiteral("设备分类：右键菜单里可以新建或删除分类");
    t.keyField = QStringLiteral("设备编码");
    t.nameField = QStringLiteral("设备名称");
    t.deleteOne = QStringLiteral("确认将\"%1\"删除吗?");
    t.deleteMany = QStringLiteral("确认将所选择的设备（%1等 %2条）删除吗?");
    t.decorateCounts = true;
    return t;
}

} // namespace

QString TSheBeiWHForm::MemberSql() {
    return CategoryTables::of(CategoryKind::Equipment).memberSql();
}

// Static, so the choices can be read without building a window. The constructor passes them to the
// 计量单位 box.
QStringList TSheBeiWHForm::UnitsOfMeasure() {
    return {QStringLiteral("台"),   QStringLiteral("套"), QStringLiteral("个"),
            QStringLiteral("件"),   QStringLiteral("只"), QStringLiteral("吨"),
            QStringLiteral("公斤"), QStringLiteral("米"), QStringLiteral("把")};
}

TSheBeiWHForm::TSheBeiWHForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : TMaintenanceForm(ctx, equipmentTexts(), owner) {
    ToolButton3 = AddPreviewButton(*this, ctx, QStringLiteral("设备清单表"));
    MenuLabels = AddLabelItem(*this, ctx);
    const struct {
        const char* field;
        const char* title;
        int width; // 0: default
        FooterType footer;
        bool money;
    } columns[] = {
        {"设备编码", "设备编码", 68, FooterType::Count, false},
        {"设备名称", "设备名称", 95, FooterType::None, false},
        {"规格型号", "规格型号", 79, FooterType::None, false},
        {"标准租价", "标准租价", 0, FooterType::None, true},
        {"计量单位", "计量单位", 68, FooterType::None, false},
        {"标示编号", "设备标签", 85, FooterType::None, false},
        {"购置日期", "购置日期", 74, FooterType::None, false},
        {"购置价格", "购置价格", 0, FooterType::Sum, true},
        {"设备价值", "设备价值", 0, FooterType::Sum, true},
        {"类名称", "所属分类", 68, FooterType::None, false},
    };
    for (const auto& c : columns) {
        const int i = DBGridEhCar->addColumn(
            ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title), c.width, c.footer, c.money));
        // Keeps the index that addColumn returned, so reordering the table does not disturb the
        // totals. Here 购置价格 and 设备价值 are recorded; the Count column is not.
        if (c.footer == FooterType::Sum) m_sumColumns.push_back(i);
    }
    DBGridEhCar->setFooterVisible(true);

    addLineEdit(QStringLiteral("设备编码："), QStringLiteral("设备编码"));
    addLineEdit(QStringLiteral("设备名称："), QStringLiteral("设备名称"));
    addLineEdit(QStringLiteral("规格型号："), QStringLiteral("规格型号"));
    addLineEdit(QStringLiteral("标准租价："), QStringLiteral("标准租价"), true);
    addCombo(QStringLiteral("计量单位："), QStringLiteral("计量单位"), UnitsOfMeasure(), true);
    addLineEdit(QStringLiteral("设备标签："), QStringLiteral("标示编号"));
    DateTimePicker1 = addDatePicker(QStringLiteral("购置日期："), QStringLiteral("购置日期"));
    addLineEdit(QStringLiteral("购置价格："), QStringLiteral("购置价格"), true);
    addLineEdit(QStringLiteral("设备价值："), QStringLiteral("设备价值"), true);
    addLineEdit(QStringLiteral("备注说明："), QStringLiteral("备注说明"));
}

// Uses the selected category's name when it has an id and is not the root entry 全部. With 挖掘机
// selected, the code becomes 新挖掘机编码 and the name 挖掘机; otherwise they are 新设备编码 and 设备名称.
void TSheBeiWHForm::SetNewRowDefaults() {
    const QString name = SelectedClassName();
    const bool named = !SelectedClassId().isEmpty() && !name.isEmpty() && name != QStringLiteral("全部");
    const QString code =
        named ? QStringLiteral("新") + name + QStringLiteral("编码") : QStringLiteral("新设备编码");
    const QString equipmentName = named ? name : QStringLiteral("设备名称");
    ADOQuery1->setValue(QStringLiteral("设备编码"), code);
    ADOQuery1->setValue(QStringLiteral("设备名称"), equipmentName);
    // Derived from the equipment name rather than from the code, and cut to 10 characters.
    ADOQuery1->setValue(QStringLiteral("名称简码"), MakeNameShortCode(equipmentName).left(10));
    ADOQuery1->setValue(QStringLiteral("分类编号"), CategoryForNewRow());
}

} // namespace zeph
