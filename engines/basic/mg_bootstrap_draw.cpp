/*
 * Turns uniforms from the random stream, or a draw handed in, into row positions: one flat list,
 * group after group, with each group's count beside it, from which the runtime forms the resampled
 * rows. Uniforms can be reserved ahead: the stream's state is copied into a scratch and the shared
 * stream moves on, and a later draw replays them from that copy without touching the shared
 * stream. A reservation serves one draw, so reservations have to be made in the order in which the
 * draws should follow each other in the stream.
 */
#include "mg_bootstrap_draw.h"

#include <algorithm>
#include <optional>

#include <velmora/runtime/bootstrap/bootstrap_positions.h>
#include <velmora/runtime/arrays/builders.h>
#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/run_rules.h>

#include "mg_group_blocks.h"
#include "mg_pass_draw.h"

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::DynArrayI32;
using runtime::draw_positions;

// Notes where the rows and the centre lie and copies no cells.
void mg_gather_rows_from(MgDrawScratch& scratch, const DynArrayF64* Z, const DynArrayF64* by_rows,
                         const std::vector<double>* centre) {
  scratch.by_rows = by_rows;
  scratch.rows_of = Z;
  scratch.centre = centre;
}

void mg_group_centres(const MgDrawInput& in, std::vector<double>& centre) { runtime::group_centres(in, centre); }

// Every group draws first, in group order as the stream requires, so that
// the out-of-bag rows are counted before any is written: their outputs
// then take exactly the compacted rows (runtime::form_drawn_sample). One
// group draws straight into the list of all positions.
void mg_draw_positions(const MgDrawInput& in, MgDrawScratch& scratch) {
  const int64_t groups = groups_to_process(in.C, in.row_table_size);
  DynArrayI32 *positions = scratch.positions, *all_positions = scratch.all_positions;
  // Several groups append to this list by its current length, so positions left from an earlier
  // draw would stay in front of the new ones.
  runtime::resize_1d(all_positions, 0);
  scratch.draw_counts.assign(size_t(groups), 0);
  // The reference is bound before the loan is cleared, so the loan serves this draw only and a
  // later one falls back to the scratch's own state.
  const MgDrawScratch& uniforms_of = scratch.lent != nullptr ? *scratch.lent : scratch;
  scratch.lent = nullptr;
  // The flag is read from this scratch even when the counts and the state come from the lent one.
  // A reservation made for another number of groups is dropped, and the draw takes the shared
  // stream instead.
  const bool pre_drawn = scratch.uniforms_taken && uniforms_of.taken_counts.size() == size_t(groups);
  scratch.uniforms_taken = false;
  // The worker's own copy: the slot's stays as the draw left it.
  if (pre_drawn) {
    if (!scratch.stream) scratch.stream = std::make_unique<runtime::RandomState>();
    *scratch.stream = *uniforms_of.taken_from;
  }
  runtime::RandomState& stream = pre_drawn ? *scratch.stream : runtime::engine_state().random;
  for (int64_t g = 1; g <= groups; ++g) {
    const double group_size = in.group_sizes[g - 1];
    DynArrayI32* drawn_into = groups == 1 ? all_positions : positions;
    const int64_t draws =
        pre_drawn ? uniforms_of.taken_counts[size_t(g - 1)] : runtime::uniform_count(group_size);
    runtime::resize_1d(drawn_into, draws);
    runtime::take_positions_from(stream, group_size, draws, drawn_into->data);
    const int64_t count = runtime::element_count(drawn_into);
    if (drawn_into != all_positions) {
      // With groups drawing 3 and 2 rows, before is 0 and then 3, so the second group lands in
      // cells 3 and 4. This relies on the resize keeping the cells already there.
      const int64_t before = runtime::element_count(all_positions);
      runtime::resize_1d(all_positions, before + count);
      std::copy(positions->data, positions->data + count, all_positions->data + before);
    }
    scratch.draw_counts[size_t(g - 1)] = count;
  }
}

// Fills the same list and counts as mg_draw_positions, but from a given draw. It also cancels a
// pending reservation, which the next random draw would otherwise replay.
void mg_given_positions(const MgDrawInput& in, const DynArrayF64* draws, int32_t b, MgDrawScratch& scratch) {
  const int64_t groups = groups_to_process(in.C, in.row_table_size);
  scratch.lent = nullptr;
  scratch.uniforms_taken = false;
  scratch.draw_counts.assign(size_t(groups), 0);
  int64_t total = 0;
  for (int64_t g = 1; g <= groups; ++g) {
    scratch.draw_counts[size_t(g - 1)] = runtime::uniform_count(in.group_sizes[g - 1]);
    total += scratch.draw_counts[size_t(g - 1)];
  }
  DynArrayI32* all_positions = scratch.all_positions;
  runtime::resize_1d(all_positions, total);
  runtime::given_draw(draws, b, all_positions->data);
}

// Without a reused scratch, a local one lives for this call alone; the last argument tells the
// runtime which case holds.
void mg_draw_sample(const MgDrawInput& in, runtime::DrawnSample& sample, MgDrawScratch* reused) {
  std::optional<MgDrawScratch> own;
  MgDrawScratch& scratch = reused ? *reused : own.emplace();
  mg_draw_positions(in, scratch);
  runtime::form_drawn_sample(in, sample, scratch, reused != nullptr);
}

// Returns false and leaves the target untouched when no products are waiting. Clearing the flag
// makes each set of products count once.
bool mg_hand_in_products(runtime::DrawnSample& sample, MgGroupCrossProducts& given) {
  if (!sample.products_formed) return false;
  sample.products_formed = false;
  runtime::resize_2d(given.blocks.get(), runtime::rows(sample.products.get()), runtime::cols(sample.products.get()));
  std::copy(sample.products->data, sample.products->data + runtime::element_count(sample.products.get()),
            given.blocks->data);
  const size_t groups = sample.group_first.size();
  given.first.resize(groups);
  given.count.resize(groups);
  for (size_t g = 0; g < groups; ++g) {
    given.first[g] = int32_t(sample.group_first[g]);
    given.count[g] = int32_t(sample.group_size[g]);
  }
  given.whole_product = false;
  given.handed_in = true;
  return true;
}

void mg_note_zeroed_block(MgDrawScratch::BlockZeros& kept, const DynArrayF64* a) {
  runtime::note_zeroed_block(kept, a);
}

void mg_take_draw_uniforms(const int32_t* row_table_size, const double* group_sizes, double C,
                           MgDrawScratch* scratch) {
  const int64_t groups = groups_to_process(C, row_table_size);
  scratch->taken_counts.assign(size_t(groups), 0);
  int64_t total = 0;
  for (int64_t g = 1; g <= groups; ++g) {
    scratch->taken_counts[size_t(g - 1)] = runtime::uniform_count(group_sizes[g - 1]);
    total += scratch->taken_counts[size_t(g - 1)];
  }
  // The groups' uniforms one after the other are the stream's next total:
  // the slot keeps where they begin, and the stream moves past them.
  if (!scratch->taken_from) scratch->taken_from = std::make_unique<runtime::RandomState>();
  *scratch->taken_from = runtime::engine_state().random;
  runtime::skip_uniforms(total);
  scratch->uniforms_taken = true;
  // Drops an earlier loan, so the next draw reads the state and counts just stored here.
  scratch->lent = nullptr;
}

}  // namespace velmora::basic
