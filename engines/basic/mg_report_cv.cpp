/*
 * Prints the penalties a cross-validation chose and the errors behind that choice. cv_head_lines
 * belongs under the fit lines, and cv_sections follows in a group's block with the grid table and
 * up to three average tables, one per penalty. A null or empty grid table silences both functions,
 * the average tables included.
 */
#include "mg_report_cv.h"

#include <cmath>

namespace velmora::basic::report {

namespace {

// Null counts as zero rows, so an absent table needs no check of its own.
int64_t row_count(const DynArrayF64* a) { return a == nullptr ? 0 : runtime::rows(a); }

const char* const kAverageTitles[3] = {"\n Average prediction error given lambda_W",
                                       "\n Average prediction error given lambda_C",
                                       "\n Average prediction error given lambda_B"};
const char* const kLambdaNames[3] = {"lambda_W", "lambda_C", "lambda_B"};

void error_table(Writer& w, const MgCrossValidationReport& cv) {
  const bool comma = w.layout().comma;
  const TextSink& out = w.sink();
  put(out, "\n%s", kRule96);
  put(out, "\n Prediction error given a combination of penalty parameter values  = \n");
  put(out, comma ? "%9s,%9s,%9s,%16s\n" : "   %9s %9s %9s %16s\n", "lambda_W", "lambda_C",
      "lambda_B", "Prediction error");
  const DynArrayF64* t = cv.table;
  for (int64_t r = 1; r <= row_count(t); ++r) {
    put(out, comma ? "%9.3f,%9.3f,%9.3f,%16.6f" : "   %9.3f %9.3f %9.3f %16.6f",
        printable(at(t, r, 1)), printable(at(t, r, 2)), printable(at(t, r, 3)),
        printable(at(t, r, 4)));
    // A NaN row number marks no row.
    const bool marked = double(r) == cv.choice[4];
    // Ends the line begun above. With choice[4] equal to 3, the third row gets the mark and the
    // others a bare line break.
    put(out, "%s", marked ? (comma ? ",<= Minimum\n" : " <= Minimum\n") : "\n");
  }
}

// The mark is a 1-based row like r, so 2 marks the second row and a value outside the table marks
// none.
void average_table(Writer& w, int k, const DynArrayF64* a, int32_t mark) {
  const bool comma = w.layout().comma;
  const TextSink& out = w.sink();
  put(out, "%s", kAverageTitles[k]);
  put(out, comma ? "\n%9s,%16s\n" : "\n   %9s %16s\n", kLambdaNames[k], "Prediction error");
  for (int64_t r = 1; r <= row_count(a); ++r) {
    put(out, comma ? "%9.3f,%16.6f" : "   %9.3f %16.6f", printable(at(a, r, 1)),
        printable(at(a, r, 2)));
    put(out, "%s", r == mark ? (comma ? ",<= Minimum\n" : " <= Minimum\n") : "\n");
  }
}

}  // namespace

void cv_head_lines(Writer& w, const MgCrossValidationReport& cv) {
  // The row count separates three cases: 0 prints nothing, 1 prints the penalties alone, and 2 or
  // more also allows the failure line when the least error, choice[3], is NaN.
  const int64_t n = row_count(cv.table);
  if (n < 1) return;
  put(w.sink(),
      w.layout().comma ? " lambda_W,%10.5f\n lambda_C,%10.5f\n lambda_B,%10.5f\n"
                       : " lambda_W = %10.5f\n lambda_C = %10.5f\n lambda_B = %10.5f\n",
      printable(cv.choice[0]), printable(cv.choice[1]), printable(cv.choice[2]));
  // Without it the fallback penalties of a failed cross-validation would
  // read as chosen ones.
  if (n >= 2 && std::isnan(cv.choice[3]))
    put(w.sink(), " Cross-validation failed: every prediction error is NaN; the penalties are set to 0\n");
}

void cv_sections(Writer& w, const MgCrossValidationReport& cv) {
  if (row_count(cv.table) < 1) return;
  // The first row's error decides for the whole table: if it is a number, every row is printed,
  // later NaN rows included.
  if (!std::isnan(at(cv.table, 1, 4))) error_table(w, cv);
  for (int k = 0; k < 3; ++k) {
    const DynArrayF64* a = cv.averages[k];
    if (row_count(a) >= 1 && !std::isnan(at(a, 1, 2))) average_table(w, k, a, cv.average_marks[k]);
  }
}

}  // namespace velmora::basic::report
