/*
 * Holds the one list of fit measures and reads a run's estimate for any of them. Each entry pairs
 * a stored element with a test on the analysis type, so a caller filters by shownFor and passes
 * the same entry to fitEstimate.
 */
#include "FitMeasures.h"

#include "AnalysisType.h"
#include "ReportModel.h"

#include <velmora/api/output_elements.h>

namespace {

namespace table = velmora::api::table;
namespace etc = velmora::api::etc;

bool everyType(int) { return true; }
bool notIntegrated(int type) { return type != AnalysisType::Ravod; }
bool notMultilevel(int type) { return type != AnalysisType::Multilevel; }
bool neitherMultilevelNorIntegrated(int type) { return notMultilevel(type) && notIntegrated(type); }

}  // namespace

const std::vector<FitMeasure>& fitMeasureList() {
  static const std::vector<FitMeasure> list{
      {"FIT", table::fit, 0, etc::fit_series, false, everyType},
      {"AFIT", table::afit, 0, -1, false, notIntegrated},
      {"FITs", table::fit_structural, 0, etc::fit_structural_series, false, everyType},
      {"FITm", table::fit_measurement, 0, etc::fit_measurement_series, false, everyType},
      {"GFI", table::gfi, 0, -1, false, neitherMultilevelNorIntegrated},
      {"SRMR", table::srmr, 0, -1, false, notMultilevel},
      {"OPE", table::prediction_errors, table::ope, -1, true, notIntegrated},
      {"OPEs", table::prediction_errors, table::ope_structural, -1, true, notIntegrated},
      {"OPEm", table::prediction_errors, table::ope_measurement, -1, true, notIntegrated}};
  return list;
}

// Three measures share the prediction_errors element, so the cell tells them apart; the others
// take the element's first value. A run without prediction errors gives NaN.
double fitEstimate(const Value& stored, const FitMeasure& measure) {
  if (!measure.predictionError) return firstValue(stored, measure.element);
  return cell(storedValues(stored, measure.element), std::size_t(measure.cell));
}
