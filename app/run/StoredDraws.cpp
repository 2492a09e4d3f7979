#include "StoredDraws.h"

#include "AnalysisType.h"
#include "DataMaker.h"
#include "ProjectOps.h"
#include "OutputPlaces.h"
#include "RunSnapshot.h"
#include "StoredSampleForm.h"

#include <velmora/runtime/bootstrap/stored_sample_form.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace rt = velmora::runtime;

namespace {

// The seven arrays of a sample, counted from the type's first stored-sample place.
enum Stored : int { DrawnUnit, DrawnData, OobUnit, OobCount, OobGroupCounts, DrawnZ, OobZ, StoredCount };

rt::StoredSampleData frameData(const RunInputs& in, int type) {
  rt::StoredSampleData d;
  d.family = type == AnalysisType::Multilevel ? rt::StoredSampleFamily::multilevel
                                              : rt::StoredSampleFamily::grouped_blocks;
  d.data = in.Z.data.data();
  d.rows = in.Z.rows;
  d.cols = in.Z.cols;
  if (in.hasGroups) {
    d.group_codes = in.G.data.data();
    d.group_code_count = in.G.count();
  }
  d.missing_value = in.missing_value;
  return d;
}

bool sameBits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A stored-sample array of rows by columns by samples, whole.
const Value::F64* cube(const Value& v, std::int64_t rows, std::int64_t cols) {
  if (v.kind() != Value::Kind::Float64Array) return nullptr;
  const Value::F64& a = v.asF64();
  if (a.shape.size() != 3 || a.shape[0] != rows || a.shape[1] != cols || a.shape[2] <= 0 ||
      a.data.size() != std::size_t(rows * cols * a.shape[2]))
    return nullptr;
  return &a;
}

// Working room for one sample's seven pages and its draw.
struct Pages {
  std::vector<double> page[StoredCount];
  std::vector<std::int32_t> draw;
  rt::StoredSamplePage view;
  explicit Pages(const rt::StoredSamplePageShape& s) {
    const std::size_t cells = std::size_t(s.rows * s.cols);
    for (int k = 0; k < StoredCount; ++k)
      page[k].assign(k == OobCount ? 1 : k == OobGroupCounts ? std::size_t(s.groups) : cells, 0.0);
    view = {page[DrawnUnit].data(), page[DrawnData].data(), page[OobUnit].data(), page[OobCount].data(),
            page[OobGroupCounts].data(), page[DrawnZ].data(), page[OobZ].data()};
  }
  Pages(const Pages&) = delete;  // the view points into its own pages
  Pages& operator=(const Pages&) = delete;
};

// Calls `one(frame, scratch, s)` for every sample, the samples split over a
// few threads, each with a frame and a `make()` scratch of its own (a frame
// is not shared between threads); false as soon as one call is. Each
// sample's work is its own, so the outcome does not depend on the split.
template <typename Make, typename One>
bool eachSample(const rt::StoredSampleData& data, std::int64_t samples, Make make, One one) {
  constexpr std::int64_t SamplesPerThread = 64;
  const std::int64_t threads = std::clamp<std::int64_t>(
      std::min<std::int64_t>(std::thread::hardware_concurrency(), 8), 1, std::max<std::int64_t>(1, samples / SamplesPerThread));
  std::atomic<bool> fine{true};
  auto part = [&](std::int64_t t) {
    try {
      rt::StoredSampleFrame frame(data);
      auto scratch = make();
      for (std::int64_t s = samples * t / threads; s < samples * (t + 1) / threads && fine.load(); ++s)
        if (!one(frame, scratch, s)) fine = false;
    } catch (const std::bad_alloc&) {
      fine = false;
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (std::int64_t t = 1; t < threads; ++t) helpers.emplace_back(part, t);
  } catch (const std::system_error&) {
    // No thread to spare: this thread takes the parts no helper took.
    for (std::int64_t t = std::int64_t(helpers.size()) + 1; t < threads; ++t) part(t);
  }
  part(0);
  for (std::thread& h : helpers) h.join();
  return fine.load();
}

}  // namespace

bool drawsFitFrame(const SampleDraws& draws, const RunInputs& inputs, int type) {
  const rt::StoredSampleData data = frameData(inputs, type);
  rt::StoredSampleFrame frame(data);
  if (frame.status() != rt::StoredSampleStatus::formed) return false;
  const auto& groups = frame.group_rows();
  if (groups.size() != draws.groupRows.size()) return false;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (std::int64_t(groups[g].size()) != draws.groupRows[g]) return false;
  return draws.consistent();
}

namespace {

// Sample s's draw as the engine wrote it into `into`: N whole positions, each
// at least 1 (form holds each to its group's rows). False for any other value.
bool engineDraw(const EngineDraws& drawn, std::int64_t s, std::vector<std::int32_t>& into) {
  const double* column = drawn.positions.data() + std::size_t(s * drawn.rows);
  into.resize(std::size_t(drawn.rows));
  for (std::int64_t i = 0; i < drawn.rows; ++i) {
    const double x = column[i];
    if (!(x >= 1 && x <= double(MaxDrawnGroupRows)) || x != std::floor(x)) return false;
    into[std::size_t(i)] = std::int32_t(x);
  }
  return true;
}

// The draws the engine wrote (`drawn`), or, without them, those read off its
// drawn rows: kept when they form every array again bit for bit.
bool keepAsDraws(Control_DataBase& S, int key, const RunInputs& in, const EngineDraws* drawn) {
  if (!S.control_run_output2.contains(key)) return false;
  const int type = S.control_analysis_flag.value(key, 0);
  Value& etc = S.control_run_output2[key];
  const int first = StoredSampleForm::firstPlace(type);
  if (!etc.isList() || int(etc.size()) < first + StoredCount) return false;
  try {
    rt::StoredSampleFrame frame(frameData(in, type));
    if (frame.status() != rt::StoredSampleStatus::formed) return false;
    const rt::StoredSamplePageShape shape = frame.page_shape();
    const Value::F64* arrays[StoredCount] = {};
    for (int k : {DrawnUnit, DrawnData, OobUnit, DrawnZ, OobZ})
      if (!(arrays[k] = cube(etc[first + k], shape.rows, shape.cols))) return false;
    const std::int64_t samples = arrays[DrawnData]->shape[2];
    for (int k : {DrawnUnit, OobUnit, DrawnZ, OobZ})
      if (arrays[k]->shape[2] != samples) return false;
    // The counts are kept in single precision, as every small output.
    const Value::F32* counts[StoredCount] = {};
    for (int k : {OobCount, OobGroupCounts}) {
      const Value& v = etc[first + k];
      if (v.kind() != Value::Kind::Float32Array) return false;
      counts[k] = &v.asF32();
    }
    if (counts[OobCount]->data.size() != std::size_t(samples) ||
        counts[OobGroupCounts]->data.size() != std::size_t(samples * shape.groups))
      return false;
    SampleDraws draws;
    draws.samples = samples;
    for (const auto& g : frame.group_rows()) draws.groupRows.push_back(std::int64_t(g.size()));
    const std::int64_t N = draws.sampleRows();
    if (N != shape.rows) return false;
    if (drawn != nullptr && (drawn->rows != N || drawn->samples != samples ||
                             drawn->positions.size() != std::size_t(N * samples)))
      return false;
    draws.rows.resize(std::size_t(N * samples));

    // Each sample's draw (the engine's, or read off its drawn rows), formed
    // again and held to the engine's pages, in one pass.
    const std::size_t cells = std::size_t(shape.rows * shape.cols);
    const auto pagesOfOneSample = [&shape] { return Pages(shape); };
    const bool same = eachSample(frameData(in, type), samples, pagesOfOneSample,
                                 [&](rt::StoredSampleFrame& own, Pages& pages, std::int64_t s) {
      std::vector<std::int32_t>& read = pages.draw;
      if (drawn != nullptr) {
        if (!engineDraw(*drawn, s, read)) return false;
      } else if (own.draw_of(arrays[DrawnData]->data.data() + std::size_t(s) * cells, read) !=
                     rt::StoredSampleStatus::formed ||
                 std::int64_t(read.size()) != N) {
        return false;
      }
      std::copy(read.begin(), read.end(), draws.rows.begin() + s * N);
      if (own.form(read.data(), N, pages.view) != rt::StoredSampleStatus::formed) return false;
      for (int k : {DrawnUnit, DrawnData, OobUnit, DrawnZ, OobZ})
        if (!sameBits(pages.page[k].data(), arrays[k]->data.data() + std::size_t(s) * cells, cells)) return false;
      for (int k : {OobCount, OobGroupCounts}) {
        const std::size_t n = pages.page[k].size();
        for (std::size_t i = 0; i < n; ++i)
          if (!sameBits(float(pages.page[k][i]), counts[k]->data[std::size_t(s) * n + i])) return false;
      }
      return true;
    });
    // The reader's own rule: draws its files could not take stay arrays.
    if (!same || !S.control_run_output2_size.contains(key) ||
        !StoredSampleForm::drawsMatchSizes(draws, S.control_run_output2_size.at(key), type))
      return false;
    StoredSampleForm::dropArrays(etc, type);
    S.control_run_draws.insert(key, std::move(draws));
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // the arrays stay as the engine gave them
  }
}

}  // namespace

bool engineDrawsFit(const EngineDraws& drawn, const RunInputs& in, int type, SampleDraws& draws) {
  const rt::StoredSampleFrame frame(frameData(in, type));
  if (frame.status() != rt::StoredSampleStatus::formed) return false;
  draws = SampleDraws();
  for (const auto& g : frame.group_rows()) draws.groupRows.push_back(std::int64_t(g.size()));
  draws.samples = drawn.samples;
  const std::int64_t N = draws.sampleRows();
  if (drawn.rows != N || drawn.samples < 1 || drawn.positions.size() != std::size_t(N * drawn.samples)) return false;
  draws.rows.resize(std::size_t(N * drawn.samples));
  std::vector<std::int32_t> one;
  for (std::int64_t s = 0; s < drawn.samples; ++s) {
    if (!engineDraw(drawn, s, one)) return false;
    std::copy(one.begin(), one.end(), draws.rows.begin() + s * N);
  }
  return draws.consistent();
}

void keepEngineDraws(Control_DataBase& S, int key, int type, SampleDraws draws) {
  if (S.control_run_output2.contains(key)) StoredSampleForm::dropArrays(S.control_run_output2[key], type);
  S.control_run_draws.insert(key, std::move(draws));
}

bool keepSamplesAsDraws(Control_DataBase& S, int key, const RunInputs& in, const EngineDraws& drawn) {
  return keepAsDraws(S, key, in, &drawn);
}

void keepOpenedSamplesAsDraws(Control_DataBase& S) {
  for (int key : S.ReturnAllKey()) {
    if (S.control_run_state.value(key) != 1 || S.control_run_draws.contains(key)) continue;
    const int type = S.control_analysis_flag.value(key, 0);
    const Value& etc = S.control_run_output2.ref(key);
    const int first = StoredSampleForm::firstPlace(type);
    if (!etc.isList() || int(etc.size()) <= first + DrawnData || etc[first + DrawnData].size() == 0) continue;
    Model_DataBase stored;
    if (stored.CallCDB(S, key) == 0) continue;
    Model_DataBase R = asRun(stored, S, key);
    rebuildDataView(R, S);
    DataMaker(R);
    try {
      // A file holds no draws of the engine's: they are read off its rows.
      keepAsDraws(S, key, buildRunInputs(R), nullptr);
    } catch (const std::exception&) {
      // No run could be made of it: its arrays stay as they were read.
    }
  }
}

namespace {
// The extents of the array at stored place `stored` that the engine is
// handed: a page of the frame per sample, a count per sample, a count per
// group and sample (a count array kept as [EST] goes with {EST, 1}).
std::vector<std::int32_t> replayExtents(int stored, const rt::StoredSamplePageShape& shape, std::int64_t samples) {
  if (stored == OobCount) return {std::int32_t(samples), 1};
  if (stored == OobGroupCounts) return {std::int32_t(shape.groups), std::int32_t(samples)};
  return {std::int32_t(shape.rows), std::int32_t(shape.cols), std::int32_t(samples)};
}
}  // namespace

double replayArrayBytes(const SampleDraws& draws, const RunInputs& in, int headType, const std::array<int, 5>& places) {
  const rt::StoredSampleFrame frame(frameData(in, headType));
  const int first = StoredSampleForm::firstPlace(headType);
  double bytes = 0;
  for (int p : places) {
    double n = 1;
    for (std::int32_t d : replayExtents(p - first, frame.page_shape(), draws.samples)) n *= double(d);
    bytes += n * sizeof(double);
  }
  return bytes;
}

bool formReplayArrays(const SampleDraws& draws, const RunInputs& in, int headType, const std::array<int, 5>& places,
                      SharedBootstrap& sb) {
  if (!drawsFitFrame(draws, in, headType)) return false;
  const rt::StoredSampleFrame frame(frameData(in, headType));
  const rt::StoredSamplePageShape shape = frame.page_shape();
  const int first = StoredSampleForm::firstPlace(headType);
  const std::size_t cells = std::size_t(shape.rows * shape.cols);
  double* into[StoredCount] = {};
  for (int k = 0; k < 5; ++k) {
    const int stored = places[std::size_t(k)] - first;
    if (stored < 0 || stored >= StoredCount) return false;
    EngineArray& a = sb.arrays[std::size_t(k)];
    a.size = replayExtents(stored, shape, draws.samples);
    std::int64_t count = 1;
    for (std::int32_t d : a.size) count *= d;
    a.data.assign(std::size_t(count), 0.0);
    into[stored] = a.data.data();
  }
  const auto noScratch = [] { return 0; };
  return eachSample(frameData(in, headType), draws.samples, noScratch, [&](rt::StoredSampleFrame& own, int, std::int64_t s) {
    auto at = [&](int k, std::size_t per) { return into[k] ? into[k] + std::size_t(s) * per : nullptr; };
    const rt::StoredSamplePage page{at(DrawnUnit, cells),  at(DrawnData, cells),
                                    at(OobUnit, cells),    at(OobCount, 1),
                                    at(OobGroupCounts, std::size_t(shape.groups)), at(DrawnZ, cells),
                                    at(OobZ, cells)};
    return own.form(draws.drawsOf(s, 0), draws.sampleRows(), page) == rt::StoredSampleStatus::formed;
  });
}
