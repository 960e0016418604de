/*
 * Describes the staff window to the shared maintenance form: a texts record supplies captions, key
 * and name fields and the delete questions, and the constructor adds the grid columns and edit
 * controls. With PickerMode set before FormShow runs, the same window becomes a person picker
 * without its editing parts. A double click then accepts it, and the caller takes the key from the
 * row that is still current.
 */
#include "masterdata/TRenyuanWHForm.h"

#include "gridtools/CommonProcs.h"
#include "gridtools/DataGrid.h"

#include <QAction>
#include <QGroupBox>

namespace zeph {

namespace {
MaintenanceTexts staffTexts() {
    MaintenanceTexts t;
    t.kind = CategoryKind::Staff;
    t.caption = QStringLiteral("人员资料维护");
    t.objectName = QStringLiteral("RenyuanWHForm");
    t.listLabel = QStringLiteral("人员清单");
    t.treeTitle = QStringLiteral("所属单位");
    t.treeHint = QStringLiteral("人员分类：右键菜单里可以新建或删除分类");
    t.keyField = QStringLiteral("人员名称");
    t.nameField = QStringLiteral("姓名");
    t.deleteOne = QStringLiteral("确认将\"%1\"删除吗?");
    t.deleteMany = QStringLiteral("确认将所选择的人员（%1等 %2条）删除吗?");
    t.decorateCounts = false;
    t.staffTree = true;
    return t;
}
} // namespace

QString TRenyuanWHForm::MemberSql() {
    return CategoryTables::of(CategoryKind::Staff).memberSql();
}

TRenyuanWHForm::TRenyuanWHForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : TMaintenanceForm(ctx, staffTexts(), owner) {
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {{"人员名称", "人员简称", 0}, {"姓名", "姓名", 88},        {"性别", "性别", 0},
                   {"住址", "住址", 110},       {"出生年月", "出生年月", 0}, {"类名称", "所属单位", 120}};
    for (const auto& c : columns)
        DBGridEhCar->addColumn(ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title), c.width));

    addLineEdit(QStringLiteral("人员简称："), QStringLiteral("人员名称"));
    addLineEdit(QStringLiteral("姓    名："), QStringLiteral("姓名"));
    addCombo(QStringLiteral("性    别："), QStringLiteral("性别"),
             {QStringLiteral("男"), QStringLiteral("女")}, false);
    addLineEdit(QStringLiteral("住    址："), QStringLiteral("住址"));
    DateTimePicker1 = addDatePicker(QStringLiteral("出生年月："), QStringLiteral("出生年月"));
}

// PickerMode is tested before the base FormShow, so the base starts with the reduced window.
// Setting the flag later leaves the toolbar and menus as they are until the next FormShow.
void TRenyuanWHForm::FormShow() {
    if (PickerMode) {
        PanelToolbar->hide();
        PanelEdit->hide();
        for (QAction* a : {MenuItem1, N12, N13}) {
            a->setVisible(false);
            a->setEnabled(false);
        }
        m_treeEditsHidden = true;
        DBGridEhCar->setToolTip(QStringLiteral("双击选定"));
        setWindowTitle(QStringLiteral("选择人员"));
    }
    TMaintenanceForm::FormShow();
}

// Does not call the base handler, so outside picker mode a double click has no effect here.
void TRenyuanWHForm::DBGridEhCarDblClick() {
    if (PickerMode) accept();
}

// Reads the list live, so the query must stay open and on its row until the caller has asked. A
// negative record number gives an empty string.
QString TRenyuanWHForm::SelectedName() const {
    if (!ADOQuery1->isOpen() || ADOQuery1->recNo() < 0) return {};
    return ADOQuery1->asString(QStringLiteral("人员名称"));
}

void TRenyuanWHForm::SetNewRowDefaults() {
    ADOQuery1->setValue(QStringLiteral("人员名称"), QStringLiteral("新人员名称"));
    // Built from the same placeholder as the key, so change both texts together. It is cut to 10
    // characters.
    ADOQuery1->setValue(QStringLiteral("名称简码"), MakeNameShortCode(QStringLiteral("新人员名称")).left(10));
    ADOQuery1->setValue(QStringLiteral("姓名"), QStringLiteral("新人员姓名"));
    ADOQuery1->setValue(QStringLiteral("分类编号"), CategoryForNewRow());
}

} // namespace zeph
