#pragma once
// "设备资料维护": the equipment register filed in the equipment category tree.
#include "gridtools/DateBox.h"
#include "masterdata/MaintenanceForm.h"

class QAction;
class QToolButton;

namespace zeph {

class TSheBeiWHForm : public TMaintenanceForm {
    Q_OBJECT
public:
    TSheBeiWHForm(AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr);

    QToolButton* ToolButton3 = nullptr; // "预览"
    QAction* MenuLabels = nullptr;      // "打印标签..." of the grid's popup

    static QString MemberSql();
    static QStringList UnitsOfMeasure();

    // The purchase date picker's drop-down closed.
    void DateTimePicker1CloseUp() { DatePickerCloseUp(); }
    DateBox* DateTimePicker1 = nullptr;

protected:
    void SetNewRowDefaults() override;
};

} // namespace zeph
