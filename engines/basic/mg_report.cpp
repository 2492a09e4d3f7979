/*
 * Ties one report input to one sink and one layout and lets the shared writer drive the printing:
 * the head first, then a callback per group that prints the component sections, the construct
 * sections and, if there is a cross-validation, its tables. The two layout functions print once
 * into the given sink, while mg_write_results passes the same printing to write_outputs as a
 * callback.
 */
#include "mg_report.h"

#include "mg_report_sections.h"

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/arrays/scalar.h>

namespace velmora::basic {


namespace {

using namespace report;

class BasicReport {
 public:
  // The input's ini is dereferenced here and must not be null; layout and input are kept by
  // reference and must outlive this object.
  BasicReport(const TextSink& out, const Layout& lay, const MgReportInput& in)
      : w_(out, lay), out_(out), lay_(lay), in_(in), ini_(*in.ini) {}

  void write() {
    std::function<void()> cv_lines;
    if (in_.cv != nullptr) cv_lines = [this] { cv_head_lines(w_, *in_.cv); };
    w_.report(ini_, in_.group_codes, in_.group_count, [this](int g) { group_block(g); }, cv_lines);
  }

 private:
  void group_block(int g) {
    component_sections(w_, ini_, g, in_.P, in_.J, in_.component_names, in_.indicator_names,
                       "\n W (Weights) = \n", "\n W (Weights) = \n            ");
    construct_sections(w_, ini_, g, in_.P, in_.J, in_.component_names, in_.indicator_names,
                       in_.NP, in_.structural_names);
    if (in_.cv != nullptr) cv_sections(w_, *in_.cv);
  }

  Writer w_;
  TextSink out_;
  const Layout& lay_;
  const MgReportInput& in_;
  const MgIniRecord& ini_;
};


}  // namespace

void mg_write_comma_layout(const TextSink& out, const MgReportInput& in) {
  BasicReport(out, kComma, in).write();
}

void mg_write_aligned_layout(const TextSink& out, const MgReportInput& in) {
  BasicReport(out, kAligned, in).write();
}

void mg_write_results(const std::string& base_path, double progress_mode,
                      const MgReportInput& in) {
  write_outputs(base_path, progress_mode, in.ini->bootstrap_count,
                [&](const TextSink& out, const Layout& lay) { BasicReport(out, lay, in).write(); });
}

}  // namespace velmora::basic
