/*
 * Ties window ids to the code that creates the dialogs, so callers can open a window through the
 * opener without knowing its class. It also supplies two modal helpers that return a result, and
 * queues database steps for the start-up upgrade. The program calls it once the context exists and
 * before the main form is built.
 */
#include "Windows.h"

#include "accounting/TXuZuForm.h"
#include "accounting/TZulinPGLForm.h"
#include "admin/TAboutForm.h"
#include "admin/TBackRestoreForm.h"
#include "admin/TEditPasswordForm.h"
#include "admin/TUserRightForm.h"
#include "charts/BusinessCharts.h"
#include "charts/TBusinessChartsForm.h"
#include "core/WindowOpener.h"
#include "data/Startup.h"
#include "gridtools/Modal.h"
#include "masterdata/RegisterMasterData.h"
#include "movements/TInAndOutForm.h"
#include "movements/TNewInForm.h"
#include "movements/TOneToTwoForm.h"
#include "movements/TSelectSheBeiForm.h"
#include "movements/TShebeiMesssageForm.h"
#include "stocktake/StockTakeTables.h"
#include "stocktake/TStockTakeForm.h"
#include "reservations/Reservations.h"
#include "reservations/TReservationForm.h"

namespace zeph {

void RegisterWindows(WindowOpener& opener) {
    opener.add<TShebeiMesssageForm>(WindowId::EquipmentHistory);
    opener.add<TNewInForm>(WindowId::NewIn);
    opener.add<TInAndOutForm>(WindowId::Movement);
    opener.add<TBackRestoreForm>(WindowId::BackupRestore);
    opener.add<TUserRightForm>(WindowId::UserRights);
    opener.add<TEditPasswordForm>(WindowId::Password);
    opener.add<TAboutForm>(WindowId::Support);
    opener.add<TXuZuForm>(WindowId::Renewal);
    opener.add<TStockTakeForm>(WindowId::StockTake);
    // Both ledger ids share one class and differ only in the constructor's flag, so they need
    // their own factories instead of the plain template form.
    opener.add(WindowId::LedgerManage,
               [](AppContext& ctx, const WindowRequest& r, QWidget* owner) -> QDialog* {
                   return new TZulinPGLForm(ctx, false, r, owner);
               });
    opener.add(WindowId::LedgerQuery,
               [](AppContext& ctx, const WindowRequest& r, QWidget* owner) -> QDialog* {
                   return new TZulinPGLForm(ctx, true, r, owner);
               });
    // The picker lives on the stack: its result is read after the modal run ends and copied out
    // before the dialog is destroyed.
    opener.setEquipmentPicker([](AppContext& ctx, QWidget* owner) {
        TSelectSheBeiForm picker(ctx, owner);
        ExecModal(&picker);
        return picker.SelectedCode;
    });
    // The split form gets the caller's own list by reference, so that Dataset must outlive the
    // modal run.
    opener.setSplit([](AppContext& ctx, Dataset& list, QWidget* owner) {
        TOneToTwoForm split(ctx, list, owner);
        ExecModal(&split);
        return split.SplitDone;
    });
    RegisterMasterDataWindows(opener);
    opener.add<TReservationForm>(WindowId::Reservations);
    opener.add<TBusinessChartsForm>(WindowId::BusinessCharts);
    // The stock-take and booking tables and the charts' ledger indexes come with the start-up
    // upgrade; once per process.
    static const bool upgradeAdded = [] {
        AddUpgradeStep(EnsureStockTakeTables);
        AddUpgradeStep(UpgradeReservations);
        AddUpgradeStep([](Connection& c) { EnsureChartIndexes(c); });
        return true;
    }();
    (void)upgradeAdded;
}

} // namespace zeph
