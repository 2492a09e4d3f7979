/*
 * Turns each path, a matrix with one node per column, into a list of factors and multiplies them
 * up for every group and replicate. resolve_effect_factors checks each edge and stores parameter
 * rows relative to one group's block; effect_products then adds the group offset and reads the
 * tables without checking again. The products must therefore run only on a list whose resolution
 * returned true, with the same inputs.
 */
#include "effect_factors.h"

#include <algorithm>

#include "effect_routines.h"

namespace velmora::effects {

using namespace velmora::runtime;

namespace {

// Parameter number of pattern entry (i, j), 1-based; 0 when (i, j) lies
// outside the pattern or the entry has no parameter row.
int32_t parameter_number(const EffectInputs& in, EffectKind kind, double i, double j) {
  // The range test is written as a negation so that a NaN index fails it and gives 0 instead of
  // reaching the integer conversion.
  const DynArrayF64* p = in.pattern[kind];
  if (!in.numbered[kind] || !(i >= 1 && i <= rows(p) && j >= 1 && j <= cols(p))) return 0;
  const double q = elem(p, int64_t(i), int64_t(j));
  return q >= 1 && q <= in.block_rows[kind] ? static_cast<int32_t>(q) : 0;
}

// The table an edge between the two node kinds reads; false for an edge
// that contributes no factor (into an indicator from anything but a
// plain component).
bool edge_kind(double from, double to, EffectKind* kind) {
  // An indicator into a component is a weight, a plain or moderated component into a component is
  // a path, and a plain component into an indicator is a loading. The kind is also written when
  // the result is false, so it means something only on true.
  const bool into_component = to != kIndicatorNode;
  if (from == kIndicatorNode) {
    *kind = kWeights;
    return into_component;
  }
  if (into_component) {
    *kind = kPaths;
    return true;
  }
  *kind = kLoadings;
  return from == kComponentNode;
}

std::string edge_text(int64_t s, int64_t t) {
  return "path " + std::to_string(s + 1) + ", edge " + std::to_string(t + 1);
}

// The terms of a moderated node: field 3 the count, then (row, value) pairs.
bool resolve_terms(const EffectInputs& in, const DynArrayF64* path, int64_t t, double target,
                   EffectFactor* f, std::string* reason) {
  const int64_t fields = rows(path);
  const double* node = path->data + t * fields;
  const double terms = node[2];
  // Two terms need 3 + 2 * 2 = 7 fields. A NaN count fails the comparison as well.
  if (!(terms >= 0 && terms <= kMaxTerms && 3 + 2 * terms <= fields)) {
    *reason = "more interaction terms than the node holds";
    return false;
  }
  f->terms = static_cast<int32_t>(terms);
  for (int32_t i = 0; i < f->terms; ++i) {
    // Term i has its pattern row in node[3 + 2i] and its multiplier in node[4 + 2i]; the column is
    // the target of the edge itself.
    f->term_number[i] = parameter_number(in, kPaths, node[3 + 2 * i], target);
    f->term_value[i] = node[4 + 2 * i];
    if (f->term_number[i] == 0) {
      *reason = "an interaction term has no path into the edge's target";
      return false;
    }
  }
  return true;
}

// Gathers reps(s, g, 1..R) as a 1 x 1 x R slice and hands it out as a column.
void slice_of(const DynArrayF64* reps, int64_t s, int64_t g, DynArrayF64* slice,
              DynArrayF64* column) {
  // Storage is column-major: with S = 2 and G = 3, the cell s = 1, g = 2, k = 1 is at 1 + 4 + 6 =
  // 11.
  const int64_t S = rows(reps), G = cols(reps), R = extent(reps, 2);
  resize_3d(slice, 1, 1, R);
  for (int64_t k = 0; k < R; ++k) slice->data[k] = reps->data[s + g * S + k * S * G];
  effect_slice_to_column(slice, column);
}

// Inverse of slice_of, with the same index formula; the two must change together.
void put_slice(const DynArrayF64* column, int64_t s, int64_t g, DynArrayF64* reps) {
  const int64_t S = rows(reps), G = cols(reps), R = extent(reps, 2);
  for (int64_t k = 0; k < R; ++k) reps->data[s + g * S + k * S * G] = column->data[k];
}

} // namespace

bool resolve_effect_factors(const EffectInputs& in, const DynArrayCellF64* paths,
                            std::vector<EffectFactor>* factors, std::string* reason) {
  // After a false return the list still holds the factors found before the failing edge.
  factors->clear();
  for (int64_t s = 0; s < element_count(paths); ++s) {
    const DynArrayF64* path = paths->data[s];
    const int64_t fields = rows(path);
    // A path of n nodes has n - 1 edges; with one node or none it adds no factor and its product
    // stays 1.
    for (int64_t t = 0; t + 1 < cols(path); ++t) {
      const double* from = path->data + t * fields;
      const double* to = from + fields;
      EffectFactor f;
      f.path = static_cast<int32_t>(s);
      // A skipped edge is no error: the product simply goes on without it.
      if (!edge_kind(from[0], to[0], &f.kind)) continue;
      f.number = parameter_number(in, f.kind, from[1], to[1]);
      if (f.number == 0) {
        *reason = edge_text(s, t) + " names no parameter of its pattern";
        return false;
      }
      f.conditional = f.kind == kPaths && from[0] == kModeratedNode;
      if (f.conditional && !resolve_terms(in, path, t, to[1], &f, reason)) {
        *reason = edge_text(s, t) + ": " + *reason;
        return false;
      }
      factors->push_back(f);
    }
  }
  return true;
}

void effect_products(const EffectInputs& in, const std::vector<EffectFactor>& factors,
                     DynArrayF64* est, DynArrayF64* reps) {
  const int64_t S = in.paths, G = in.groups, R = in.replicates;
  resize_2d(est, S, G);
  resize_3d(reps, S, G, R);
  std::fill_n(est->data, S * G, 1.0);
  std::fill_n(reps->data, S * G * R, 1.0);
  ArrayHolder<double> slice(3), column(2);
  for (const EffectFactor& f : factors) {
    const DynArrayF64* table = in.estimate[f.kind];
    const DynArrayF64* boot = in.boot[f.kind];
    for (int64_t g = 0; g < G; ++g) {
      // Group blocks are stacked by rows: with 10 rows per block, number 3 in group 2 (0-based) is
      // row 23.
      const int64_t offset = g * int64_t(in.block_rows[f.kind]);
      const int64_t r0 = f.number + offset;
      int64_t r[kMaxTerms] = {};
      for (int32_t i = 0; i < f.terms; ++i) r[i] = f.term_number[i] + offset;
      double& product = elem(est, f.path + 1, g + 1);
      // The column receives the running product of the replicates so far, not the bootstrap
      // values.
      slice_of(reps, f.path, g, slice.get(), column.get());
      double* rep = column->data;
      if (!f.conditional) {
        product = product * elem(table, r0, 4);
        for (int64_t k = 1; k <= R; ++k) rep[k - 1] = elem(boot, r0, k) * rep[k - 1];
      } else {
        // The interaction terms are summed first, in term order, then added
        // to the moderated path.
        double sum = 0.0;
        for (int32_t i = 0; i < f.terms; ++i) sum = sum + f.term_value[i] * elem(table, r[i], 4);
        // A path of 0.4 with one term of 0.2 at value 1.5 multiplies by 0.4 + 0.3 = 0.7. With no
        // terms the sum is 0 and the plain path remains.
        product = product * (elem(table, r0, 4) + sum);
        for (int64_t k = 1; k <= R; ++k) {
          double terms = 0.0;
          for (int32_t i = 0; i < f.terms; ++i) terms = terms + f.term_value[i] * elem(boot, r[i], k);
          rep[k - 1] = rep[k - 1] * (elem(boot, r0, k) + terms);
        }
      }
      // The next factor of the same path gathers its running product from reps again, so this one
      // must be written back first.
      put_slice(column.get(), f.path, g, reps);
    }
  }
}

} // namespace velmora::effects
