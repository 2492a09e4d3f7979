#include "velmora/runtime/bootstrap/stored_sample_form.h"

#include <algorithm>
#include <cstring>

#include <velmora/api/group_limit.h>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/arrays/row_layout.h"
#include "velmora/runtime/bootstrap/drawn_sample.h"
#include "velmora/runtime/bootstrap/sample_draw.h"
#include "velmora/runtime/bootstrap/stored_sample_pages.h"
#include "velmora/runtime/bootstrap/whole_sample_draw.h"
#include "velmora/runtime/data/grouped_rows.h"
#include "velmora/runtime/run/run_rules.h"

namespace velmora::runtime {

struct StoredSampleFrame::State {
  StoredSampleStatus status = StoredSampleStatus::data_not_formable;
  StoredSamplePageShape shape;
  std::vector<std::vector<int64_t>> group_rows;
  // The data as the engine's set-up leaves it for the draws: its rows in
  // group order, their transpose and the observed groups' centres.
  ArrayHolder<double> grouped, by_rows, row_ranges, row_order;
  double codes[api::kGroupSlots + 1] = {}, sizes[api::kGroupSlots + 1] = {};
  int32_t code_count = 0, size_count = 0;
  std::vector<double> centre;
  StoredSampleFamily family = StoredSampleFamily::grouped_blocks;
  // The group-block engines' draw.
  SampleDrawInput in;
  SampleDrawWork work;
  DrawnSample sample;
  ArrayHolder<double> drawn_unit, drawn_data, oob_unit, drawn_z, oob_z;
  // Engine_multilevel's.
  WholeSampleRows whole_rows;
  WholeSampleWork whole_work;
  WholeDrawnSample whole_sample;
  ArrayHolder<double> scaled;
  // One page of each stored element, as the engine's store writes it: the
  // frame's own, or a view of the caller's page that the store writes in
  // place.
  ArrayHolder<double> page_unit{3}, page_data{3}, page_oob{3}, page_count, page_groups, page_z{3}, page_oob_z{3};
  ArrayHolder<double> views[5] = {ArrayHolder<double>(3), ArrayHolder<double>(3), ArrayHolder<double>(3),
                                  ArrayHolder<double>(3), ArrayHolder<double>(3)};
  // The drawn rows' arrays (N x JC, the page's own layout) formed in the
  // caller's pages themselves: drawn_unit, drawn_data, drawn_z.
  ArrayHolder<double> formed_in_page[3];

  // By group, its grouped rows (0-based within the group) in the order of
  // their values, equal rows by position: where draw_of looks a row up.
  std::vector<std::vector<int32_t>> by_values;

  void prepare(const StoredSampleData& d);
  void sort_rows_by_values();
  StoredSampleStatus draw_of(const double* drawn_data, std::vector<int32_t>& draws) const;
  StoredSampleStatus form(const int32_t* draws, int64_t count, const StoredSamplePage& page);
};

namespace {

// The one page the store wrote into the caller's room.
void copy_page(const DynArrayF64* a, double* to) {
  if (to != nullptr) std::copy(a->data, a->data + element_count(a), to);
}

// `view` lent the caller's page of shape's extents (never freed by it).
DynArrayF64* page_view(DynArrayF64* view, double* page, const StoredSamplePageShape& shape) {
  view->data = page;
  view->owns_data = false;
  view->allocated_size = int32_t(shape.rows * shape.cols);
  resize_3d(view, shape.rows, shape.cols, 1);
  return view;
}

// The 2-D record of a page's N x W cells, formed in place.
DynArrayF64* matrix_view(DynArrayF64* view, double* page, const StoredSamplePageShape& shape) {
  view->data = page;
  view->owns_data = false;
  view->allocated_size = int32_t(shape.rows * shape.cols);
  resize_2d(view, shape.rows, shape.cols);
  return view;
}

// Zeros in every column of the page below the `filled` rows the store wrote.
void clear_below(DynArrayF64* page, int64_t filled, const StoredSamplePageShape& shape) {
  filled = std::max<int64_t>(0, std::min(filled, shape.rows));
  for (int64_t j = 0; j < shape.cols; ++j)
    std::fill(page->data + j * shape.rows + filled, page->data + (j + 1) * shape.rows, 0.0);
}

}  // namespace

void StoredSampleFrame::State::prepare(const StoredSampleData& d) {
  family = d.family;
  if (d.data == nullptr || d.rows < 1 || d.cols < 1 || d.rows > 2147483647 / d.cols) return;
  ArrayHolder<double> data, groups;
  resize_2d(data.get(), d.rows, d.cols);
  std::copy(d.data, d.data + d.rows * d.cols, data->data);
  // A grouping column of another length is no grouping variable, as the
  // engine reads it.
  const int64_t codes_given = d.group_codes != nullptr ? d.group_code_count : 0;
  resize_2d(groups.get(), codes_given, 1);
  if (codes_given > 0) std::copy(d.group_codes, d.group_codes + codes_given, groups->data);

  GroupTables tables;
  tables.codes = codes;
  tables.code_count = &code_count;
  tables.sizes = sizes;
  tables.size_count = &size_count;
  tables.row_ranges = row_ranges;
  tables.row_order = row_order;
  tables.grouped_data = grouped;
  const double C = group_data_rows(data, groups, tables);
  if (!(C >= 1) || C >= api::kGroupSlots) return;
  // Multilevel takes its groups from real codes only: a run with the
  // missing code among them estimates nothing.
  if (family == StoredSampleFamily::multilevel && codes_given == d.rows)
    for (int64_t r = 0; r < codes_given; ++r)
      if (is_missing(d.group_codes[r], d.missing_value)) return;

  if (family == StoredSampleFamily::grouped_blocks) {
    in.Z = grouped;
    in.row_table = row_ranges->data;
    in.row_table_size = row_ranges->size;
    in.J = double(d.cols);
    in.C = C;
    in.N = double(d.rows);
    in.group_sizes = sizes;
    rows_of_data(grouped, by_rows);
    group_centres(in, centre);
    work.by_rows = by_rows;
    work.rows_of = grouped;
    work.centre = &centre;
  } else {
    whole_sample_rows(grouped, whole_rows);
    whole_work.rows = &whole_rows;
    whole_sample.data_scale = true;
  }
  const int64_t groups_count = int64_t(C);
  group_rows.assign(size_t(groups_count), {});
  for (int64_t g = 1; g <= groups_count; ++g) {
    const int64_t first = int64_t(elem(row_ranges.get(), g, 1)), last = int64_t(elem(row_ranges.get(), g, 2));
    for (int64_t r = first; r <= last; ++r) group_rows[size_t(g - 1)].push_back(int64_t(elem(row_order.get(), r)));
  }
  sample.drawn = {drawn_unit, drawn_z};
  sample.out_of_bag = {oob_unit, oob_z};
  sample.data_scale = drawn_data;
  const int64_t width = family == StoredSampleFamily::grouped_blocks ? d.cols * groups_count : d.cols;
  // A page past the engines' element limit is one no engine stores.
  if (d.rows > 2147483647 / width) return;
  shape = {d.rows, width, groups_count};
  for (DynArrayF64* a : {page_unit.get(), page_data.get(), page_oob.get(), page_z.get(), page_oob_z.get()})
    resize_3d(a, d.rows, width, 1);
  resize_2d(page_count.get(), 1, 1);
  resize_2d(page_groups.get(), groups_count, 1);
  sort_rows_by_values();
  status = StoredSampleStatus::formed;
}

namespace {

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

void StoredSampleFrame::State::sort_rows_by_values() {
  const int64_t N = shape.rows, J = int64_t(cols(grouped.get()));
  const double* z = grouped->data;
  by_values.assign(group_rows.size(), {});
  int64_t first = 0;
  for (size_t g = 0; g < group_rows.size(); ++g) {
    std::vector<int32_t>& order = by_values[g];
    order.resize(group_rows[g].size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = int32_t(k);
    auto before = [&](int32_t a, int32_t b) {
      for (int64_t j = 0; j < J; ++j) {
        const uint64_t x = bits_of(z[j * N + first + a]), y = bits_of(z[j * N + first + b]);
        if (x != y) return x < y;
      }
      return false;
    };
    std::stable_sort(order.begin(), order.end(), before);
    first += int64_t(order.size());
  }
}

StoredSampleStatus StoredSampleFrame::State::draw_of(const double* drawn_data, std::vector<int32_t>& draws) const {
  if (status != StoredSampleStatus::formed) return status;
  draws.clear();
  if (drawn_data == nullptr) return StoredSampleStatus::draw_does_not_fit;
  const int64_t N = shape.rows, J = int64_t(cols(grouped.get()));
  const double* z = grouped->data;
  const bool blocks = family == StoredSampleFamily::grouped_blocks;
  int64_t first = 0;
  for (size_t g = 0; g < group_rows.size(); ++g) {
    const std::vector<int32_t>& order = by_values[g];
    const double* page = drawn_data + (blocks ? int64_t(g) * J * N : 0);
    for (size_t k = 0; k < order.size(); ++k) {
      const int64_t r = first + int64_t(k);
      // Below: the group's row a sorts before the page's drawn row r.
      auto below = [&](int32_t a, int64_t) {
        for (int64_t j = 0; j < J; ++j) {
          const uint64_t x = bits_of(z[j * N + first + a]), y = bits_of(page[j * N + r]);
          if (x != y) return x < y;
        }
        return false;
      };
      const auto at = std::lower_bound(order.begin(), order.end(), r, below);
      bool same = at != order.end();
      for (int64_t j = 0; j < J && same; ++j) same = bits_of(z[j * N + first + *at]) == bits_of(page[j * N + r]);
      if (!same) {
        draws.clear();
        return StoredSampleStatus::draw_does_not_fit;
      }
      draws.push_back(*at + 1);
    }
    first += int64_t(order.size());
  }
  return StoredSampleStatus::formed;
}

StoredSampleStatus StoredSampleFrame::State::form(const int32_t* draws, int64_t count,
                                                  const StoredSamplePage& page) {
  if (status != StoredSampleStatus::formed) return status;
  if (draws == nullptr || count != shape.rows) return StoredSampleStatus::draw_does_not_fit;
  int64_t at = 0;
  for (const std::vector<int64_t>& group : group_rows) {
    const int64_t size = int64_t(group.size());
    for (int64_t k = 0; k < size; ++k, ++at)
      if (!(draws[at] >= 1 && draws[at] <= size)) return StoredSampleStatus::draw_does_not_fit;
  }
  double* const given[5] = {page.drawn_unit, page.drawn_data, page.oob_unit, page.drawn_z, page.oob_z};
  DynArrayF64* const own[5] = {page_unit, page_data, page_oob, page_z, page_oob_z};
  DynArrayF64* into[5];
  for (int k = 0; k < 5; ++k) into[k] = given[k] != nullptr ? page_view(views[k], given[k], shape) : own[k];
  const StoredSampleElements pages{into[0], into[1], into[2], page_count, page_groups, into[3], into[4]};
  std::fill(page_groups->data, page_groups->data + element_count(page_groups.get()), 0.0);
  const DynArrayF64* written[5];
  if (family == StoredSampleFamily::grouped_blocks) {
    // Each drawn array fills its page: formed there, the store leaves it.
    DynArrayF64* const drawn_own[3] = {drawn_unit, drawn_data, drawn_z};
    double* const drawn_given[3] = {page.drawn_unit, page.drawn_data, page.drawn_z};
    DynArrayF64* drawn_into[3];
    for (int k = 0; k < 3; ++k) {
      if (drawn_given[k] == nullptr) {
        drawn_into[k] = drawn_own[k];
        continue;
      }
      // The draw writes each group's block of its rows alone; the engine's
      // page holds zeros beside them, as the caller's room need not.
      if (shape.groups > 1) std::fill(drawn_given[k], drawn_given[k] + shape.rows * shape.cols, 0.0);
      drawn_into[k] = matrix_view(formed_in_page[k], drawn_given[k], shape);
    }
    sample.drawn = {drawn_into[0], drawn_into[2]};
    sample.data_scale = drawn_into[1];
    resize_1d(work.all_positions.get(), count);
    std::copy(draws, draws + count, work.all_positions->data);
    work.draw_counts.resize(group_rows.size());
    for (size_t g = 0; g < group_rows.size(); ++g) work.draw_counts[g] = int64_t(group_rows[g].size());
    store_drawn_sample(in, sample, work, true, pages, 1);
    const DynArrayF64* const from[5] = {drawn_into[0], drawn_into[1], oob_unit, drawn_into[2], oob_z};
    std::copy(from, from + 5, written);
  } else {
    draw_whole_sample(grouped, row_ranges, int32_t(shape.groups), whole_work, whole_sample, nullptr, draws);
    store_whole_sample(whole_sample, whole_work, shape.rows, int32_t(shape.groups), pages, 1, scaled);
    const DynArrayF64* const from[5] = {whole_sample.z, whole_sample.drawn, whole_sample.oob_z, whole_sample.z,
                                        whole_sample.oob_z};
    std::copy(from, from + 5, written);
  }
  // The engine's pages start as zeros: a set of fewer rows leaves them.
  for (int k = 0; k < 5; ++k)
    if (given[k] != nullptr) clear_below(into[k], rows(written[k]), shape);
  copy_page(page_count, page.oob_count);
  copy_page(page_groups, page.oob_group_counts);
  return StoredSampleStatus::formed;
}

StoredSampleFrame::StoredSampleFrame(const StoredSampleData& data) : state_(std::make_unique<State>()) {
  state_->prepare(data);
}
StoredSampleFrame::~StoredSampleFrame() = default;

StoredSampleStatus StoredSampleFrame::status() const { return state_->status; }
StoredSamplePageShape StoredSampleFrame::page_shape() const { return state_->shape; }
const std::vector<std::vector<int64_t>>& StoredSampleFrame::group_rows() const { return state_->group_rows; }

StoredSampleStatus StoredSampleFrame::form(const int32_t* draws, int64_t draw_count, const StoredSamplePage& page) {
  return state_->form(draws, draw_count, page);
}

StoredSampleStatus StoredSampleFrame::draw_of(const double* drawn_data, std::vector<int32_t>& draws) const {
  return state_->draw_of(drawn_data, draws);
}

}  // namespace velmora::runtime
