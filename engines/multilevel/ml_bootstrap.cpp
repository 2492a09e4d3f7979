#include "ml_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/stats/htmt.h>
#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/bootstrap/sample_runner.h>
#include <velmora/runtime/bootstrap/sample_signs.h>
#include <velmora/runtime/bootstrap/sample_slices.h>
#include <velmora/runtime/bootstrap/stored_sample_pages.h>
#include <velmora/runtime/bootstrap/whole_oob_products.h>
#include <velmora/runtime/run/stop_request.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/run/stop_rule.h>

#include "ml_als_multilevel.h"
#include "ml_arrays.h"
#include "ml_bootstrap_draw.h"
#include "ml_prediction_errors.h"
#include "ml_sample_statistics.h"

namespace velmora::multilevel {

using namespace velmora::runtime;

namespace {

// Gives record `a` a block of `count` elements kept in `blocks`, left as
// the allocator hands it over: every sample writes each element it then
// reads, so nothing needs the zeros that growing a record writes into its
// whole block (a block the allocator hands out again it clears in full,
// on the worker's time). The record may still grow beyond count; it then
// leaves this block.
// The blocks come from the library's kept ones, so that a later call finds
// them faulted in.
using Blocks = std::vector<KeptRoom>;
void give_room(Blocks& blocks, DynArrayF64* a, int64_t count) {
  if (count < 1 || count <= a->allocated_size) return;
  blocks.push_back(kept_room(count));
  const int64_t kept = std::min(element_count(a), count);
  if (a->data != nullptr && kept > 0) std::copy(a->data, a->data + kept, blocks.back().get());
  adopt_buffer(a, blocks.back().get(), count);
}

// One element of every page of the first `count` elements of a's block,
// so that the pages are the process's before a sample writes them (a page
// new to the process costs the worker tens of microseconds when several
// threads take theirs at once); the values are the sample's to write.
template <class T>
void touch_pages(DynArray<T>* a, int64_t count) {
  constexpr int64_t kPageElements = 4096 / sizeof(T);
  const int64_t n = std::min<int64_t>(count, a->allocated_size);
  for (int64_t k = 0; k < n; k += kPageElements) a->data[k] = T(0);
}

// The out-of-bag rows of a group of n rows are n (1 - 1/n)^n on average,
// below n / e (0.37 n) for every n: room for 0.4 N of them holds a
// sample's out-of-bag rows nearly always.
int64_t likely_out_of_bag_rows(int64_t N) { return (N * 2 + 4) / 5; }

// Everything one worker keeps from sample to sample.
struct Worker {
  MlDrawScratch draw;
  MlDrawnSample sample;
  MlSampleFit fit;
  MlSampleStats stats;
  MlAlsWork als;
  MlOobWork oob;
  ArrayHolder<double> stored_z, stored_oob, scaled, cross, htmt, signs;
  ArrayHolder<double> stored_page;  // a stored sample read where it lies, see page_of
  ComponentSigns aligned;           // the sample's components against the observed ones
  double oob_counts[api::kGroupSlots] = {};
  std::vector<int32_t> given;  // a replay's draw of the sample
  // The blocks of the records of N rows, see give_room.
  Blocks room;
  bool ready = false;
};

// Points `view` at page b (1-based) of the stored samples when the page
// is the N x J matrix the fit reads, rows 1..N of every column one after
// the other; the view owns nothing and nobody writes through it. False
// when the page has other rows, or is not there: it is then copied.
bool page_of(const DynArrayF64* pages, int64_t b, int64_t N, DynArrayF64* view) {
  const int64_t m = rows(pages), n = cols(pages), cells = m * n;
  if (pages->num_dimensions != 3 || m != N || cells < 1 || b < 1 || b > extent(pages, 2)) return false;
  if (view->owns_data && view->data != nullptr) return false;
  view->owns_data = false;
  view->data = pages->data + (b - 1) * cells;
  view->allocated_size = int32_t(cells);
  resize_2d(view, m, n);
  return true;
}

// b-th entry (1-based) of a series with EST rows.
inline double& at_row(DynArrayF64* a, int64_t b, int64_t k) {
  return a->data[k * rows(a) + (b - 1)];
}

// Row b of `reps`: the entries of `a` where `keep(e)` holds, column-major,
// no more than the series has columns.
template <class Keep>
void row_where(const DynArrayF64* a, Keep keep, int64_t b, DynArrayF64* reps) {
  const int64_t n = element_count(a), k_max = cols(reps);
  int64_t k = 0;
  for (int64_t e = 0; e < n && k < k_max; ++e)
    if (keep(e)) at_row(reps, b, k++) = a->data[e];
}

void row_of(const DynArrayF64* v, int64_t b, DynArrayF64* reps) {
  const int64_t n = std::min(element_count(v), int64_t(cols(reps)));
  for (int64_t k = 0; k < n; ++k) at_row(reps, b, k) = v->data[k];
}

class Steps final : public SampleSteps {
 public:
  Steps(const MlInputs& in, MlRunState& run, MlRecords& rec, Progress* progress, int32_t threads)
      : in_(in), run_(run), rec_(rec), progress_(progress),
        stop_(interrupt_path_beside(run.progress_path)),
        ahead_(threads > 1), taken_(size_t(sample_slot_count(threads, run.est))), workers_(size_t(threads)) {
    for (auto& t : taken_) t = std::make_unique<RandomState>();
    // The rows are laid out by the sample runner's threads before their first sample.
    if (!run_.reuse_samples) row_layout_ = ml_start_row_data(run_.data_sorted, row_data_);
    for (auto& w : workers_) {
      w = std::make_unique<Worker>();
      w->sample.data_scale = run_.store_samples;
      // A sample that is not stored is fitted from its group products; a
      // stored one from its rows, as its replay reads them.
      w->sample.products_wanted = !run_.store_samples;
      w->draw.rows = &row_data_;
    }
  }

  // Only the draw reads the stream: its uniforms are taken here, in sample
  // order. On one thread the estimate follows at once and draws from the
  // stream itself.
  void draw(int32_t slot, int64_t) override {
    if (!run_.reuse_samples && !run_.draws_given && ahead_)
      ml_take_draw_uniforms(run_.group_ranges, run_.C, run_.N, taken_[size_t(slot)].get());
  }

  void estimate(int32_t slot, int32_t worker, int64_t b) override {
    Worker& w = *workers_[size_t(worker)];
    make_ready(w);
    const DynArrayF64 *z = nullptr, *oob = nullptr;
    const double* counts = nullptr;
    if (run_.reuse_samples) {
      resize_2d(w.stored_oob.get(), run_.N, cols(in_.oob_samples.get()));
      const DynArrayF64* g = in_.oob_group_counts;
      for (int32_t k = 0; k < run_.C; ++k)
        w.oob_counts[k] = k < rows(g) && b <= cols(g) ? g->data[(b - 1) * rows(g) + k] : 0.0;
      if (page_of(in_.boot_samples, b, run_.N, w.stored_page)) {
        // The fit reads the stored sample where it lies; only the
        // out-of-bag rows, a part of their page, are copied.
        read_slice(in_.oob_samples, b, stored_oob_rows(in_.oob_count, b, run_.N), w.stored_oob);
        z = w.stored_page;
      } else {
        double n = 0;
        give_room(w.room, w.stored_z, int64_t(run_.N) * run_.J);
        reuse_sample(in_.boot_samples, in_.oob_samples, in_.oob_count, in_.boot_samples_raw, b, run_.N,
                     w.stored_z, w.stored_oob, &n);
        z = w.stored_z;
      }
      oob = w.stored_oob;
      counts = w.oob_counts;
    } else {
      // A replay's sample from its head's draw, as the head formed it.
      const int32_t* given = nullptr;
      if (run_.draws_given) {
        w.given.resize(size_t(run_.N));
        given_draw(run_.given_draws, b, w.given.data());
        given = w.given.data();
      }
      ml_draw_bootstrap_sample(run_.data_sorted, run_.group_ranges, run_.C, w.draw, w.sample,
                               ahead_ && given == nullptr ? taken_[size_t(slot)].get() : nullptr, given);
      if (run_.stored_arrays || run_.draws_out) store(w, b);
      z = w.sample.products_formed ? nullptr : w.sample.z.get();
      oob = w.sample.oob_z;
      counts = w.sample.oob_group_counts;
    }
    fit(w, z);
    align_signs(w);
    // The sample's component products and HTMT from the cross-products its fit summed.
    w.als.cross_products(w.cross);
    ml_sample_statistics(run_, w.fit, w.stats, w.cross);
    double e_all = 0, e_s = 0, e_m = 0;
    // A sample fitted from its products takes its out-of-bag errors from
    // theirs; where those cannot stand in, its out-of-bag rows are formed.
    const bool from_products =
        !run_.reuse_samples && w.sample.oob_products_formed &&
        ml_prediction_errors_from_products(w.sample.oob_products, w.fit.W, w.stats.group_loadings,
                                           w.stats.group_paths, run_.C, w.oob, &e_all, &e_s, &e_m);
    if (!from_products) {
      if (!run_.reuse_samples && w.sample.oob_products_formed) form_whole_oob_rows(run_.J, w.draw, w.sample);
      ml_prediction_errors(oob, w.fit.W, w.stats.group_loadings, w.stats.group_paths, counts, run_.C,
                           w.oob, &e_all, &e_s, &e_m);
    }
    htmt_table_of_cross_products(w.cross, run_.W_pattern, w.htmt);
    series_row(w, b, e_all, e_s, e_m);
    // The rule of the observed sample: settled within the iteration limit.
    run_.sample_states[size_t(b - 1)] = sample_state(
        iteration_converged(w.fit.iterations, run_.itmax, w.fit.improvement, run_.ceps));
  }

  // The records of N rows get their room on the worker itself, before its
  // first sample.
  void prepare(int32_t worker) override { make_ready(*workers_[size_t(worker)]); }

  int64_t shared_parts() override { return row_layout_.parts(); }
  void shared_part(int64_t part) override { row_layout_.lay_out(part); }

  // Stop in the progress program.
  bool stop_requested() override { return stop_.requested(); }

  void commit(int32_t, int64_t b) override {
    if (progress_ != nullptr) progress_sample(progress_, int32_t(b), run_.est);
  }

 private:
  // Room for N rows in every record of N rows the worker's samples write:
  // the out-of-bag ones change in number from sample to sample, and none
  // grows after this. The rows a sample writes (all N of the scores and
  // the drawn rows, the likely count of the out-of-bag ones) have an
  // element of each page written here, so that their pages new to the
  // process come while the first samples are drawn, not
  // inside the worker's first one; the rest of the room stays untouched.
  void make_ready(Worker& w) {
    if (w.ready) return;
    w.ready = true;
    const int64_t N = run_.N, J = run_.J, P = run_.P, M = likely_out_of_bag_rows(N);
    give_room(w.room, w.fit.F, N * P);
    give_room(w.room, w.oob.F, N * P);
    // A sample fitted from its products writes neither its scores nor its z.
    const bool rows_fitted = run_.store_samples || run_.reuse_samples;
    if (rows_fitted) touch_pages(w.fit.F.get(), N * P);
    touch_pages(w.oob.F.get(), M * P);
    if (run_.reuse_samples) {
      const int64_t stored_cols = cols(in_.oob_samples.get());
      give_room(w.room, w.stored_oob, N * stored_cols);
      touch_pages(w.stored_oob.get(), M * stored_cols);
      return;
    }
    for (DynArrayF64* a : {w.sample.z.get(), w.sample.oob_z.get()}) give_room(w.room, a, N * J);
    if (run_.store_samples)
      for (DynArrayF64* a : {w.sample.drawn.get(), w.sample.oob.get(), w.scaled.get()}) give_room(w.room, a, N * J);
    ml_reserve_draw(N, J, w.draw, w.sample);
    for (DynArrayF64* a : {w.sample.z.get(), w.sample.drawn.get(), w.scaled.get()})
      if (run_.store_samples) touch_pages(a, N * J);
    for (DynArrayF64* a : {w.sample.oob_z.get(), w.sample.oob.get()})
      if (a == w.sample.oob_z.get() || run_.store_samples) touch_pages(a, M * J);
    for (DynArrayI32* a : {w.draw.drawn_rows.get(), w.draw.positions.get()}) touch_pages(a, N);
    touch_pages(w.draw.oob_rows.get(), M);
  }

  void store(Worker& w, int64_t b) {
    MlEtcRecord& e = rec_.etc;
    runtime::StoredSampleElements into{};
    if (run_.stored_arrays)
      into = {e.z0_ib_norm, e.boot_samples_raw, e.oob_samples, e.oob_count, e.oob_group_counts,
              e.boot_samples_z, e.oob_samples_z, nullptr};
    if (run_.draws_out) into.draws = e.sample_draws;
    runtime::store_whole_sample(w.sample, w.draw, run_.N, run_.C, into, int32_t(b), w.scaled);
  }

  // From the observed weights, averages and deviations, whatever the
  // missing-data option: the sample is complete. Without z, from the
  // draw's group products.
  void fit(Worker& w, const DynArrayF64* z) {
    const MlRunState& r = run_;
    MlSampleFit& f = w.fit;
    copy_array(rec_.ini.W, f.W);
    copy_array(r.A_work, f.A);
    copy_array(r.D_work, f.D);
    copy_array(r.V_start, f.V);
    ml_sign_row(r, w.signs);
    if (z == nullptr) {
      ml_als_multilevel(w.sample.products, r.W_pattern, r.A_pattern, r.D_pattern, f.W, f.A, f.D, f.V,
                        ml_deviation_positions(r), r.equality, r.J, r.P, r.C, r.itmax, r.ceps, w.signs, f.C_avg,
                        f.B_avg, f.dC, f.dB, f.F, &f.criterion, f.residual_ss, &f.iterations, &f.improvement,
                        &w.als);
      return;
    }
    ml_als_multilevel(z, r.W_pattern, r.A_pattern, r.D_pattern, f.W, f.A, f.D, f.V,
                      ml_deviation_positions(r), r.equality, r.J, r.P, r.C, rec_.ini.group_sizes,
                      r.itmax, r.ceps, w.signs, f.C_avg, f.B_avg, f.dC, f.dB, f.F, &f.criterion,
                      f.residual_ss, nullptr, &f.iterations, &f.improvement, &w.als);
  }

  // The sample's components that no indicator fixes, reflected where their
  // weights, common to every group, point against the observed ones: the
  // weights, scores, average loadings and paths and every group's
  // deviations, which the sample's statistics and errors then read.
  void align_signs(Worker& w) {
    if (!sample_signs_aligned()) return;
    MlSampleFit& f = w.fit;
    const int64_t J = run_.J, P = run_.P;
    ComponentSigns& s = w.aligned;
    s.reset(P);
    for (int64_t p = 0; p < P; ++p)
      if (run_.sign_indicator->data[p] == 0 && points_against(f.W, rec_.ini.W, p, 0, J)) s.reflect(p);
    if (!s.any_reflected) return;
    const int8_t* sign = s.at(0);
    reflect_block(f.W, 0, J, 0, P, nullptr, sign);
    reflect_block(f.F, 0, rows(f.F.get()), 0, P, nullptr, sign);
    reflect_block(f.C_avg, 0, P, 0, J, sign, nullptr);
    reflect_block(f.B_avg, 0, P, 0, P, sign, sign);
    for (int64_t g = 0; g < run_.C; ++g) {
      reflect_block(f.dC, g * P, P, 0, J, sign, nullptr);
      reflect_block(f.dB, g * P, P, 0, P, sign, sign);
    }
  }

  // Row b of every series, in the column order of the observed estimates.
  void series_row(const Worker& w, int64_t b, double e_all, double e_s, double e_m) {
    MlRunState& r = run_;
    const MlSampleFit& f = w.fit;
    const MlSampleStats& s = w.stats;
    const int64_t J = r.J, P = r.P;
    r.FIT_reps->data[b - 1] = s.FIT;
    r.FITm_reps->data[b - 1] = s.FITm;
    r.FITs_reps->data[b - 1] = s.FITs;
    r.AFIT_reps->data[b - 1] = s.AFIT;
    r.OPE_reps->data[b - 1] = e_all;
    r.OPEs_reps->data[b - 1] = e_s;
    r.OPEm_reps->data[b - 1] = e_m;
    row_where(f.W, [&](int64_t e) { return r.W_pattern->data[e] != 0; }, b, r.weight_reps);
    // The loadings and paths transposed, read in place: entry e of C' (J x P)
    // is C(e / J + 1, e % J + 1).
    int64_t k = 0;
    for (int64_t e = 0; e < J * P && k < cols(r.loading_reps.get()); ++e)
      if (r.loading_mask->data[e]) at_row(r.loading_reps, b, k++) = f.C_avg->data[(e % J) * P + e / J];
    k = 0;
    for (int64_t e = 0; e < P * P && k < cols(r.path_reps.get()); ++e)
      if (r.path_mask->data[e]) at_row(r.path_reps, b, k++) = f.B_avg->data[(e % P) * P + e / P];
    row_where(s.L, [&](int64_t e) { return r.pair_mask->data[e] != 0; }, b, r.corr_reps);
    row_of(s.group_path_vec, b, r.group_path_reps);
    row_of(s.group_loading_vec, b, r.group_loading_reps);
    row_of(s.path_var, b, r.path_var_reps);
    row_of(s.loading_var, b, r.loading_var_reps);
    const int64_t pairs = std::min(int64_t(rows(w.htmt.get())), int64_t(cols(r.htmt_reps.get())));
    for (int64_t q = 0; q < pairs; ++q) at_row(r.htmt_reps, b, q) = w.htmt->data[2 * rows(w.htmt.get()) + q];
  }

  const MlInputs& in_;
  MlRunState& run_;
  MlRecords& rec_;
  Progress* progress_;
  StopRequest stop_;
  MlRowData row_data_;  // what every worker's draw reads
  RowLayout row_layout_;  // its rows still to be written
  const bool ahead_;  // draws taken ahead of their estimates: more than one thread
  // Where each slot's uniforms begin in the stream; its worker's draw moves it on.
  std::vector<std::unique_ptr<RandomState>> taken_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace

void ml_run_bootstrap(const MlInputs& in, MlRunState& run, MlRecords& rec, Progress* progress) {
  if (run.est == 0) return;
  const int32_t threads = sample_thread_count(run.est);
  run.sample_states.assign(run.est, SampleState::not_run);
  Steps steps(in, run, rec, progress, threads);
  const int64_t last = run_samples(1, run.est, threads, steps);
  if (last < int64_t(run.est)) std::printf("Stopped by the user after bootstrap sample %lld.\n", (long long)last);
}

}  // namespace velmora::multilevel
