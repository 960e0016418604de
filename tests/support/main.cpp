// Test entry: a QApplication on the offscreen platform, so widget tests run without a display.
// --zeph-backend=server runs the tests on the test server's databases (see support/Backend.h).
#include "support/Backend.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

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
    if (zeph::test::ServerBackend()) {
        // Tests of what only a database file has (its journal, its pages, its lock, copying it)
        // are listed with the reason in tests/server-skips.txt; on the server they are reported
        // as skipped, never as passed.
        QFile list(QStringLiteral(ZEPH_SOURCE_DIR "/tests/server-skips.txt"));
        if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::string filter = ::testing::GTEST_FLAG(filter);
            const std::string positive = filter.substr(0, filter.find('-'));
            std::string negative;
            QTextStream in(&list);
            while (!in.atEnd()) {
                const QString line = in.readLine();
                if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
                const QString name = line.section(QLatin1Char('\t'), 0, 0).trimmed();
                const QString why = line.section(QLatin1Char('\t'), 1).trimmed();
                negative += (negative.empty() ? "" : ":") + name.toStdString();
                if (positive.find(name.toStdString()) != std::string::npos)
                    std::printf("[  SKIPPED ] %s on the server: %s\n", name.toUtf8().constData(),
                                why.toUtf8().constData());
            }
            if (!negative.empty())
                ::testing::GTEST_FLAG(filter) =
                    filter + (filter.find('-') == std::string::npos ? "-" : ":") + negative;
        }
    }
    return RUN_ALL_TESTS();
}
