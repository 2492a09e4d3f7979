/*
 * Collects a run model's patterns, estimates and bootstrap replicates into one EffectCall and
 * hands it to an engine entry point. effectCall reads the run inputs from the model and the
 * results stored under the model's key, and returns a reason instead of a call when they cannot be
 * used. It then reduces the replicates to the converged samples before moving everything into the
 * call. callEffect passes the matrices on as bare pointers with their sizes, so data and size must
 * agree by then.
 */
#include "EffectInputs.h"

#include "DataMaker.h"
#include "ModelReading.h"
#include "OutputPlaces.h"
#include "RunMatrix.h"
#include "Value.h"

#include <algorithm>
#include <limits>

using namespace runmodel;

namespace {

const QString kNoResults = QStringLiteral("The model has no stored results to analyse. Please run it again.");

// Sizes travel to the engine as 32-bit integers, so a count beyond that range is refused, not
// truncated.
bool fits32(std::int64_t n) { return n >= 0 && n <= std::numeric_limits<std::int32_t>::max(); }

std::optional<EffectMatrix> pattern(const Rows& rows) {
  const RunMatrix m = RunMatrix::fromRows(rows);
  if (!fits32(m.rows) || !fits32(m.cols)) return std::nullopt;
  EffectMatrix e;
  e.data = m.data;
  e.size[0] = std::int32_t(m.rows);
  e.size[1] = std::int32_t(m.cols);
  return e;
}

// The first four columns of a stored parameter table (rows of 7 values).
std::optional<EffectMatrix> estimates(const Value& table) {
  // An empty list gives a matrix of 0 rows and 4 columns, while a single row with fewer than 4
  // values refuses the whole table.
  if (!table.isList()) return std::nullopt;
  const Rows rows = table.toRows();
  if (!fits32(std::int64_t(rows.size()))) return std::nullopt;
  EffectMatrix e;
  e.size[0] = std::int32_t(rows.size());
  e.size[1] = 4;
  e.data.assign(rows.size() * 4, 0.0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() < 4) return std::nullopt;
    // Rows become column-major here: in a table of 5 rows, row 2 of column 1 lands at 1 * 5 + 2 =
    // 7.
    for (std::size_t c = 0; c < 4; ++c) e.data[c * rows.size() + r] = rows[r][c];
  }
  return e;
}

// A stored replicate matrix (single precision, engine order) widened to doubles.
std::optional<EffectMatrix> replicates(const Value& v) {
  // A slot of another kind, such as one without a stored matrix, ends here and reaches the user as
  // kNoResults.
  if (v.kind() != Value::Kind::Float32Array && v.kind() != Value::Kind::Float64Array) return std::nullopt;
  EffectMatrix e;
  std::vector<std::int64_t> shape;
  if (v.kind() == Value::Kind::Float32Array) {
    shape = v.asF32().shape;
    e.data.assign(v.asF32().data.begin(), v.asF32().data.end());
  } else {
    shape = v.asF64().shape;
    e.data = v.asF64().data;
  }
  // The range tests come before the product, so multiplying the two sizes cannot overflow 64 bits.
  // The product must match the number of values, since the engine sees just a pointer and the
  // sizes.
  if (shape.size() != 2 || !fits32(shape[0]) || !fits32(shape[1]) ||
      std::int64_t(e.data.size()) != shape[0] * shape[1])
    return std::nullopt;
  e.size[0] = std::int32_t(shape[0]);
  e.size[1] = std::int32_t(shape[1]);
  return e;
}

// A canonical component has no loadings in the stored tables: its row of the
// loading pattern is cleared, so the pattern numbers its entries as the
// tables list them.
void clearCanonicalRows(EffectMatrix& C, const Rows& loadtype) {
  if (loadtype.empty()) return;
  // The first row of the load types has one entry per component, 0 for canonical. With P = 3,
  // component 1 clears the positions 1, 4, 7 and so on.
  const std::int32_t P = C.size[0], J = C.size[1];
  for (std::int32_t p = 0; p < P && std::size_t(p) < loadtype[0].size(); ++p)
    if (loadtype[0][std::size_t(p)] == 0)
      for (std::int32_t j = 0; j < J; ++j) C.data[std::size_t(j) * std::size_t(P) + std::size_t(p)] = 0.0;
}

// Keeps the replicate columns of the samples that converged.
void keepConverged(EffectMatrix& boot, const SampleConvergence& c) {
  // Columns can be matched to samples only when the counts agree; otherwise the replicates stay as
  // they are.
  if (boot.size[1] != c.samples() || c.all()) return;
  boot.data = convergedColumns(boot.data, c);
  boot.size[1] = std::int32_t(c.convergedCount());
}

bool hasCanonicalHigher(const Model_DataBase& m) {
  const Rows loadtype = slotOf(m.run_input_add0, HigherInputSlot::L2).toRows();
  for (const auto& row : loadtype)
    for (double v : row)
      if (v == 0) return true;
  return false;
}

}  // namespace

std::optional<EffectCall> effectCall(const Model_DataBase& m, const Control_DataBase& S, bool conditional,
                                     QString& why) {
  const int key = S.ReturnKey(m.control_state);
  const Value& tables = S.control_run_output1.ref(key);
  const Value& etc = S.control_run_output2.ref(key);
  const int type = m.model_analysis_flag;
  const bool higher = type == AnalysisType::SecondOrder;
  if (higher && hasCanonicalHigher(m)) {
    // The stored path table has no rows for the paths of a canonical
    // 2nd-order component, so its paths cannot be numbered.
    why = QStringLiteral("Mediation analysis is not available for a model with a canonical 2nd-order component.");
    return std::nullopt;
  }
  // The conditional analysis takes precedence over the model type. The other two cases pick the
  // same pattern as choicePattern, so node positions chosen in the boxes fit the one sent to the
  // engine.
  const Rows pathRows = conditional ? slotOf(m.run_input_add1, InteractionInputSlot::B).toRows()
                        : higher    ? slotOf(m.run_input_add0, HigherInputSlot::B).toRows()
                                    : slotOf(m.run_input, RunInputSlot::B).toRows();
  auto W = pattern(slotOf(m.run_input, RunInputSlot::W).toRows());
  auto C = pattern(slotOf(m.run_input, RunInputSlot::C).toRows());
  auto B = pattern(pathRows);
  auto W_est = estimates(slotOf(tables, TableElement::weights)),
       C_est = estimates(slotOf(tables, TableElement::loadings)),
       B_est = estimates(slotOf(tables, TableElement::paths));
  // The 2nd-order type keeps its loading and path replicates in other slots than the rest; the
  // weight replicates share one slot.
  auto W_boot = replicates(slotOf(etc, EtcElement::weight_replicates)),
       C_boot = replicates(
           slotOf(etc, higher ? int(SecondOrderEtc::loading_replicates) : int(EtcElement::loading_replicates))),
       B_boot = replicates(
           slotOf(etc, higher ? int(SecondOrderEtc::path_replicates) : int(EtcElement::path_replicates)));
  // This test must precede the uses below, which dereference the optionals without asking again.
  if (!W || !C || !B || !W_est || !C_est || !B_est || !W_boot || !C_boot || !B_boot) {
    why = kNoResults;
    return std::nullopt;
  }
  // A run without bootstrap samples still stores one replicate column, all zeros: its count says it had none.
  const int nbt = slotOf(m.Estimation_data, EstimationSlot::nbt).toInt();
  if (nbt <= 0 || B_boot->size[1] == 0) {
    why = QStringLiteral(
        "The model was run without bootstrap samples, so the effects have no standard errors. "
        "Please run it with bootstrap samples first.");
    return std::nullopt;
  }
  const SampleConvergence samples = sampleConvergence(S.control_run_output0.value(key), nbt);
  // A convergence record covering no samples is not refused. keepConverged then leaves the path
  // replicates whole, because their column count is not 0 at this point.
  if (samples.samples() > 0 && samples.convergedCount() == 0) {
    why = QStringLiteral(
        "None of the model's bootstrap samples converged, so the effects have no standard errors. "
        "Please raise \"Maximum Number of Iterations\" in \"Estimation Options\" and run the model again.");
    return std::nullopt;
  }
  // One record filters all three matrices, so where their counts match it, a given column still
  // means the same sample in each.
  for (EffectMatrix* boot : {&*W_boot, &*C_boot, &*B_boot}) keepConverged(*boot, samples);
  // The loading tables of every engine leave out canonical components.
  clearCanonicalRows(*C, slotOf(m.run_input, RunInputSlot::Loadtype).toRows());
  EffectCall call;
  // The multilevel type is analysed as one group whatever its outputs; other types have at least
  // one group even when the output list is empty.
  call.groups = type == AnalysisType::Multilevel ? 1 : std::max(1, int(m.model_run_output_var.size()));
  call.W = std::move(*W);
  call.C = std::move(*C);
  call.B = std::move(*B);
  call.W_est = std::move(*W_est);
  call.C_est = std::move(*C_est);
  call.B_est = std::move(*B_est);
  call.W_boot = std::move(*W_boot);
  call.C_boot = std::move(*C_boot);
  call.B_boot = std::move(*B_boot);
  call.samples = samples;
  return call;
}

// The call is taken by value because the engine overwrites the patterns; a caller that passes a
// copy keeps its own intact.
std::vector<double> callEffect(effect_entry_t* entry, EffectCall c, QByteArray request, int paths) {
  // The table starts zeroed, and effectRows takes a first value of 0 as no result, so a table the
  // engine leaves untouched yields no rows.
  std::vector<double> out(std::size_t(effect_table_count(paths, c.groups)), 0.0);
  // The request must end in a zero byte; one built by mediationRequest or conditionalRequest
  // already does and gets no second.
  if (!request.endsWith('\0')) request.append('\0');
  // The size given is the number of paths, not the length of the text.
  const std::int32_t requestSize[2] = {paths, 1};
  entry(request.data(), requestSize, double(c.groups), c.W.data.data(), c.W.size, c.C.data.data(), c.C.size,
        c.B.data.data(), c.B.size, c.W_est.data.data(), c.W_est.size, c.C_est.data.data(), c.C_est.size,
        c.B_est.data.data(), c.B_est.size, c.W_boot.data.data(), c.W_boot.size, c.C_boot.data.data(), c.C_boot.size,
        c.B_boot.data.data(), c.B_boot.size, out.data());
  return out;
}
