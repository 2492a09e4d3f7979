#include "StoredSampleForm.h"

#include "AnalysisType.h"
#include "OutputPlaces.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace StoredSampleForm {
namespace {

const char* const FromKey = "rebuilt_from";
const char* const MultiplyKey = "multiply";
const char* const ByKey = "by";

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double apply(double source, double factor, bool multiply) { return multiply ? source * factor : source / factor; }

// A stored-sample array: rows by columns by samples, column after column.
bool isCube(const Value& v) {
  if (v.kind() != Value::Kind::Float64Array) return false;
  const Value::F64& a = v.asF64();
  if (a.shape.size() != 3 || a.shape[0] <= 0 || a.shape[1] <= 0 || a.shape[2] <= 0) return false;
  const double count = double(a.shape[0]) * double(a.shape[1]) * double(a.shape[2]);
  return count == double(a.data.size());
}

// The one factor that makes `source` of this column into `target`, bit for
// bit, or false. The candidates are the quotient of the first usable cell
// and its neighbours, since that quotient may be an ulp or two away from
// the number the engine used.
bool columnFactor(const double* target, const double* source, std::int64_t rows, bool multiply, double& factor) {
  double first = 1.0;
  for (std::int64_t i = 0; i < rows; ++i)
    if (target[i] != 0 && source[i] != 0 && std::isfinite(target[i]) && std::isfinite(source[i])) {
      first = multiply ? target[i] / source[i] : source[i] / target[i];
      break;
    }
  if (!std::isfinite(first) || first == 0) return false;
  double candidates[5] = {first, std::nextafter(first, 0.0), std::nextafter(first, 2 * first), 0, 0};
  candidates[3] = std::nextafter(candidates[1], 0.0);
  candidates[4] = std::nextafter(candidates[2], 2 * first);
  for (double c : candidates) {
    bool all = true;
    for (std::int64_t i = 0; i < rows && all; ++i) all = bits(apply(source[i], c, multiply)) == bits(target[i]);
    if (all) {
      factor = c;
      return true;
    }
  }
  return false;
}

// The rule that rebuilds `target` from the array at `sourcePlace`, or null.
Value ruleFor(const Value& target, const Value& source, int sourcePlace) {
  if (!isCube(target) || !isCube(source) || target.asF64().shape != source.asF64().shape) return {};
  const Value::F64& t = target.asF64();
  const Value::F64& s = source.asF64();
  const std::int64_t rows = t.shape[0], columns = t.shape[1] * t.shape[2];
  for (bool multiply : {false, true}) {
    Value::F64 by;
    by.shape = {columns};
    by.data.resize(std::size_t(columns));
    bool all = true;
    for (std::int64_t k = 0; k < columns && all; ++k)
      all = columnFactor(t.data.data() + k * rows, s.data.data() + k * rows, rows, multiply, by.data[std::size_t(k)]);
    if (all)
      return Value::map({{FromKey, sourcePlace}, {MultiplyKey, multiply ? 1 : 0}, {ByKey, Value(std::move(by))}});
  }
  return {};
}

}  // namespace

int firstPlace(int analysisType) {
  return analysisType == AnalysisType::SecondOrder ? int(SecondOrderEtc::drawn_samples)
                                                   : int(EtcElement::drawn_samples);
}

int drawsPlace(int analysisType) {
  switch (analysisType) {
    case AnalysisType::SecondOrder: return SecondOrderEtc::sample_draws;
    case AnalysisType::Multilevel: return MultilevelEtc::sample_draws;
    default: return EtcElement::sample_draws;
  }
}

namespace {

// Each divided copy beside its z-scores; either may be the one rebuilt from the other.
std::array<std::pair<int, int>, 2> copyPairs(int analysisType) {
  constexpr int drawnZ = EtcElement::drawn_samples_z - EtcElement::drawn_samples;
  constexpr int oob = EtcElement::oob_samples - EtcElement::drawn_samples;
  constexpr int oobZ = EtcElement::oob_samples_z - EtcElement::drawn_samples;
  const int first = firstPlace(analysisType);
  return {{{first, first + drawnZ}, {first + oob, first + oobZ}}};
}

// The place a rule at `place` must be rebuilt from, or -1 where no rule belongs.
int partnerOf(int place, int analysisType) {
  for (const auto& [divided, z] : copyPairs(analysisType)) {
    if (place == divided) return z;
    if (place == z) return divided;
  }
  return -1;
}

// A factor the writer can have found: the root of a row count (at least 1,
// or 1 for a column without a usable cell), up to an ulp or two below it.
bool plausibleFactor(double factor, std::int64_t rows) {
  return std::isfinite(factor) && factor >= 0.5 && factor <= 2 * std::sqrt(double(rows));
}

}  // namespace

std::vector<std::pair<int, Value>> rebuildRules(const Value& etcList, int analysisType) {
  std::vector<std::pair<int, Value>> rules;
  if (!etcList.isList()) return rules;
  for (const auto& [divided, z] : copyPairs(analysisType)) {
    if (z >= int(etcList.size())) continue;
    for (const auto& [target, source] : {std::pair{divided, z}, std::pair{z, divided}}) {
      Value rule = ruleFor(etcList[target], etcList[source], source);
      // A rule the reader would refuse (a factor no row count gives) stays an array.
      if (rule.isNull() || !ruleFits(rule, target, etcList, analysisType)) continue;
      rules.emplace_back(target, std::move(rule));
      break;
    }
  }
  return rules;
}

bool isRule(const Value& v) { return v.isMap() && v.contains(Value(FromKey)); }

bool holdsRule(const Value& etcList) {
  if (!etcList.isList()) return false;
  for (const Value& entry : etcList.asList())
    if (entry.isMap()) return true;
  return false;
}

bool ruleFits(const Value& entry, int place, const Value& etcList, int analysisType) {
  // Read without inserting: a missing key must not grow the map.
  if (!entry.isMap() || !etcList.isList()) return false;
  if (entry.size() != 3 || !entry.contains(Value(FromKey)) || !entry.contains(Value(MultiplyKey)) ||
      !entry.contains(Value(ByKey)))
    return false;
  const Value& fromValue = entry.at(Value(FromKey));
  const Value& multiplyValue = entry.at(Value(MultiplyKey));
  const Value& byValue = entry.at(Value(ByKey));
  if (!fromValue.isInt() || !multiplyValue.isInt() || byValue.kind() != Value::Kind::Float64Array) return false;
  const std::int64_t from = fromValue.toInt64();
  const std::int64_t multiply = multiplyValue.toInt64();
  if (from != partnerOf(place, analysisType) || from < 0 || from >= std::int64_t(etcList.size()) ||
      (multiply != 0 && multiply != 1))
    return false;
  const Value& source = etcList[std::size_t(from)];
  if (!isCube(source)) return false;
  const Value::F64& s = source.asF64();
  const Value::F64& by = byValue.asF64();
  const std::int64_t columns = s.shape[1] * s.shape[2];
  if (by.shape != std::vector<std::int64_t>{columns} || by.data.size() != std::size_t(columns)) return false;
  for (double factor : by.data)
    if (!plausibleFactor(factor, s.shape[0])) return false;
  return true;
}

bool rebuild(Value& etcList, int analysisType) {
  if (!etcList.isList()) return true;
  for (std::size_t place = 0; place < etcList.size(); ++place) {
    const Value& entry = etcList[place];
    if (!entry.isMap()) continue;
    if (!ruleFits(entry, int(place), etcList, analysisType)) return false;
    const bool multiply = entry.at(Value(MultiplyKey)).toInt64() == 1;
    const Value::F64& by = entry.at(Value(ByKey)).asF64();
    const Value::F64& s = etcList[std::size_t(entry.at(Value(FromKey)).toInt64())].asF64();
    const std::int64_t rows = s.shape[0], columns = s.shape[1] * s.shape[2];
    Value::F64 out;
    out.shape = s.shape;
    out.data.resize(s.data.size());
    for (std::int64_t k = 0; k < columns; ++k) {
      const double factor = by.data[std::size_t(k)];
      const double* in = s.data.data() + k * rows;
      double* to = out.data.data() + k * rows;
      for (std::int64_t i = 0; i < rows; ++i) to[i] = apply(in[i], factor, multiply);
    }
    etcList[place] = Value(std::move(out));
  }
  return true;
}

namespace {
constexpr int StoredPlaces = EtcElement::oob_samples_z - EtcElement::drawn_samples + 1;

Value noArray() {
  Value::F64 a;
  a.shape = {0};
  return Value(std::move(a));
}
}  // namespace

std::int64_t columnBlocks(int analysisType, std::int64_t groups) {
  return analysisType == AnalysisType::Multilevel ? 1 : groups;
}

bool drawsMatchSizes(const SampleDraws& draws, const Value& etcSizes, int analysisType) {
  const int first = firstPlace(analysisType);
  if (!draws.consistent() || !etcSizes.isList() || int(etcSizes.size()) < first + StoredPlaces) return false;
  const Value& shape = etcSizes[first];
  if (!shape.isList() || shape.size() != 3) return false;
  const std::int64_t blocks = columnBlocks(analysisType, std::int64_t(draws.groupRows.size()));
  const std::int64_t columns = shape[1].toInt64(-1);
  return shape[0].toInt64(-1) == draws.sampleRows() && columns > 0 && columns % blocks == 0 &&
         shape[2].toInt64(-1) == draws.samples;
}

bool drawsFit(const SampleDraws& draws, const Value& etcList, const Value& etcSizes, int analysisType) {
  const int first = firstPlace(analysisType);
  if (!etcList.isList() || !etcSizes.isList() || int(etcList.size()) < first + StoredPlaces ||
      etcSizes.size() != etcList.size())
    return false;
  // Empty, or the one element a run that stored nothing leaves.
  for (int p = first; p < first + StoredPlaces; ++p)
    if (!etcList[p].isArray() || etcList[p].size() > 1) return false;
  // A model that took the draws over from the head it followed ran on them
  // without storing: its sizes say one element.
  const Value& shape = etcSizes[first];
  if (shape.isList() && shape.size() == 1) return shape[0].toInt64(-1) == 1 && draws.consistent();
  return drawsMatchSizes(draws, etcSizes, analysisType);
}

void dropArrays(Value& etcList, int analysisType) {
  const int first = firstPlace(analysisType);
  for (int p = first; p < first + StoredPlaces && p < int(etcList.size()); ++p) etcList[p] = noArray();
}

}  // namespace StoredSampleForm
