// A data file of 1,000,000 columns and two rows: its import into a new
// project's column map, the project file written from it and read back.
// Each step is linear in the columns; a quadratic one would take hours.

#include <benchmark/benchmark.h>

#include "csv_file.h"

#include <string>


#include "Control_DataBase.h"
#include "ProjectFile.h"
#include "Value.h"
#include "data_import.h"

namespace {

constexpr int kColumns = 1000000;

const velmora::bench::TemporaryCsv& wide() {
  static const velmora::bench::TemporaryCsv f("wide.csv", kColumns, "v", 2,
                                              [](std::ostream& text, int i, int j) { text << (i + j) % 10; });
  return f;
}

// The project's per-column map, as a new project keeps its indicators.
Control_DataBase storeOf(const data_import::ImportedData& data) {
  Control_DataBase S;
  Value columns = Value::map();
  for (const QString& name : data.names) columns.insert(Value(name), Value::list());
  S.control_Indicator_data[0] = columns;
  S.control_raw_data = data.table;
  return S;
}

void BM_ImportWideCsv(benchmark::State& state) {
  for (auto _ : state) {
    const auto data = data_import::import_data_file(wide().csv, {data_import::FileKind::Csv, ',', true}, -9999);
    if (!data.status.ok) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(storeOf(data));
  }
}

void BM_SaveAndOpenWideProject(benchmark::State& state) {
  const auto data = data_import::import_data_file(wide().csv, {data_import::FileKind::Csv, ',', true}, -9999);
  const Control_DataBase S = storeOf(data);
  for (auto _ : state) {
    const QByteArray file = ProjectFile::encodeFile(S);
    const ProjectFile::ReadResult back = ProjectFile::decodeFile(file);
    if (back.status != ProjectFile::ReadStatus::Ok) state.SkipWithError("the project did not read back");
    benchmark::DoNotOptimize(back.store.control_Indicator_data.size());
  }
}

BENCHMARK(BM_ImportWideCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveAndOpenWideProject)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
