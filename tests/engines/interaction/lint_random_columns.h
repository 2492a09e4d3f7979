// The random inputs of the weight step's kernels: columns with the pointers
// the kernels take, the partners' D'D and the targets' columns.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::testing {

struct RandomColumns {
  std::vector<std::vector<double>> values;
  std::vector<const double*> at;
};

// `count` columns of n values from value(), column after column; the first
// `absent` columns hold none and point nowhere.
template <class Value>
RandomColumns random_columns(int32_t count, int32_t n, int32_t absent, Value value) {
  RandomColumns c;
  c.values.resize(static_cast<size_t>(count));
  c.at.assign(static_cast<size_t>(count), nullptr);
  for (int32_t k = absent; k < count; ++k) {
    for (int32_t i = 0; i < n; ++i) c.values[size_t(k)].push_back(value());
    c.at[size_t(k)] = c.values[size_t(k)].data();
  }
  return c;
}

// D'D of some h for nr partners, column-major: positive definite, or with
// `indefinite` a negative corner, so that some rows have omega < 0.
template <class Value>
std::vector<double> partner_products(int32_t nr, bool indefinite, Value value) {
  std::vector<double> D(size_t(nr) * nr);
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t l = 0; l <= k; ++l)
      D[size_t(k + l * nr)] = D[size_t(l + k * nr)] = k == l ? 2.0 + value() * value() : 0.3 * value();
  if (indefinite) D[0] = -0.5;
  return D;
}

// Partner k's target columns: column e of `columns` where take(k, e), each
// with a coefficient from value() (once in tk, twice in tk2); partner k's
// run ends at ts[k + 1].
struct Targets {
  std::vector<int32_t> ts;
  std::vector<const double*> cols;
  std::vector<double> tk, tk2;
};
template <class Take, class Value>
Targets targets(int32_t nr, const RandomColumns& columns, Take take, Value value) {
  Targets t;
  t.ts.assign(size_t(nr) + 1, 0);
  for (int32_t k = 0; k < nr; ++k) {
    for (int32_t e = 0; e < int32_t(columns.at.size()); ++e)
      if (take(k, e)) {
        t.cols.push_back(columns.at[size_t(e)]);
        t.tk.push_back(value());
        t.tk2.push_back(t.tk.back());
        t.tk2.push_back(t.tk.back());
      }
    t.ts[size_t(k) + 1] = int32_t(t.tk.size());
  }
  return t;
}

}  // namespace velmora::testing
