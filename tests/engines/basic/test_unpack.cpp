// Copies of the call's inputs and the in-place splitting of the name texts.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mg_unpack.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

struct SplitCase {
  const char* text;
  // Passed as the second entry of the size pair, so it decides how many names come back, whatever
  // the text holds: 0 gives an empty list even for "a b ".
  int32_t announced;
  std::vector<std::string> names;
};

class SplitNames : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitNames, TakesAnnouncedTokens) {
  const SplitCase& c = GetParam();
  // The splitter writes zeros into its text, so each case works on its own writable copy and the
  // literal stays untouched.
  std::string buffer(c.text);
  const int32_t size[2] = {1, c.announced};
  vb::MgNameList names;
  velmora::runtime::split_names(buffer.data(), size, "z", &names);
  EXPECT_EQ(names, c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitNames,
    ::testing::Values(SplitCase{"x1 x2 x3 ", 3, {"x1", "x2", "x3"}},
                      SplitCase{"long_name r2 ", 2, {"long_name", "r2"}},
                      SplitCase{"a  b ", 2, {"a", "b"}},
                      // A blank inside a name splits it; later names drop off.
                      SplitCase{"A x B C ", 2, {"A", "x"}},
                      // Fewer names than announced: the rest get default names.
                      SplitCase{"a ", 3, {"a", "z2", "z3"}},
                      SplitCase{"", 2, {"z1", "z2"}},
                      SplitCase{"a b ", 0, {}}));

TEST(SplitNamesInPlace, OnlyTheBlanksEndingAnnouncedNamesBecomeZero) {
  char buffer[] = "a b c ";
  const int32_t size[2] = {1, 2};
  vb::MgNameList names;
  velmora::runtime::split_names(buffer, size, "r", &names);
  // Only two names are announced, so the blanks at offsets 1 and 3 become zeros and the one at 5
  // stays. The last zero is the literal's own terminator. memcmp is needed because a string
  // comparison would stop at the first zero.
  const char expected[] = {'a', '\0', 'b', '\0', 'c', ' ', '\0'};
  EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof expected));
}

TEST(SplitNamesInPlace, NeverReadsPastTheByteBound) {
  char buffer[] = {'a', ' ', 'b', 'c', 'd'};  // no terminating zero
  const int32_t size[2] = {1, 3};
  vb::MgNameList names;
  // The bound of 3 bytes covers "a b", so the second name is b rather than bcd, and the third
  // falls back to z3.
  velmora::runtime::split_names(buffer, size, "z", &names, 3);
  EXPECT_EQ(names, (vb::MgNameList{"a", "b", "z3"}));
  EXPECT_EQ(buffer[3], 'c');
}

TEST(DefaultName, ClampsLargeNumbers) {
  EXPECT_EQ(velmora::runtime::default_name("z", 7), "z7");
  // Numbers above 32767, the largest 16-bit signed value, are capped there, so 40000 yields
  // r32767.
  EXPECT_EQ(velmora::runtime::default_name("r", 40000), "r32767");
}

TEST(UnpackInputs, CopiesEveryArgumentWithItsOwnSizes) {
  const double Z[] = {1, 2, 3, 4, 5, 6};
  const int32_t Z_size[] = {3, 2};
  const double dummy[] = {0};
  const int32_t none[] = {0, 1}, none3[] = {0, 0, 0}, none2[] = {0, 0};
  const double W[] = {99, 99}, one[] = {1};
  const int32_t W_size[] = {2, 1}, C_size[] = {1, 2}, one_size[] = {1, 1};
  const double Cp[] = {99, 99}, B[] = {0}, Vt[] = {0, 0};
  const int32_t Vt_size[] = {1, 2};
  const char dirp[] = "timer", nmdl[] = "";
  // The second entry counts characters for dirp (5 for "timer", without its terminator) but names
  // for nz: 2, though its text has 6 characters.
  const int32_t dirp_size[] = {1, 5}, nmdl_size[] = {1, 0}, nz_size[] = {1, 2}, nr_size[] = {1, 1};
  char nz[] = "x1 x2 ", nr[] = "eta ";
  vb::MgInputs in;
  velmora::runtime::unpack_inputs(
      Z, Z_size, dummy, none, W, W_size, Cp, C_size, B, one_size, one, one_size, Vt, Vt_size, dummy,
      one_size, 100, 50, 1e-4, 0, -9999, 0, 1, dirp, dirp_size, nmdl, nmdl_size, nz, nz_size, nr,
      nr_size, dummy, none3, dummy, none3, dummy, none3, dummy, none2, dummy, none2, &in);
  ASSERT_EQ(rows(in.Z.get()), 3);
  ASSERT_EQ(cols(in.Z.get()), 2);
  // The data is column-major: row 3, column 2 of a 3-row matrix is offset (2 - 1) * 3 + 2 = 5,
  // which holds 6.
  EXPECT_EQ(elem(in.Z.get(), 3, 2), 6);
  // An empty input keeps its shape: sizes {0, 1} give no rows but still one column.
  EXPECT_EQ(rows(in.G.get()), 0);
  EXPECT_EQ(cols(in.G.get()), 1);
  EXPECT_EQ(element_count(in.G.get()), 0);
  EXPECT_EQ(velmora::runtime::text(in.dirp), "timer");
  EXPECT_EQ(element_count(in.nmdl.get()), 0);
  EXPECT_EQ(in.boot_samples->num_dimensions, 3);
  EXPECT_EQ(element_count(in.boot_samples.get()), 0);
  EXPECT_EQ(in.oob_group_counts->num_dimensions, 2);
  EXPECT_EQ(in.nbt, 100);
  EXPECT_EQ(in.missing_value, -9999);
  EXPECT_EQ(in.indicator_names, (vb::MgNameList{"x1", "x2"}));
  EXPECT_EQ(in.component_names, (vb::MgNameList{"eta"}));
}

}  // namespace
