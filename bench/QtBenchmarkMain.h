#pragma once
// The main of a benchmark program that needs Qt widgets: one QApplication for every
// benchmark, made before any of them runs.
#include <benchmark/benchmark.h>

#include <QApplication>

namespace lumi::bench {

// Where to draw when QT_QPA_PLATFORM does not say.
enum class TScreen { OffscreenUnlessSet, AsQtPicks };

inline int RunQtBenchmarks(int argc, char** argv, TScreen screen) {
  if (screen == TScreen::OffscreenUnlessSet && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace lumi::bench
