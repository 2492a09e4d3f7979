#include "velmora/runtime/bootstrap/stored_sample_form.h"

namespace velmora::runtime {

struct StoredSampleFrame::State {
  StoredSampleStatus status = StoredSampleStatus::data_not_formable;
  StoredSamplePageShape shape;
  std::vector<std::vector<int64_t>> group_rows;
};

StoredSampleFrame::StoredSampleFrame(const StoredSampleData&) : state_(std::make_unique<State>()) {}
StoredSampleFrame::~StoredSampleFrame() = default;

StoredSampleStatus StoredSampleFrame::status() const { return state_->status; }
StoredSamplePageShape StoredSampleFrame::page_shape() const { return state_->shape; }
const std::vector<std::vector<int64_t>>& StoredSampleFrame::group_rows() const { return state_->group_rows; }

StoredSampleStatus StoredSampleFrame::form(const int32_t*, int64_t, const StoredSamplePage&) {
  return state_->status;
}

}  // namespace velmora::runtime
