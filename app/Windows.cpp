#include "Windows.h"

#include "accounting/TXuZuForm.h"
#include "core/WindowOpener.h"
#include "masterdata/RegisterMasterData.h"
#include "movements/TShebeiMesssageForm.h"

namespace zeph {

void RegisterWindows(WindowOpener& opener) {
    opener.add<TShebeiMesssageForm>(WindowId::EquipmentHistory);
    opener.add<TXuZuForm>(WindowId::Renewal);
    RegisterMasterDataWindows(opener);
}

} // namespace zeph
