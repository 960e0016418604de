#pragma once
// The entry of the benchmarks that need widgets: an offscreen QApplication around Google
// Benchmark, with an optional set-up run once the application exists.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

namespace zeph::bench {

inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace zeph::bench
