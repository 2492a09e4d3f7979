#include "mg_oob_quantified.h"

#include <algorithm>
#include <cmath>

namespace velmora::basic {

using runtime::cols;
using runtime::rows;

namespace {

constexpr double kNominal = 1.0, kOrdinal = 2.0;

// The value the sample gave category x, from its drawn categories and
// their values sorted by category. An ordinal category no drawn row has
// lies between its drawn neighbours: the mean of the nearest below and the
// nearest above (the one there is at an end), which reversing the codes
// leaves as it is.
double quantified(double x, const std::vector<std::pair<double, double>>& by_category, bool ordinal,
                  double unseen_nominal) {
  const auto it = std::lower_bound(by_category.begin(), by_category.end(), x,
                                   [](const std::pair<double, double>& p, double v) { return p.first < v; });
  if (it != by_category.end() && it->first == x) return it->second;
  if (!ordinal) return unseen_nominal;
  const bool below = it != by_category.begin(), above = it != by_category.end();
  if (below && above) return (std::prev(it)->second + it->second) / 2.0;
  if (below) return std::prev(it)->second;
  return above ? it->second : unseen_nominal;
}

// Each category's run of the sorted (category, value) pairs becomes one
// pair: the mean of its values over the drawn rows, a row drawn twice
// counted twice (ties of an ordinal category's codes are ordered by the
// target, so its rows hold many values). A run of one value keeps it
// exactly.
void category_means(std::vector<std::pair<double, double>>& pairs) {
  size_t out = 0;
  for (size_t i = 0; i < pairs.size();) {
    size_t end = i;
    double sum = 0.0;
    while (end < pairs.size() && pairs[end].first == pairs[i].first) sum += pairs[end++].second;
    const double value = pairs[i].second == pairs[end - 1].second ? pairs[i].second : sum / double(end - i);
    pairs[out++] = {pairs[i].first, value};
    i = end;
  }
  pairs.resize(out);
}

}  // namespace

bool mg_quantify_out_of_bag(const DynArrayF64* Z, const DynArrayF64* Xb, const DynArrayF64* row_ranges,
                            const DynArrayF64* vartype, int32_t J, int32_t C, const runtime::DrawnSample& s,
                            const MgDrawScratch& draw, const DynArrayF64* Zdata, DynArrayF64* oob,
                            MgOobQuantifyWork& work) {
  const int64_t N = rows(Z), n = rows(oob), JC = int64_t(J) * C;
  if (Z == nullptr || Xb == nullptr || rows(Xb) != N || cols(Z) < JC || cols(Xb) < JC || cols(oob) < JC ||
      rows(row_ranges) < C || runtime::element_count(vartype) < J || int64_t(s.oob_group_counts.size()) < C)
    return false;
  const bool counted = s.counts_form && draw.by_rows != nullptr && int64_t(s.oob_first.size()) == C;
  if (!counted && (Zdata == nullptr || rows(Zdata) != N || cols(Zdata) < J ||
                   runtime::element_count(draw.all_oob.get()) != n))
    return false;
  int64_t total = 0;
  for (int32_t g = 0; g < C; ++g) total += int64_t(s.oob_group_counts[size_t(g)]);
  if (total != n) return false;
  const int64_t R = rows(row_ranges);
  int64_t o0 = 0;
  for (int32_t g = 0; g < C; ++g) {
    const int64_t no = int64_t(s.oob_group_counts[size_t(g)]);
    const int64_t first = int64_t(row_ranges->data[g]) - 1, last = int64_t(row_ranges->data[R + g]) - 1;
    if (!(first >= 0 && last < N && last >= first)) return false;
    for (int32_t k = 0; k < J && no > 0; ++k) {
      const double type = vartype->data[k];
      if (type != kNominal && type != kOrdinal) continue;
      const int64_t j = int64_t(g) * J + k;
      // The drawn rows' categories and the values the sample gave them.
      std::vector<std::pair<double, double>>& pairs = work.categories;
      pairs.clear();
      double drawn_sum = 0.0;
      for (int64_t r = first; r <= last; ++r) {
        pairs.emplace_back(Xb->data[j * N + r], Z->data[j * N + r]);
        drawn_sum += Z->data[j * N + r];
      }
      // Sorted whole (no sort that takes memory of its own): a category's
      // values come in one order whatever its code, so their sum does too.
      std::sort(pairs.begin(), pairs.end());
      category_means(pairs);
      const double drawn_mean = drawn_sum / double(last - first + 1);
      // The out-of-bag rows' categories, in their order.
      std::vector<double>& v = work.values;
      v.resize(size_t(no));
      for (int64_t i = 0; i < no; ++i) {
        double x;
        if (counted) {
          const int32_t row = s.out_of_bag_rows[size_t(s.oob_first[size_t(g)] + i)];
          x = draw.by_rows->data[int64_t(row) * J + k];
        } else {
          const int64_t row = first + int64_t(draw.all_oob->data[o0 + i]) - 1;
          x = Zdata->data[int64_t(k) * N + row];
        }
        v[size_t(i)] = quantified(x, pairs, type == kOrdinal, drawn_mean);
      }
      // Standardised as the draw standardises an out-of-bag column: its
      // mean and population deviation (0 taken as 1), then over sqrt(n).
      double sum = 0.0;
      for (double x : v) sum += x;
      const double mean = sum / double(no);
      double ss = 0.0;
      for (double x : v) ss += (x - mean) * (x - mean);
      const double dev = std::sqrt(ss / double(no)), sd = dev == 0.0 ? 1.0 : dev, root = std::sqrt(double(no));
      double* out = oob->data + j * n + o0;
      for (int64_t i = 0; i < no; ++i) out[i] = ((v[size_t(i)] - mean) / sd) / root;
    }
    o0 += no;
  }
  return true;
}

}  // namespace velmora::basic
