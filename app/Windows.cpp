#include "Windows.h"

#include "core/WindowOpener.h"

namespace zeph {

void RegisterWindows(WindowOpener& opener) {
    (void)opener;
}

} // namespace zeph
