// ZEPH equipment rental: the desktop program.
#include "TMainForm.h"
#include "Windows.h"
#include "admin/FirstStartDialog.h"
#include "admin/ServerLogin.h"
#include "core/AppContext.h"
#include "core/ProgramSettings.h"
#include "core/SupportLog.h"

int main(int argc, char** argv) {
    // Its notify() shows an error that escaped a window's handlers instead of ending the program.
    zeph::ZephApplication app(argc, argv);
    zeph::PrepareApplication();
    zeph::InstallSupportLog();
    // A data folder without a database (an installed program's first start): make one, or quit.
    if (!zeph::OfferFirstDatabase()) return 0;
    // Data on a database server: its password, when the server asks for one.
    if (!zeph::ConnectToServer()) return 0;

    zeph::AppContext ctx;
    zeph::RegisterWindows(ctx.windows());
    zeph::TMainForm form(ctx);
    form.centreOnScreen();
    form.show();
    return app.exec();
}
