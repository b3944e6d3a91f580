// What the model's benchmarks (and any other on Google Benchmark) share: a console reporter that
// keeps each run's CPU time per iteration and prints the benchmark's own figures (ratios of those
// times) after the table, and the main function that runs them with it. CPU time, not wall time:
// the machine the figures come from is shared, and waiting for a core is not the code's cost.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace velora::bench {

class TFigureReporter : public benchmark::ConsoleReporter {
public:
  // Called once after the table with the reporter, to print figures from CpuTime.
  using TFigures = std::function<void(const TFigureReporter&)>;

  explicit TFigureReporter(TFigures figures) : figures_(std::move(figures)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("Figures below are CPU time per iteration, in the table's unit.\n");
    if (figures_) figures_(*this);
  }
  // The CPU time per iteration of the run of that name; 0 when it did not run.
  double CpuTime(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

private:
  TFigures figures_;
  std::map<std::string, double> times_;
};

inline int RunBenchmarks(int argc, char** argv, TFigureReporter::TFigures figures) {
  benchmark::Initialize(&argc, argv);
  TFigureReporter reporter(std::move(figures));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace velora::bench
