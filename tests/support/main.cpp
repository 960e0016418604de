// Test entry: a QApplication on the offscreen platform, so widget tests run without a display.
// --zeph-backend=server runs the tests on the test server's databases (see support/Backend.h).
#include "support/Backend.h"

#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // --zeph-backend=server: every test database on the test server instead of a file.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zeph-backend=server") != 0) continue;
        zeph::test::SetServerBackend(true);
        for (int j = i; j < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        break;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
