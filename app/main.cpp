// ZEPH equipment rental: the desktop program.
#include "TMainForm.h"
#include "Windows.h"
#include "core/AppContext.h"
#include "core/ProgramSettings.h"

int main(int argc, char** argv) {
    // Its notify() shows an error that escaped a window's handlers instead of ending the program.
    zeph::ZephApplication app(argc, argv);
    zeph::PrepareApplication();

    zeph::AppContext ctx;
    zeph::RegisterWindows(ctx.windows());
    zeph::TMainForm form(ctx);
    form.centreOnScreen();
    form.show();
    return app.exec();
}
