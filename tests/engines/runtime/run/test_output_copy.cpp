// Every NaN that reaches the caller's buffers is the one quiet NaN, whatever
// sign and payload a kernel left, and every other value keeps its bits:
// copied from a record, copied row block by row block, or settled where a
// record wrote the caller's buffer itself.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "velmora/runtime.h"
#include "velmora/runtime/run/output_copy.h"

namespace velmora::runtime {
namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Values with NaNs of other signs and payloads at even and odd places.
std::vector<double> mixed(int64_t n) {
  const double odd_nans[] = {std::bit_cast<double>(uint64_t(0x7FF8000000000001ull)),
                             std::bit_cast<double>(uint64_t(0xFFF0000000000123ull)),
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) v[size_t(k)] = k % 7 == 3 || k % 5 == 4 ? odd_nans[k % 4] : 1.5 * double(k) - 4;
  if (n > 2) v[1] = -0.0, v[2] = -std::numeric_limits<double>::infinity();
  return v;
}

void expect_settled(const std::vector<double>& from, const double* got, int64_t n, const char* what) {
  for (int64_t k = 0; k < n; ++k) {
    const double want = from[size_t(k)] != from[size_t(k)] ? std::bit_cast<double>(kNanBits) : from[size_t(k)];
    EXPECT_EQ(bits(got[k]), bits(want)) << what << " element " << k;
  }
}

// Settles a record that lives in the caller's buffer, where the values stand.
void expect_settled_in_place(const std::vector<double>& v) {
  const int64_t n = int64_t(v.size());
  std::vector<double> caller = v;
  ArrayHolder<double> adopted;
  adopt_buffer(adopted, caller.data(), n);
  resize_2d(adopted.get(), n, 1);
  copy_to_buffer(adopted, caller.data());
  expect_settled(v, caller.data(), n, "in place");
}

TEST(OutputCopy, NaNsBecomeTheOneNaNAndOtherValuesKeepTheirBits) {
  for (int64_t n : {0, 1, 2, 7, 36}) {
    SCOPED_TRACE(n);
    const std::vector<double> v = mixed(n);
    ArrayHolder<double> a;
    resize_2d(a.get(), n, 1);
    std::copy(v.begin(), v.end(), a->data);
    std::vector<double> out(size_t(n) + 1, 9.0);
    copy_to_buffer(a, out.data());
    expect_settled(v, out.data(), n, "copied");
    EXPECT_EQ(out[size_t(n)], 9.0);  // nothing past the record
    expect_settled_in_place(v);
  }
  // Row blocks: the first rows of each column into a buffer of fewer rows.
  const std::vector<double> v = mixed(5 * 3);
  ArrayHolder<double> a;
  resize_2d(a.get(), 5, 3);
  std::copy(v.begin(), v.end(), a->data);
  std::vector<double> out(3 * 3, 9.0);
  copy_rows_to_buffer(a, 3, out.data());
  for (int j = 0; j < 3; ++j) {
    const std::vector<double> column(v.begin() + 5 * j, v.begin() + 5 * j + 3);
    expect_settled(column, out.data() + 3 * j, 3, "row block");
  }
}

// The in-place form tests several values at once: one NaN at any place of
// a record, in a test block or the tail after the last, is still settled.
TEST(OutputCopy, ALoneNaNIsSettledInPlaceWhereverItStands) {
  const double odd_nan = std::bit_cast<double>(uint64_t(0xFFF0000000000123ull));
  for (int64_t n : {1, 8, 9, 19}) {
    for (int64_t at = 0; at < n; ++at) {
      SCOPED_TRACE(::testing::Message() << n << " values, NaN at " << at);
      std::vector<double> v(static_cast<size_t>(n));
      for (int64_t k = 0; k < n; ++k) v[size_t(k)] = k == at ? odd_nan : 0.25 * double(k) - 1;
      expect_settled_in_place(v);
    }
  }
}

}  // namespace
}  // namespace velmora::runtime
