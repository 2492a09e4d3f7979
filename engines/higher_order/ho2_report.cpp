/*
 * Writes the run's results as text in a comma or an aligned layout. The shared writer drives the
 * report and calls back for a group's block, which prints the first-order weights, then the
 * second-order weights, then the sections over all components.
 */
#include "ho2_report.h"

#include <velmora/runtime/run/engine_state.h>

#include "mg_report_sections.h"

namespace velmora::higher_order {

namespace {

using basic::MgIniRecord;
using namespace basic::report;

// Keeps references to the layout, the input and its INI record, so these must outlive the report;
// in.ini must not be null.
class Ho2Report {
 public:
  Ho2Report(const TextSink& out, const Layout& lay, const Ho2ReportInput& in)
      : w_(out, lay), out_(out), lay_(lay), in_(in), ini_(*in.ini) {}

  void write() {
    w_.report(ini_, in_.group_codes, in_.group_count, [this](int g) { group_block(g); });
  }

 private:
  void group_block(int g) {
    const bool comma = lay_.comma;
    const int P1 = in_.P1, NP = in_.NP, J = in_.J;
    const Names* ind = in_.indicator_names;
    const Names* con = in_.construct_names;
    const MgIniRecord& s = ini_;
    // Offsets of group g's block in the stacked matrices, with g counted from 0.
    const int gP1 = g * P1, gNP = g * NP;

    component_sections(w_, s, g, P1, J, con, ind,
                       "\n W1 (Weights for the 1st order components) = \n",
                       "\n W1 (Weights for the 1st order components) = \n            ");

    // The 2nd-order weights: the columns of the 2nd-order components in the
    // group's block [identity, W2].
    const Names second = second_order_names();
    // Skips the block's P1 identity columns. With P1 = 3, NP = 4 and g = 1, the first cell (k = 0,
    // h = 0) is row 4, column 8.
    w_.table(comma ? "\n\n W2 (Weights for the 2nd order components)  = \n"
                   : "\n\n W2 (Weights for the 2nd order components) = \n            ",
             &second, NP - P1, con, P1,
             [&](int k, int h) { return at(in_.W2, gP1 + k + 1, gNP + P1 + h + 1); },
             Blank::Zero);
    // Takes NP rather than P1, so both orders of components are covered.
    construct_sections(w_, s, g, NP, J, con, ind);
  }

  // Names P1+1..NP of the construct list; missing ones stay empty.
  Names second_order_names() const {
    Names out;
    for (int r = in_.P1; r < in_.NP; ++r) out.emplace_back(name_at(in_.construct_names, r));
    return out;
  }

  Writer w_;
  TextSink out_;
  const Layout& lay_;
  const Ho2ReportInput& in_;
  const MgIniRecord& ini_;
};

}  // namespace

void ho2_write_comma_layout(const TextSink& out, const Ho2ReportInput& in) {
  Ho2Report(out, kComma, in).write();
}

void ho2_write_aligned_layout(const TextSink& out, const Ho2ReportInput& in) {
  Ho2Report(out, kAligned, in).write();
}

void ho2_write_results(const std::string& base_path, double progress_mode,
                       const Ho2ReportInput& in) {
  write_outputs(base_path, progress_mode, in.ini->bootstrap_count,
                [&](const TextSink& out, const Layout& lay) { Ho2Report(out, lay, in).write(); });
}

}  // namespace velmora::higher_order
