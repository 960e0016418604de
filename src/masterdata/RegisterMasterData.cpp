/*
 * Ties each window id to the form class the opener creates for it; an id must be added here before
 * its window can be opened.
 */
#include "masterdata/RegisterMasterData.h"

#include "core/WindowOpener.h"
#include "masterdata/TGuestWHForm.h"
#include "masterdata/TRenyuanWHForm.h"
#include "masterdata/TSheBeiWHForm.h"

namespace zeph {

void RegisterMasterDataWindows(WindowOpener& opener) {
    opener.add<TSheBeiWHForm>(WindowId::Equipment);
    opener.add<TGuestWHForm>(WindowId::Units);
    opener.add<TRenyuanWHForm>(WindowId::Staff);
}

} // namespace zeph
