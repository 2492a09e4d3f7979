#include "velmora/runtime/bootstrap/stored_sample_form.h"

#include <algorithm>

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
  // One page of each stored element, as the engine's store writes it.
  ArrayHolder<double> page_unit{3}, page_data{3}, page_oob{3}, page_count, page_groups, page_z{3}, page_oob_z{3};

  void prepare(const StoredSampleData& d);
  StoredSampleStatus form(const int32_t* draws, int64_t count, const StoredSamplePage& page);
};

namespace {

// The one page the store wrote into the caller's room.
void copy_page(const DynArrayF64* a, double* to) {
  if (to != nullptr) std::copy(a->data, a->data + element_count(a), to);
}

void clear(DynArrayF64* a) { std::fill(a->data, a->data + element_count(a), 0.0); }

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
  shape = {d.rows, width, groups_count};
  for (DynArrayF64* a : {page_unit.get(), page_data.get(), page_oob.get(), page_z.get(), page_oob_z.get()})
    resize_3d(a, d.rows, width, 1);
  resize_2d(page_count.get(), 1, 1);
  resize_2d(page_groups.get(), groups_count, 1);
  status = StoredSampleStatus::formed;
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
  const StoredSampleElements pages{page_unit, page_data, page_oob, page_count, page_groups, page_z, page_oob_z};
  for (DynArrayF64* a : {page_unit.get(), page_data.get(), page_oob.get(), page_count.get(), page_groups.get(),
                         page_z.get(), page_oob_z.get()})
    clear(a);
  if (family == StoredSampleFamily::grouped_blocks) {
    resize_1d(work.all_positions.get(), count);
    std::copy(draws, draws + count, work.all_positions->data);
    work.draw_counts.resize(group_rows.size());
    for (size_t g = 0; g < group_rows.size(); ++g) work.draw_counts[g] = int64_t(group_rows[g].size());
    store_drawn_sample(in, sample, work, true, pages, 1);
  } else {
    draw_whole_sample(grouped, row_ranges, int32_t(shape.groups), whole_work, whole_sample, nullptr, draws);
    store_whole_sample(whole_sample, shape.rows, int32_t(shape.groups), pages, 1, scaled);
  }
  copy_page(page_unit, page.drawn_unit);
  copy_page(page_data, page.drawn_data);
  copy_page(page_oob, page.oob_unit);
  copy_page(page_count, page.oob_count);
  copy_page(page_groups, page.oob_group_counts);
  copy_page(page_z, page.drawn_z);
  copy_page(page_oob_z, page.oob_z);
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

}  // namespace velmora::runtime
