#pragma once
// "单位资料维护": the organisations that hold equipment, and the firm's own full name.
#include "masterdata/MaintenanceForm.h"

class QLineEdit;
class QToolButton;

namespace zeph {

class TGuestWHForm : public TMaintenanceForm {
    Q_OBJECT
public:
    TGuestWHForm(AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr);

    QToolButton* ToolButton3 = nullptr; // "预览"

    static QString MemberSql();
    static QStringList UnitTypes();
    static QStringList RentRules();

    void FormShow() override;
    // Writes the firm-name box to 基础定义表 when it differs from FirmName; false when refused.
    bool SaveFirmName();

    QLineEdit* EditFirmName = nullptr;

protected:
    void SetNewRowDefaults() override;
    bool CheckRow() override;
    void KeyRenamed(const QString& oldKey, const QString& newKey) override;
    void FormClosing() override;
};

} // namespace zeph
