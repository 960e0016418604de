#pragma once
// "人员资料维护": the firm's staff filed by department; also the staff picker "选择人员".
#include "gridtools/DateBox.h"
#include "masterdata/MaintenanceForm.h"

namespace zeph {

class TRenyuanWHForm : public TMaintenanceForm {
    Q_OBJECT
public:
    TRenyuanWHForm(AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr);

    static QString MemberSql();

    // Set by a caller that picks a person before showing the window; it then reads
    // SelectedName() after the window closed, however it was closed.
    bool PickerMode = false;
    QString SelectedName() const;

    void FormShow() override;
    void DBGridEhCarDblClick() override;
    void DateTimePicker1CloseUp() { DatePickerCloseUp(); }
    DateBox* DateTimePicker1 = nullptr;

protected:
    void SetNewRowDefaults() override;
};

} // namespace zeph
