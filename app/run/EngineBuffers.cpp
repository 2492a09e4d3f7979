#include "EngineBuffers.h"

#include "AnalysisType.h"
#include "DataMaker.h"
#include "SizeText.h"
#include "StoredSampleForm.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace api = velmora::api;

namespace {

template <typename Counts, typename Ini, typename Table, typename Etc>
OutputLayout fill(const Counts& k, int nIni, int nTable, int nEtc, Ini ini, Table table, Etc etc) {
  OutputLayout l;
  for (int e = 0; e < nIni; ++e) l.shapes[0].push_back(ini(k, e));
  for (int e = 0; e < nTable; ++e) l.shapes[1].push_back(table(k, e));
  for (int e = 0; e < nEtc; ++e) l.shapes[2].push_back(etc(k, e));
  return l;
}

template <typename Counts>
Counts base(const RunCounts& c, bool store, bool storeDraws) {
  Counts k;
  k.N = c.Nrow;
  k.J0 = c.J0;
  k.J = c.J;
  k.P = c.P;
  k.C = c.C;
  k.nbt = c.nbt;
  k.PD = c.PD;
  k.CANC = c.CANC;
  k.store_samples = store;
  k.store_draws = storeDraws;
  return k;
}

}  // namespace

OutputLayout storedLayout(int type, OutputLayout l) {
  auto& etc = l.shapes[2];
  const int draws = StoredSampleForm::drawsPlace(type);
  if (draws < int(etc.size())) etc.erase(etc.begin() + draws);
  return l;
}

OutputLayout outputLayout(int type, const RunCounts& c, bool store, bool storeDraws) {
  switch (type) {
    case AnalysisType::SecondOrder: {
      auto k = base<api::VornHo2Counts>(c, store, storeDraws);
      k.H = c.H;
      k.CANB = c.CANB;
      k.LIE = c.LIE;
      return fill(k, VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS,
                  api::vorn_ho2_ini_shape, api::vorn_ho2_table_shape, api::vorn_ho2_etc_shape);
    }
    case AnalysisType::Interaction: {
      auto k = base<api::VornLintCounts>(c, store, storeDraws);
      k.I = c.I;
      k.nl = c.nl;
      return fill(k, VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS,
                  api::vorn_lint_ini_shape, api::vorn_lint_table_shape, api::vorn_lint_etc_shape);
    }
    case AnalysisType::Multilevel: {
      auto k = base<api::VornMultilevelCounts>(c, store, storeDraws);
      return fill(k, VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS, VORN_MULTILEVEL_ETC_OUTPUTS,
                  api::vorn_multilevel_ini_shape, api::vorn_multilevel_table_shape,
                  api::vorn_multilevel_etc_shape);
    }
    case AnalysisType::Regularized: {
      auto k = base<api::VornRegCounts>(c, store, storeDraws);
      k.nW = c.nW;
      k.nC = c.nCg;
      k.nB = c.nB;
      return fill(k, VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS,
                  api::vorn_reg_ini_shape, api::vorn_reg_table_shape, api::vorn_reg_etc_shape);
    }
    case AnalysisType::Ravod: {
      auto k = base<api::RavodMgCounts>(c, store, storeDraws);
      return fill(k, RAVOD_MG_INI_OUTPUTS, RAVOD_MG_TABLE_OUTPUTS, RAVOD_MG_ETC_OUTPUTS,
                  api::ravod_mg_ini_shape, api::ravod_mg_table_shape, api::ravod_mg_etc_shape);
    }
    default: {
      auto k = base<api::VornMgCounts>(c, store, storeDraws);
      return fill(k, VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS,
                  api::vorn_mg_ini_shape, api::vorn_mg_table_shape, api::vorn_mg_etc_shape);
    }
  }
}

std::array<int, 5> storedSamplePositions(int type) {
  auto from = [](const int (&p)[5]) { return std::array<int, 5>{p[0], p[1], p[2], p[3], p[4]}; };
  switch (type) {
    case AnalysisType::SecondOrder: return from(api::vorn_ho2_stored_sample_positions);
    case AnalysisType::Interaction: return from(api::vorn_lint_stored_sample_positions);
    case AnalysisType::Multilevel: return from(api::vorn_multilevel_stored_sample_positions);
    case AnalysisType::Regularized: return from(api::vorn_reg_stored_sample_positions);
    case AnalysisType::Ravod: return from(api::ravod_mg_stored_sample_positions);
    default: return from(api::vorn_mg_stored_sample_positions);
  }
}

std::int64_t storedSampleBytes(int type, const OutputLayout& layout) {
  // Every element of the seven places from the first sample place on.
  const int first = StoredSampleForm::firstPlace(type);
  std::int64_t bytes = 0;
  const auto& etc = layout.shapes[2];
  for (int e = first; e < first + api::stored_sample_buffers && e < int(etc.size()); ++e)
    bytes += etc[std::size_t(e)].count() * std::int64_t(sizeof(double));
  // And the draws the store writes beside them, moved out as they are.
  const int draws = StoredSampleForm::drawsPlace(type);
  if (draws < int(etc.size())) bytes += etc[std::size_t(draws)].count() * std::int64_t(sizeof(double));
  return bytes;
}

namespace {
// A size beside the smaller limit it passes, with the digits that tell them
// apart: "95.4 MB, more than the 95.4 MB" would contradict itself. Past four
// decimals, the bytes themselves (the limit rounded down stays below the
// whole number of bytes it is passed by).
std::pair<QString, QString> sizesApart(double larger, double smaller) {
  for (int decimals = 1; decimals <= 4; ++decimals) {
    const QString a = sizeText(larger, decimals), b = sizeText(smaller, decimals);
    if (a != b) return {a, b};
  }
  const QLocale english(QLocale::English);
  return {english.toString(qint64(larger)) + " bytes", english.toString(qint64(std::floor(smaller))) + " bytes"};
}
}  // namespace

namespace {
// A stored value per element of the converted tables, its list's share included.
constexpr double ConvertedBytesPerElement = 96;
// Per engine thread: its stack and the allocation arena the C library
// reserves for it, both of them address space.
constexpr double ThreadBytes = double(std::int64_t(8 + 64) << 20);

double allBufferBytes(const OutputLayout& layout) {
  double bytes = 0;
  for (const auto& list : layout.shapes)
    for (const BufferShape& s : list) bytes += double(std::max<std::int64_t>(s.count(), 1)) * sizeof(double);
  return bytes;
}

// Pages of N x J0 C values a worker keeps while it forms and fits a stored
// sample: its drawn and out-of-bag rows of both kinds and the data scale,
// the fit's work and the row layout's share, with room to spare.
constexpr double WorkerSamplePages = 12;

double engineThreads(const RunCounts& counts) {
  return double(std::clamp<std::int64_t>(std::thread::hardware_concurrency(), 1, std::max<std::int64_t>(counts.nbt, 1)));
}
}  // namespace

bool storesWholeArrays(int type) { return type == AnalysisType::Ravod; }

double sampleWorkBytes(const RunCounts& counts) {
  return engineThreads(counts) * WorkerSamplePages * double(counts.Nrow) * double(counts.J0) * double(counts.C) *
         sizeof(double);
}

namespace {
// A store-mode run's buffers and what the samples take while it runs: the
// stored-sample buffers (the draws alone, or the arrays whole) and the
// workers' sample pages.
struct StoreRunParts {
  double buffers = 0, samples = 0;
};
StoreRunParts storeRunParts(int type, const RunCounts& counts) {
  const bool whole = storesWholeArrays(type);
  const OutputLayout layout = outputLayout(type, counts, whole, !whole);
  return {allBufferBytes(layout), double(storedSampleBytes(type, layout)) + sampleWorkBytes(counts)};
}
}  // namespace

double storeRunBytes(int type, const RunCounts& counts) {
  const StoreRunParts p = storeRunParts(type, counts);
  const double others = p.buffers - (p.samples - sampleWorkBytes(counts));
  return p.buffers + sampleWorkBytes(counts) + others / sizeof(double) * ConvertedBytesPerElement +
         engineThreads(counts) * ThreadBytes;
}

double replayRunBytes(int type, const RunCounts& counts, double replayBytes) {
  const double buffers = allBufferBytes(outputLayout(type, counts, false));
  return replayBytes + sampleWorkBytes(counts) + buffers + buffers / sizeof(double) * ConvertedBytesPerElement +
         engineThreads(counts) * ThreadBytes;
}

double replayDrawsBytes(const RunCounts& counts) {
  // The program's array of them, which the engine reads in place.
  return double(counts.Nrow) * double(std::max<std::int64_t>(counts.nbt, 0)) * sizeof(double);
}

double storeDrawsBytes(const RunCounts& counts) { return 4.0 * double(counts.N) * double(std::max<std::int64_t>(counts.nbt, 0)); }

namespace {
// The most samples, below `counts.nbt`, whose `bytes` fit into `budget`. The
// bytes grow by the same amount with every further sample once the thread
// count has stopped growing at the machine's cores: counted in closed form.
template <typename Bytes>
std::int64_t samplesFitting(const RunCounts& counts, double budget, Bytes bytes) {
  RunCounts one = counts, two = counts;
  one.nbt = std::max<std::int64_t>(1, std::thread::hardware_concurrency());
  two.nbt = one.nbt + 1;
  const double first = bytes(one);
  const double each = bytes(two) - first;
  double fit = each > 0 && budget >= first ? double(one.nbt) + std::floor((budget - first) / each) : 0;
  for (RunCounts fewer = one; fit == 0 && --fewer.nbt > 0;)
    if (bytes(fewer) <= budget) fit = double(fewer.nbt);
  return std::int64_t(std::max(0.0, std::min(fit, double(counts.nbt - 1))));
}

// The bound named, its figure not: the memory the sentence gives is what the
// limit leaves the run, and a second figure of the same bound would disagree.
QString withinText(const StoreBudget& budget) {
  if (budget.cgroupLimit > 0) return QStringLiteral(" within the memory limit this program runs under.");
  if (budget.addressSpaceLimit > 0) return QStringLiteral(" within this program's address-space limit.");
  return QStringLiteral(", leaving %1 of the machine's memory to other programs.").arg(sizeText(budget.keptBytes));
}

QString needText(double peak, const StoreBudget& budget) {
  const auto [need, limit] = sizesApart(peak, budget.runBytes);
  return QStringLiteral("the run needs %1 in all, more than the %2 of memory this program may take.").arg(need, limit);
}
}  // namespace

QString storeTooLargeMessage(int type, const RunCounts& counts, const StoreBudget& budget) {
  const auto runBytes = [type](const RunCounts& k) { return storeRunBytes(type, k); };
  const double peak = runBytes(counts);
  if (peak <= budget.runBytes) return {};
  const double held = storeRunParts(type, counts).samples;
  return QStringLiteral(
             "The bootstrap samples this run would store (Model Comparison: Yes) take %1 while it runs, and %2\n"
             "The project keeps only their draws (%3): its file and the memory it takes when opened are no "
             "bound on them.\nAt most %4 bootstrap samples would fit%5 Lower the number of bootstrap samples, or "
             "set Model Comparison to No.")
      .arg(sizeText(held), needText(peak, budget), sizeText(storeDrawsBytes(counts)))
      .arg(qint64(samplesFitting(counts, budget.runBytes, runBytes)))
      .arg(withinText(budget));
}

QString replayTooLargeMessage(int type, const RunCounts& counts, double replayBytes, const StoreBudget& budget) {
  const double peak = replayRunBytes(type, counts, replayBytes);
  if (peak <= budget.runBytes) return {};
  return QStringLiteral(
             "The bootstrap samples this run shares with its chain (Model Comparison: Yes) take %1 while it runs, "
             "formed from their draws for this run alone, and %2\nRun it with Model Comparison set to No, or "
             "with fewer bootstrap samples in the whole chain.")
      .arg(sizeText(replayBytes + sampleWorkBytes(counts)), needText(peak, budget));
}

namespace {

// A store-mode run's stored samples are hundreds of megabytes of memory new
// to the process. Their first write is what costs, page by page, and on a
// virtual machine several times what the zero fill itself does: a large
// block gets huge pages where the system grants them, and its pages are
// first written by several threads at once; the zero fill that follows
// (the buffers are handed over zero-filled) then runs at memory speed.
constexpr std::size_t LargeBufferBytes = std::size_t(8) << 20;
constexpr std::size_t TouchStep = 4096 / sizeof(double);  // one write per small page
constexpr std::size_t BytesPerToucher = std::size_t(32) << 20;

struct Block {
  double* data;
  std::size_t count;
};

void adviseHugePages([[maybe_unused]] const Block& b) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(b.data);
  const std::uintptr_t end = begin + b.count * sizeof(double);
  const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1), to = end & ~(huge - 1);
  // Only advice: a system without huge pages keeps small ones.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

// Writes a zero into every page of the blocks, pages split evenly over the threads.
void touchPages(const std::vector<Block>& blocks) {
  std::size_t pages = 0, bytes = 0;
  for (const Block& b : blocks) {
    pages += (b.count + TouchStep - 1) / TouchStep;
    bytes += b.count * sizeof(double);
  }
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::clamp<std::size_t>(bytes / BytesPerToucher, 1, std::min<std::size_t>(cores, 16));
  auto touch = [&](std::size_t first, std::size_t last) {  // pages [first, last) over all blocks
    std::size_t base = 0;
    for (const Block& b : blocks) {
      const std::size_t own = (b.count + TouchStep - 1) / TouchStep;
      for (std::size_t p = std::max(first, base); p < std::min(last, base + own); ++p) b.data[(p - base) * TouchStep] = 0.0;
      base += own;
    }
  };
  std::vector<std::thread> helpers;
  std::size_t done = 0;
  try {
    for (std::size_t t = 1; t < threads; ++t) {
      const std::size_t first = pages * t / threads, last = pages * (t + 1) / threads;
      helpers.emplace_back(touch, first, last);
      done = last;
    }
  } catch (const std::system_error&) {
    // No thread to spare: this thread writes what no helper took.
    touch(done, pages);
  }
  touch(0, pages / threads);
  for (std::thread& h : helpers) h.join();
}

}  // namespace

OutputBuffers::OutputBuffers(const OutputLayout& l) : layout(l) {
  const std::int64_t flags = l.shapes[0].empty() ? 1 : l.shapes[0][0].count();
  converged.assign(std::size_t(flags > 0 ? flags : 1), 0);
  std::vector<Block> large;
  std::vector<std::pair<std::vector<double>*, std::size_t>> toFill;
  for (int list = 0; list < 3; ++list) {
    auto& buffers = lists[std::size_t(list)];
    buffers.reserve(l.shapes[std::size_t(list)].size());
    for (const BufferShape& s : l.shapes[std::size_t(list)]) {
      // At least one element, so that every pointer handed over is valid.
      const std::size_t n = std::size_t(s.count() > 0 ? s.count() : 1);
      std::vector<double>& b = buffers.emplace_back();
      if (n * sizeof(double) < LargeBufferBytes) {
        b.assign(n, 0.0);
        continue;
      }
      b.reserve(n);
      large.push_back({b.data(), n});
      toFill.emplace_back(&b, n);
    }
  }
  if (large.empty()) return;
  for (const Block& b : large) adviseHugePages(b);
  touchPages(large);
  for (auto& [b, n] : toFill) b->resize(n);
}
