// A 100,000 x 50 comma-separated file imported into a new project, as "New
// Model" makes it (fillNewProject): the peak resident memory the import and
// the project's records add, and what the project holds once the import's
// own result is gone. Target: the project holds its table once, about the
// table's 38 MiB; the peak stays below the reader's own peak plus one table.
// And the project's file read back: the peak its decoding adds beside the
// file image it reads from (target: about one table).

#include <benchmark/benchmark.h>

#include "csv_file.h"
#include "peak_memory.h"

#include <malloc.h>

#include <cstdio>
#include <random>
#include <string>


#include "Control_DataBase.h"
#include "ProjectFile.h"
#include "ImportSteps.h"
#include "Model_DataBase.h"
#include "data_import.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 50;

const velmora::bench::TemporaryCsv& fixture() {
  static const velmora::bench::TemporaryCsv f(
      "data.csv", kColumns, "x", kRows,
      [random = std::mt19937(5489), draw = std::uniform_int_distribution<int>(-99999, 99999)](
          std::ostream& text, int, int) mutable {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", draw(random) / 1000.0);
        text << buffer;
      });
  return f;
}

using velmora::bench::resident_megabytes;

void BM_ImportIntoNewProject(benchmark::State& state) {
  const QString csv = fixture().csv;
  double peak = 0, held = 0;
  for (auto _ : state) {
    const double before = velmora::bench::start_peak_reading();
    Model_DataBase R;
    Control_DataBase S;
    {
      const auto data = data_import::import_data_file(csv, {data_import::FileKind::Csv, ',', true}, -9999.0);
      if (!data.status.ok) state.SkipWithError("import failed");
      fillNewProject(R, S, data, "P", csv, fixture().dir.path(), true);
    }
    malloc_trim(0);
    held = std::max(held, resident_megabytes() - before);
    peak = std::max(peak, velmora::bench::peak_megabytes() - before);
    if (R.Basic_data[BasicSlot::Rows].toInt() != kRows) state.SkipWithError("the project lacks rows");
  }
  state.counters["peak_MB"] = peak;
  state.counters["held_MB"] = held;
  state.counters["table_MB"] = double(kRows) * kColumns * sizeof(double) / (1024.0 * 1024.0);
}

void BM_OpenProjectTable(benchmark::State& state) {
  QByteArray file;
  {
    Model_DataBase R;
    Control_DataBase S;
    const auto data = data_import::import_data_file(fixture().csv, {data_import::FileKind::Csv, ',', true}, -9999.0);
    fillNewProject(R, S, data, "P", fixture().csv, fixture().dir.path(), true);
    file = ProjectFile::encodeFile(S);
  }
  double peak = 0;
  for (auto _ : state) {
    const double before = velmora::bench::start_peak_reading();
    {
      const ProjectFile::ReadResult back = ProjectFile::decodeFile(file);
      if (back.status != ProjectFile::ReadStatus::Ok) state.SkipWithError("the project did not read back");
    }
    peak = std::max(peak, velmora::bench::peak_megabytes() - before);
  }
  state.counters["peak_MB"] = peak;
  state.counters["file_MB"] = double(file.size()) / (1024.0 * 1024.0);
}

BENCHMARK(BM_ImportIntoNewProject)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OpenProjectTable)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
