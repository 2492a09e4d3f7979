// The arrays of one stored bootstrap sample formed from its draws: the one
// routine every engine's store mode forms its stored samples with, and that
// the program calls to form them again before a run that reuses them.
//
// A stored sample is, in the engine's output elements drawn_samples ..
// oob_samples_z (buffer_shapes.h, stored_samples_shape), page b of five
// three-way arrays of N rows, and its entries of the two counts:
//   drawn_unit    (+0) the drawn rows' z-scores over the root of their
//                 group's row count, in draw order
//   drawn_data    (+1) the drawn rows as they are in the data
//   oob_unit      (+2) the out-of-bag rows likewise divided, group 1 first,
//                 each group's rows ascending; the page's rows past
//                 oob_count are zeros
//   oob_count     (+3) the out-of-bag rows of all groups
//   oob_group_counts (+4) those of each group, C entries
//   drawn_z       (+5) the drawn rows' z-scores
//   oob_z         (+6) the out-of-bag rows' z-scores
// Every value is formed by the code the engine's store mode runs
// (stored_sample_pages.h: the counts form of draw_counts / centred_moments
// / own_centre / counts_sample where it stands, the gathered form where it
// does not), so that a page formed here is the engine's page bit for bit.
// The program links it as velmora_stored_sample_form, the runtime built
// with the engines' flags (-O2 -ffp-contract=off, no FMA, kernel width
// chosen at run time): the result does not depend on the caller, its
// thread or the width. That copy changes nothing in the program's
// allocator and keeps no memory once a frame is gone.
//
// What the caller passes (StoredSampleData) is what the chain head's
// engine was handed, not anything the program derived from it:
//   data          its data matrix Z, N x J, column-major, rows as handed
//   group_codes   its grouping column G, one code per row; none (or a
//                 count other than N) for a model without a grouping
//                 variable, which is then one group of every row
//   missing_value its missing code (multilevel alone reads it: a grouping
//                 column holding it gives a run that stores nothing)
//   family        which engines drew: grouped_blocks for basic,
//                 higher-order, regularized and interaction (arrays N x JC,
//                 group g's block in columns (g-1)J+1 .. gJ, a group's
//                 drawn rows at its own rows, each group standardised
//                 alone), multilevel (arrays N x J in group order, each set
//                 standardised over all its rows; its z-scores are the
//                 unit-length columns times the root of the set's rows).
// The engines store samples only under missing-data option 0 (no row
// dropped, no cell filled), so the data is the draws' data as it stands;
// a nominal or ordinal indicator changes nothing here (its category values
// are drawn as they are), nor does the engine's own scale: store mode
// forms both kinds of rows.
//
// The groups are numbered as the engine numbers them: the distinct codes
// in ascending order (NaN codes last, as one group), each group's rows in
// the order of the engine's grouping. A sample's draw is, for group 1,
// then group 2, ..., N_g positions in the draw's order, each the 1-based
// position of the drawn row within its group's rows: N entries in all.
// StoredSampleFrame::group_rows says which data row each position names.
// The engine's drawn rows on the data scale (+1) name them: in a
// group-block engine group g's drawn rows are rows first_g .. last_g of
// the page (the groups' rows one after the other) in its columns
// (g-1)J+1 .. gJ; in multilevel the same rows in columns 1 .. J.
//
// Where the formed arrays can differ from the engine's, so that the
// program keeps the engine's arrays whole (and compares the formed ones
// with the engine's, bit for bit, right after the head's run):
//   - a draw that does not fit the data (a damaged file: the engine's
//     positions always lie in 1 .. N_g, its uniforms in (0, 1)): refused;
//   - draws read off the engine's drawn rows where a group holds two
//     rows of equal values: the draw may name the other of the two. The
//     drawn rows are then the same, but which of the two is out of bag,
//     the out-of-bag rows' order and the counts form's sums (summed in
//     data order, weighted by each row's count) can differ;
//   - a multilevel grouping column holding the missing code (the engine
//     refuses that run), 100 groups or more, or no rows (data_not_formable);
//   - any data other than the head's: another file, edited cells, another
//     row order, another grouping column or missing code.
// Nothing else in the engines' store mode reads anything but the data and
// the draws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::runtime {

enum class StoredSampleFamily : uint8_t { grouped_blocks, multilevel };

struct StoredSampleData {
  StoredSampleFamily family = StoredSampleFamily::grouped_blocks;
  const double* data = nullptr;  // N x J, column-major
  int64_t rows = 0, cols = 0;
  const double* group_codes = nullptr;
  int64_t group_code_count = 0;
  double missing_value = 0;
};

enum class StoredSampleStatus : uint8_t {
  formed,
  // The data cannot give the engine's arrays (too many groups, no rows, a
  // multilevel grouping column with the missing code): the engine stored
  // none, or the program keeps its arrays whole.
  data_not_formable,
  // The draw does not fit the data: not N entries, a group's share not its
  // size, or a position outside 1 .. N_g. A damaged draw.
  draw_does_not_fit,
};

// One sample's page of each stored array, every one the caller's room of
// page_shape().rows x page_shape().cols values, column-major: the data's N
// rows and JC (grouped_blocks) or J (multilevel) columns; the counts 1 and
// page_shape().groups values. Every cell of each page given is written
// (zeros where the engine's page has none). Null: not copied out.
struct StoredSamplePage {
  double* drawn_unit = nullptr;
  double* drawn_data = nullptr;
  double* oob_unit = nullptr;
  double* oob_count = nullptr;         // 1 value
  double* oob_group_counts = nullptr;  // C values
  double* drawn_z = nullptr;
  double* oob_z = nullptr;
};

struct StoredSamplePageShape {
  int64_t rows = 0, cols = 0, groups = 0;
};

// The data as the engine's draws read it, prepared once for every sample
// of a run (the grouped rows, their transpose, the observed group centres),
// and working memory kept from sample to sample: about ten arrays of the
// page's size. Not shared between threads: a thread that forms samples at
// once takes a frame of its own.
class StoredSampleFrame {
 public:
  explicit StoredSampleFrame(const StoredSampleData& data);
  ~StoredSampleFrame();
  StoredSampleFrame(const StoredSampleFrame&) = delete;
  StoredSampleFrame& operator=(const StoredSampleFrame&) = delete;

  // formed, or why no sample of this data can be formed.
  StoredSampleStatus status() const;
  StoredSamplePageShape page_shape() const;
  // By group, the 1-based rows of the caller's data its positions name:
  // position k of group g is data row group_rows()[g-1][k-1].
  const std::vector<std::vector<int64_t>>& group_rows() const;

  // The pages of the sample whose draw is draws[0 .. draw_count-1]; on
  // draw_does_not_fit nothing is written.
  StoredSampleStatus form(const int32_t* draws, int64_t draw_count, const StoredSamplePage& page);

  // The draw of a sample read off its drawn rows on the data scale
  // (`drawn_data`, a page of the +1 element, page_shape's extents): each
  // drawn row named by the first position of its group whose row holds the
  // same values, bit for bit; N entries into `draws`. draw_does_not_fit
  // when a drawn row matches no row of its group. The draw gives the
  // engine's arrays back only where no group holds two rows of equal
  // values that the sample told apart (see above): form it and compare.
  StoredSampleStatus draw_of(const double* drawn_data, std::vector<int32_t>& draws) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velmora::runtime
