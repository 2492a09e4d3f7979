// The summary record receives exactly the rows and tables it is given, in
// its own table records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mg_records.h"
#include "mg_sample_fixture.h"
#include "mg_table_setup.h"

namespace velmora::basic {
namespace {

using testing::elements_of;
using testing::matrix;
using testing::sizes_of;

// GoogleTest builds a new fixture for each test, so no test sees tables filled by another. The
// records are allocated before their arrays are created, since the second step works on what the
// first set up, and the destructor releases them even when an assertion ends the test early.
struct TableRecordFixture : ::testing::Test {
  MgRecords rec;
  TableRecordFixture() {
    mg_alloc_records(&rec);
    mg_create_record_arrays(&rec);
  }
  ~TableRecordFixture() override { mg_free_records(&rec); }
};

TEST_F(TableRecordFixture, CopiesRowsAndTablesIntoTheRecordsItHolds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A tiny negative number and a NaN show that the row is taken over without rounding, clamping or
  // replacement.
  const double fit[4] = {0.5, -1e-300, 3.25, nan};
  const double fits[4] = {1, 2, 3, 4}, fitm[4] = {5, 6, 7, 8}, afit[4] = {9, 10, 11, 12};
  const double gfi[4] = {13, 14, 15, 16}, srmr[4] = {17, 18, 19, 0.1};
  const double ope[3] = {0.25, 0.5, 0.75};
  auto htmt = matrix(2, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  auto w = matrix(1, 7, {1, 2, 3, 4, 5, 6, 7});
  auto c = matrix(2, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  // A table without rows that still has seven columns; the copy must keep that width.
  auto b = matrix(0, 7, {});
  auto corf = matrix(3, 7, {});
  // Fills the 3 by 7 table with 0, -0.1 and so on down to -2, most of which have no exact binary
  // form, so the exact comparison below would notice any recalculation.
  for (int k = 0; k < 21; ++k) corf->data[k] = -k * 0.1;

  MgTableRecord* t = rec.table;
  // The array pointers are noted before the call, so that the checks below can tell filling the
  // record's own arrays from swapping them for others.
  DynArrayF64* const tables[] = {t->HTMT, t->W, t->C, t->B, t->CORF};
  mg_init_table_record(fit, fits, fitm, afit, gfi, srmr, ope, htmt, w, c, b, corf, t);

  EXPECT_EQ(t->FIT[0], 0.5);
  EXPECT_EQ(t->FIT[1], -1e-300);
  EXPECT_EQ(t->FIT[2], 3.25);
  // NaN compares unequal even to itself, so this element needs its own test and the row can't be
  // compared as a vector.
  EXPECT_TRUE(std::isnan(t->FIT[3]));
  // The rows are compared as vectors because comparing the plain arrays would compare addresses.
  EXPECT_EQ(std::vector<double>(t->FITs, t->FITs + 4), std::vector<double>(fits, fits + 4));
  EXPECT_EQ(std::vector<double>(t->FITm, t->FITm + 4), std::vector<double>(fitm, fitm + 4));
  EXPECT_EQ(std::vector<double>(t->AFIT, t->AFIT + 4), std::vector<double>(afit, afit + 4));
  EXPECT_EQ(std::vector<double>(t->GFI, t->GFI + 4), std::vector<double>(gfi, gfi + 4));
  EXPECT_EQ(std::vector<double>(t->SRMR, t->SRMR + 4), std::vector<double>(srmr, srmr + 4));
  EXPECT_EQ(std::vector<double>(t->OPE, t->OPE + 3), std::vector<double>(ope, ope + 3));
  // The record keeps a shape beside these values: one row of three.
  EXPECT_EQ(t->OPE_size[0], 1);
  EXPECT_EQ(t->OPE_size[1], 3);

  // Same records, the given shapes and values.
  EXPECT_EQ(t->HTMT, tables[0]);
  EXPECT_EQ(t->W, tables[1]);
  EXPECT_EQ(t->C, tables[2]);
  EXPECT_EQ(t->B, tables[3]);
  EXPECT_EQ(t->CORF, tables[4]);
  EXPECT_EQ(sizes_of(t->HTMT), (std::vector<int32_t>{2, 6}));
  EXPECT_EQ(elements_of(t->HTMT), elements_of(htmt));
  EXPECT_EQ(sizes_of(t->W), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(elements_of(t->W), elements_of(w));
  EXPECT_EQ(elements_of(t->C), elements_of(c));
  EXPECT_EQ(sizes_of(t->B), (std::vector<int32_t>{0, 7}));
  EXPECT_EQ(elements_of(t->CORF), elements_of(corf));
}

TEST_F(TableRecordFixture, ModelWithoutComponentPairsGetsAnEmptyHtmtTable) {
  const double zeros4[4] = {}, zeros3[3] = {};
  auto htmt = matrix(0, 6, {});
  auto w = matrix(3, 7, {});
  auto none = matrix(0, 7, {});
  for (int k = 0; k < 21; ++k) w->data[k] = 0.0;
  MgTableRecord* t = rec.table;
  // One array serves as both the second and third table, and another as the last two, so each
  // destination must get its own full copy from a shared source.
  mg_init_table_record(zeros4, zeros4, zeros4, zeros4, zeros4, zeros4, zeros3, htmt, w, w, none,
                       none, t);
  EXPECT_EQ(sizes_of(t->HTMT), (std::vector<int32_t>{0, 6}));
  EXPECT_EQ(sizes_of(t->W), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(sizes_of(t->C), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(sizes_of(t->CORF), (std::vector<int32_t>{0, 7}));
}

TEST_F(TableRecordFixture, ParameterTableOfOtherWidthStaysWithinSevenColumns) {
  const double zeros4[4] = {}, zeros3[3] = {};
  auto htmt = matrix(0, 6, {});
  auto narrow = matrix(2, 3, {1, 2, 3, 4, 5, 6});
  auto wide = matrix(1, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto none = matrix(0, 7, {});
  MgTableRecord* t = rec.table;
  mg_init_table_record(zeros4, zeros4, zeros4, zeros4, zeros4, zeros4, zeros3, htmt, narrow, wide,
                       none, none, t);
  // Three columns are widened to seven. Storage runs by column, so the six given values stay in
  // front and the four added columns of two rows supply the eight zeros.
  EXPECT_EQ(sizes_of(t->W), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(elements_of(t->W),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sizes_of(t->C), (std::vector<int32_t>{1, 7}));
  // Nine columns are cut to seven: the values 8 and 9 are dropped.
  EXPECT_EQ(elements_of(t->C), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace velmora::basic
