#include "RunModelCheck.h"

#include "DataMaker.h"
#include "EngineBuffers.h"
#include "FoldBound.h"
#include "OutputPlaces.h"
#include "PenaltyGrids.h"
#include "ProjectOps.h"
#include "RunInputs.h"
#include "RunSnapshot.h"
#include "StoredDraws.h"
#include "Validation.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A run stored before its samples had convergence flags kept the observed
// sample's flag alone in the first element of the first list.
bool storedBeforeSampleFlags(const Value& size, const BufferShape& s) {
  return s.dims == 1 && size.isList() && size.size() == 1 && size[0].toInt64(-1) == 1;
}

bool sizesAre(const Value& stored, const std::vector<BufferShape>& shapes, bool firstList) {
  if (!stored.isList() || stored.size() != shapes.size()) return false;
  for (std::size_t e = 0; e < shapes.size(); ++e) {
    const Value& size = stored[int(e)];
    const BufferShape& s = shapes[e];
    if (firstList && e == IniElement::convergence && storedBeforeSampleFlags(size, s)) continue;
    if (!size.isList() || size.size() != std::size_t(s.dims)) return false;
    for (int d = 0; d < s.dims; ++d)
      if (size[d].toInt64(-1) != s.size[std::size_t(d)]) return false;
  }
  return true;
}

bool layoutStored(const Control_DataBase& S, int key, const OutputLayout& layout) {
  const KeyMap<Value>* sizes[] = {&S.control_run_output0_size, &S.control_run_output1_size,
                                  &S.control_run_output2_size};
  const KeyMap<Value>* lists[] = {&S.control_run_output0, &S.control_run_output1, &S.control_run_output2};
  for (int l = 0; l < 3; ++l) {
    if (!sizesAre(sizes[l]->ref(key), layout.shapes[std::size_t(l)], l == 0)) return false;
    const Value& list = lists[l]->ref(key);
    if (!list.isList() || list.size() != layout.shapes[std::size_t(l)].size()) return false;
  }
  // The flags are read by their count (the open checks their values): the
  // list holds as many as its size record says.
  if (layout.shapes[0].empty()) return true;
  const Value& flags = slotOf(lists[0]->at(key), IniElement::convergence);  // both stored: checked above
  return flags.isList() &&
         std::int64_t(flags.size()) == slotOf(slotOf(sizes[0]->at(key), IniElement::convergence), 0).toInt64(-1);
}

bool sameCodes(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

}  // namespace

bool runModelFitsOutputs(const Control_DataBase& S, int key) {
  Model_DataBase stored;
  if (stored.CallCDB(S, key) == 0) return false;
  Model_DataBase R = asRun(stored, S, key);
  rebuildDataView(R, S);
  DataMaker(R);
  std::optional<RunInputs> in;
  try {
    in = buildRunInputs(R);
  } catch (const std::exception&) {
    return false;  // no run could have been made of it
  }
  if (in->gridsTooLong) return false;
  // The report names the groups by the codes the run kept.
  if (!sameCodes(S.control_run_model.value(key).at(Value("group_codes")).toNumbers(), in->groups)) return false;
  // Validation lets no run cross-validate with fewer than 2 folds, with more
  // than the rows of its smallest group allow, or with more fits than a run may do.
  if (crossValidates(R)) {
    const bool grouped = R.Basic_data[BasicSlot::GroupColumn].toInt(-1) != -1 && R.group_var_idx != -1;
    const std::int64_t K = crossValidationFolds(R);
    if (K < 2 || K > largestFoldCount(rowsPerGroup(R.model_file_lower_data_all, grouped ? R.group_var_idx : -1)) ||
        crossValidationFits(gridPoints(R), double(K)) > MaxCrossValidationFits)
      return false;
  }
  // Draws name rows of the groups this run's frame has, as many as each has,
  // and as many samples as the run drew.
  if (S.control_run_draws.contains(key) &&
      (!drawsFitFrame(S.control_run_draws.at(key), *in, R.model_analysis_flag) ||
       S.control_run_draws.at(key).samples != in->counts.nbt))
    return false;
  // The stored-sample places are full only where the run stored its samples.
  for (const bool storeSamples : {false, true})
    if (layoutStored(S, key, storedLayout(R.model_analysis_flag,
                                          outputLayout(R.model_analysis_flag, in->counts, storeSamples))))
      return true;
  return false;
}
