#pragma once
// Windows of one library open windows of later libraries by name through this opener, which the
// executable fills in; so no library ever depends on a later one. A window that is not
// registered simply is not there: callers ask has() and disable what would open it.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QDialog;
class QWidget;

namespace zeph {

class Dataset;

class AppContext;

enum class WindowId {
    NewIn,            // TNewInForm
    Movement,         // TInAndOutForm; WindowRequest::kind is the MovementKind (0 to 5)
    Renewal,          // TXuZuForm
    LedgerManage,     // TZulinPGLForm; WindowRequest::kind 1 opens it in normal state, 0 maximized
    LedgerQuery,      // TZulinPGLForm, query only; kind as for LedgerManage
    Equipment,        // TSheBeiWHForm
    Units,            // TGuestWHForm
    Staff,            // TRenyuanWHForm
    UserRights,       // TUserRightForm
    Password,         // TEditPasswordForm
    BackupRestore,    // TBackRestoreForm
    Support,          // TAboutForm
    EquipmentHistory, // TShebeiMesssageForm; WindowRequest::code is the 设备编码
    StockTake,        // TStockTakeForm
    Reservations,     // TReservationForm
    BusinessCharts,   // TBusinessChartsForm
};

// What the caller hands the window it opens.
struct WindowRequest {
    int kind = 0; // the Tag of the menu item or button, where a window has kinds
    QString code; // an equipment code, where a window shows one
    // What a window opened from another starts on: the movement window selects these rows and
    // this target unit; the ledger window this month ("yyyy-mm") and lessee.
    QStringList codes = {};
    QString unit = {};
    QString month = {};
};

class WindowOpener {
public:
    // Creates the window, owned by `owner`; the opener shows it modally and frees it.
    using Factory = std::function<QDialog*(AppContext&, const WindowRequest&, QWidget* owner)>;

    void add(WindowId id, Factory factory);
    // For a window class constructed as Form(AppContext&, const WindowRequest&, QWidget* owner):
    // registering it is one line, opener.add<TSomeForm>(WindowId::Some).
    template <class Form> void add(WindowId id) {
        add(id, [](AppContext& c, const WindowRequest& r, QWidget* owner) -> QDialog* {
            return new Form(c, r, owner);
        });
    }
    bool has(WindowId id) const { return m_factories.count(id) != 0; }

    // Shows the window modally (through ExecModal) and frees it when it closes. Returns its
    // result code, or -1 when no such window is registered.
    int open(WindowId id, AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr) const;

    // The split window works on the caller's own equipment list, positioned on the row to split,
    // and tells whether it saved a new row (SplitDone).
    using SplitWindow = std::function<bool(AppContext&, Dataset& list, QWidget* owner)>;
    void setSplit(SplitWindow split) { m_split = std::move(split); }
    // False when no split window is registered or nothing was split.
    bool split(AppContext& ctx, Dataset& list, QWidget* owner) const {
        return m_split && m_split(ctx, list, owner);
    }

    // The equipment picker ("选择设备") for windows of earlier libraries: the chosen 设备编码, empty
    // when cancelled or when no picker is registered.
    using EquipmentPicker = std::function<QString(AppContext&, QWidget* owner)>;
    void setEquipmentPicker(EquipmentPicker picker) { m_picker = std::move(picker); }
    bool hasEquipmentPicker() const { return bool(m_picker); }
    QString pickEquipment(AppContext& ctx, QWidget* owner) const {
        return m_picker ? m_picker(ctx, owner) : QString();
    }

private:
    std::map<WindowId, Factory> m_factories;
    SplitWindow m_split;
    EquipmentPicker m_picker;
};

} // namespace zeph
