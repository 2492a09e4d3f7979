// Crafted project files of about 50 MB whose many small items would each
// become a value many times their size (tests/app/CraftedProjectFiles.h),
// opened as Main opens a project, each in a child of its own: the seconds
// until the file is refused as damaged and the child's peak memory.
//
//   bench_crafted_project
//
// Targets: at most 2 s and 200 MB per file, medians of the repeats.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "CraftedProjectFiles.h"
#include "ProjectOps.h"

#include "bench_child.h"

#include <chrono>
#include <vector>

namespace vb = velmora::bench;

namespace {

constexpr std::int64_t FileBytes = std::int64_t(50) << 20;

void BM_OpenCrafted(benchmark::State& state) {
  const crafted::Kind& kind = crafted::kinds()[std::size_t(state.range(0))];
  QTemporaryDir dir;
  const QString path = dir.filePath("crafted.qelp");
  for (auto _ : state) {
    {
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly) || f.write(crafted::file(kind, FileBytes)) < FileBytes / 2) {
        state.SkipWithError("the crafted file could not be written");
        return;
      }
    }
    std::vector<double> seconds, peaks;
    for (int k = 0; k < vb::repeat_count(); ++k) {
      vb::ChildResult r;
      const bool ok = vb::run_in_child(
          [&] {
            vb::ChildResult out;
            const auto start = std::chrono::steady_clock::now();
            const bool damaged = openProject(path, Model_DataBase()).message == damagedFileMessage();
            out.per_sample = vb::seconds_since(start);
            out.extra = damaged ? 1 : 0;
            return out;
          },
          &r);
      if (!ok || r.extra != 1) {
        state.SkipWithError("the crafted file was not refused as damaged");
        return;
      }
      seconds.push_back(r.per_sample);
      peaks.push_back(vb::mebibytes(r.peak_kb) * 1.048576);  // MB
    }
    state.SetLabel(kind.name);
    vb::report_ratio(state, "open " + kind.name, "seconds", vb::spread_of(seconds), 2.0);
    vb::report_ratio(state, "open " + kind.name, "peak_MB", vb::spread_of(peaks), 200.0);
  }
}

BENCHMARK(BM_OpenCrafted)->DenseRange(0, int(crafted::kinds().size()) - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return vb::run_benchmarks(argc, argv, "crafted_project"); }
