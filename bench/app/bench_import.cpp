// Import of a 100,000 x 50 data set, once as comma-separated text and once as
// a workbook: wall seconds and the peak resident memory the import adds. And
// a file of 5,000,000 one-cell rows ("1\n"), previewed and imported: the
// memory the one budget of the file counted beside the peak resident memory
// it added, whose ratio must stay at 1 or more (the count covers what the
// reading takes). And a 40 MB file of one-cell rows, previewed and imported:
// seconds and peak memory of each; the preview reads its first 1,000 rows
// alone, so its peak stays near a megabyte and its time near nothing,
// whatever the file's size (targets: at most 1/100 of the import's, both).

#include <benchmark/benchmark.h>

#include "csv_file.h"
#include "peak_memory.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <xlsxwriter.h>

#include <QFile>
#include <QTemporaryDir>

#include "data_import.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 50;

// The value of a cell; every 997th cell is "NA" so that the missing list is used.
bool missing_cell(long i) { return i % 997 == 0; }

struct Fixtures {
  QTemporaryDir dir;
  QString csv, xlsx;

  Fixtures() {
    csv = dir.filePath("data.csv");
    xlsx = dir.filePath("data.xlsx");
    std::mt19937 random(5489);
    std::uniform_int_distribution<int> draw(-99999, 99999);
    std::vector<double> values(size_t(kRows) * kColumns);
    for (double& v : values) v = draw(random) / 1000.0;

    velmora::bench::write_csv(csv, kColumns, "x", kRows, [&](std::ostream& text, int i, int j) {
      const long cell = long(i) * kColumns + j;
      if (missing_cell(cell)) {
        text << "NA";
        return;
      }
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.3f", values[size_t(cell)]);
      text << buffer;
    });

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(xlsx).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int j = 0; j < kColumns; ++j)
      worksheet_write_string(sheet, 0, lxw_col_t(j), ("x" + std::to_string(j + 1)).c_str(), nullptr);
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < kColumns; ++j) {
        const long cell = long(i) * kColumns + j;
        if (missing_cell(cell)) worksheet_write_string(sheet, lxw_row_t(i + 1), lxw_col_t(j), "NA", nullptr);
        else worksheet_write_number(sheet, lxw_row_t(i + 1), lxw_col_t(j), values[size_t(cell)], nullptr);
      }
    workbook_close(book);
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

using velmora::bench::peak_megabytes;
using velmora::bench::reset_peak;

void import_file(benchmark::State& state, const QString& path, data_import::FileKind kind) {
  double peak = 0;
  size_t missing = 0;
  for (auto _ : state) {
    reset_peak();
    const auto data = data_import::import_data_file(path, {kind, ',', true}, -9999.0);
    if (!data.status.ok || std::size_t(data.table.rows()) != size_t(kRows)) state.SkipWithError("import failed");
    missing = data.missing.size();
    peak = std::max(peak, peak_megabytes());
    benchmark::DoNotOptimize(data.table.rows());
  }
  state.counters["peak_MB"] = peak;
  state.counters["missing"] = double(missing);
  state.counters["file_MB"] = double(QFile(path).size()) / (1024.0 * 1024.0);
}

void BM_ImportCsv(benchmark::State& state) {
  import_file(state, fixtures().csv, data_import::FileKind::Csv);
}
void BM_ImportWorkbook(benchmark::State& state) {
  import_file(state, fixtures().xlsx, data_import::FileKind::Workbook);
}

constexpr int kOneCellRows = 5000000;

const QString& one_cell_rows() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath("ones.csv");
    std::ofstream text(QFile::encodeName(file).constData());
    text << "a\n";
    for (int i = 0; i < kOneCellRows; ++i) text << "1\n";
    return file;
  }();
  return path;
}

// The peak is what the reading added to the resident size it started from.
template <typename Read>
void count_against_peak(benchmark::State& state, size_t expected_rows, const Read& read) {
  one_cell_rows();  // written before the first reading, not within it
  double peak = 0, counted = 0;
  for (auto _ : state) {
    const double before = velmora::bench::start_peak_reading();
    const auto [rows, memory] = read();
    if (rows != expected_rows) state.SkipWithError("reading failed");
    peak = std::max(peak, peak_megabytes() - before);
    counted = std::max(counted, double(memory) / (1024.0 * 1024.0));
  }
  state.counters["peak_MB"] = peak;
  state.counters["counted_MB"] = counted;
  state.counters["counted_per_peak"] = peak > 0 ? counted / peak : 0;  // target: at least 1
}

void BM_PreviewOneCellRows(benchmark::State& state) {
  count_against_peak(state, size_t(data_import::kPreviewRows), [] {
    const auto p = data_import::read_preview(one_cell_rows(), {data_import::FileKind::Csv, ',', true});
    return std::pair<size_t, quint64>(p.rows.size(), p.memory_counted);
  });
}
void BM_ImportOneCellRows(benchmark::State& state) {
  count_against_peak(state, size_t(kOneCellRows), [] {
    const auto d = data_import::import_data_file(one_cell_rows(), {data_import::FileKind::Csv, ',', true}, -9999.0);
    return std::pair<size_t, quint64>(size_t(d.table.rows()), d.memory_counted);
  });
}

// 40 MB of one-cell rows: 20,000,000 rows of "1\n".
constexpr long kFortyMegabyteRows = 20000000;

const QString& forty_megabytes() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath("forty.csv");
    std::ofstream text(QFile::encodeName(file).constData());
    text << "a\n";
    for (long i = 0; i < kFortyMegabyteRows; ++i) text << "1\n";
    return file;
  }();
  return path;
}

// Seconds (the case's own time) and the peak resident memory a reading adds.
template <typename Read>
void time_and_peak(benchmark::State& state, size_t expected_rows, const Read& read) {
  forty_megabytes();
  double peak = 0;
  for (auto _ : state) {
    const double before = velmora::bench::start_peak_reading();
    if (read() != expected_rows) state.SkipWithError("reading failed");
    peak = std::max(peak, peak_megabytes() - before);
  }
  state.counters["peak_MB"] = peak;
  state.counters["file_MB"] = double(QFile(forty_megabytes()).size()) / (1024.0 * 1024.0);
}

void BM_PreviewFortyMegabytes(benchmark::State& state) {
  time_and_peak(state, size_t(data_import::kPreviewRows), [] {
    return data_import::read_preview(forty_megabytes(), {data_import::FileKind::Csv, ',', true}).rows.size();
  });
}
void BM_ImportFortyMegabytes(benchmark::State& state) {
  time_and_peak(state, size_t(kFortyMegabyteRows), [] {
    return size_t(
        data_import::import_data_file(forty_megabytes(), {data_import::FileKind::Csv, ',', true}, -9999.0).table.rows());
  });
}

BENCHMARK(BM_ImportCsv)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PreviewOneCellRows)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ImportOneCellRows)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ImportWorkbook)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PreviewFortyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ImportFortyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
