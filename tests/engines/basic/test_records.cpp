// The result records and the output copy into the caller's buffers.
#include <gtest/gtest.h>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_output_copy.h"
#include "mg_records.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic {
namespace {

using runtime::resize_dims;

// Creation fixes how many dimensions each array has before it has any elements, so a later resize
// can only supply the sizes. The test then releases the records twice: the first release must set
// the pointers to null, which is what the second one finds.
TEST(Records, ArrayFieldsStartEmptyWithTheirDimensions) {
  MgRecords rec;
  mg_alloc_records(&rec);
  mg_create_record_arrays(&rec);
  EXPECT_EQ(rec.ini->VIFm->num_dimensions, 3);
  EXPECT_EQ(rec.ini->VIFs->num_dimensions, 3);
  EXPECT_EQ(rec.ini->corZr->num_dimensions, 2);
  EXPECT_EQ(rec.table->CORF->num_dimensions, 2);
  EXPECT_EQ(rec.etc->FIT_series->num_dimensions, 1);
  EXPECT_EQ(rec.etc->oob_samples_z->num_dimensions, 3);
  EXPECT_EQ(rec.etc->oob_count->num_dimensions, 2);
  EXPECT_EQ(runtime::element_count(rec.ini->W), 0);
  // OPE is filled in place without a resize, so its size must already stand at 1 by 3 before a
  // run.
  EXPECT_EQ(rec.table->OPE_size[0], 1);
  EXPECT_EQ(rec.table->OPE_size[1], 3);
  mg_free_records(&rec);
  EXPECT_EQ(rec.ini, nullptr);
  EXPECT_EQ(rec.etc, nullptr);
  mg_free_records(&rec);  // a second release does nothing
}

// A run of two groups with 3 indicators, 2 components and 5 samples, all
// fields at the sizes the engine gives them.
struct CopyCase {
  // Goes into the buffer counts as store_samples and also decides whether the sample arrays are
  // filled. When false, those arrays stay as created and etc buffers 9 to 15 must remain
  // untouched.
  bool store;
  // Decides whether the six fit series are filled. When false, etc buffers 0 to 5 must remain
  // untouched.
  bool share;
};

class OutputCopy : public ::testing::TestWithParam<CopyCase> {};

// Gives element k, in storage order, the value base + k, so a check can compute what it expects
// from the base and the index alone. With base 100 and dimensions 2 by 3 the values run from 100
// to 105.
void fill_seq(DynArrayF64* a, std::initializer_list<int64_t> dims, double base) {
  resize_dims(a, dims);
  for (int64_t k = 0; k < runtime::element_count(a); ++k) a->data[k] = base + k;
}

// Fills the records with recognisable numbers, copies them out, then checks chosen elements, often
// a buffer's last one, since a copy that stops short or mixes up fields shows there. The guard
// check on the buffers covers writes beyond their ends.
TEST_P(OutputCopy, EveryFieldLandsInItsBufferAndNoFurther) {
  const CopyCase c = GetParam();
  const int N = 6, J = 3, P = 2, C = 2, EST = 5, NC = 1, KW = 3, KL = 3, KB = 1;
  api::VornMgCounts k{.N = N, .J0 = J, .J = KW, .P = P, .C = C, .nbt = EST, .PD = KB,
                      .CANC = KL, .store_samples = c.store};
  testing::VornMgBuffers buf(k);
  MgOutputBuffers out;
  out.converged = buf.converged();
  // Starts at 1 because the convergence flag has its own pointer, set just above.
  for (int e = 1; e < VORN_MG_INI_OUTPUTS; ++e) out.ini[e] = buf.ini(e);
  for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e) out.table[e] = buf.table(e);
  for (int e = 0; e < VORN_MG_ETC_OUTPUTS; ++e) out.etc[e] = buf.etc(e);

  MgRecords rec;
  mg_alloc_records(&rec);
  mg_create_record_arrays(&rec);
  MgIniRecord& s = *rec.ini;
  s.converged = true;
  s.iterations = 12;
  s.tolerance = 1e-6;
  // The sizes differ, 4 and 2 of the 6 rows, so the check on ini buffer 3 can tell which group was
  // copied.
  s.group_sizes[0] = 4;
  s.group_sizes[1] = 2;
  s.parameter_count = 9;
  fill_seq(s.R2M, {C, J}, 100);
  for (DynArrayF64* a : {s.AVE, s.Alpha, s.rho, s.Dimension, s.R2_s, s.LV_MEAN_cvx, s.LV_VAR_cvx})
    fill_seq(a, {C, P}, 200);
  fill_seq(s.FLC, {P * C, P * C}, 300);
  fill_seq(s.fsquared, {P, P * C}, 400);
  fill_seq(s.HTMT, {NC * C, 3}, 500);
  fill_seq(s.Matrix_HTMT, {P, P}, 600);
  fill_seq(s.Z_imp, {N, J}, 700);
  fill_seq(s.LV_score_std, {N, P}, 800);
  fill_seq(s.LV_score_cvx, {N, P}, 900);
  fill_seq(s.latentcorr, {P * C, P * C}, 1000);
  fill_seq(s.corr_corres, {J * C, J}, 1100);
  fill_seq(s.corZr, {J * C, P}, 1200);
  fill_seq(s.VIFm, {J, P, C}, 1300);
  fill_seq(s.VIFs, {P, P, C}, 1400);
  MgTableRecord& t = *rec.table;
  // Offsets ten apart keep the values of these four-element arrays distinct: FIT holds 1 to 4,
  // FITs 11 to 14, FITm 21 to 24.
  for (int i = 0; i < 4; ++i) {
    t.FIT[i] = 1 + i; t.FITs[i] = 11 + i; t.FITm[i] = 21 + i;
    t.AFIT[i] = 31 + i; t.GFI[i] = 41 + i; t.SRMR[i] = 51 + i;
  }
  for (int i = 0; i < 9; ++i) t.OPE[i] = 61 + i;
  fill_seq(t.HTMT, {NC * C, 6}, 2000);
  fill_seq(t.W, {KW * C, 7}, 2100);
  fill_seq(t.C, {KL * C, 7}, 2200);
  fill_seq(t.B, {KB * C, 7}, 2300);
  fill_seq(t.CORF, {NC * C, 7}, 2400);
  MgEtcRecord& e = *rec.etc;
  if (c.share) {
    fill_seq(e.FIT_series, {EST}, 3000);
    fill_seq(e.FITm_series, {EST}, 3100);
    fill_seq(e.FITs_series, {EST}, 3200);
    fill_seq(e.OPE_series, {EST}, 3300);
    fill_seq(e.OPEs_series, {EST}, 3400);
    fill_seq(e.OPEm_series, {EST}, 3500);
  }
  fill_seq(e.MatW, {KW * C, EST}, 3600);
  fill_seq(e.MatC, {KL * C, EST}, 3700);
  fill_seq(e.MatB, {KB * C, EST}, 3800);
  if (c.store) {
    for (DynArrayF64* a : {e.boot_samples, e.boot_samples_raw, e.oob_samples, e.boot_samples_z,
                           e.oob_samples_z})
      fill_seq(a, {N, J * C, EST}, 4000);
    fill_seq(e.oob_count, {EST, 1}, 4100);
    fill_seq(e.oob_group_counts, {C, EST}, 4200);
  }

  ::testing::internal::CaptureStdout();
  mg_copy_outputs(rec, out);
  // The whole captured text is compared, so an extra line or another order of the three blocks
  // fails too.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "INI start\nTable start\nEtc start\n");
  EXPECT_TRUE(buf.damaged().empty()) << buf.damaged().front();

  EXPECT_EQ(*buf.converged(), 1);
  EXPECT_EQ(buf.ini(1)[0], 12);
  EXPECT_EQ(buf.ini(3)[0], 4);  // the first group's size only
  EXPECT_EQ(buf.ini(4)[0], 9);
  EXPECT_EQ(buf.ini(5)[5], 105);
  EXPECT_EQ(buf.ini(9)[3], 203);
  // AVE has 2 by 2 values here, so elements 0 to 3 are written and the next four must keep their
  // initial fill.
  EXPECT_TRUE(testing::VornMgBuffers::untouched(buf.ini(9) + 4, 4));  // columns past P
  EXPECT_EQ(buf.ini(15)[N * J - 1], 700 + N * J - 1);
  // The last of 3 x 2 x 2 = 12 elements, hence 1311.
  EXPECT_EQ(buf.ini(23)[J * P * C - 1], 1300 + J * P * C - 1);
  EXPECT_EQ(buf.ini(24)[0], 1400);
  EXPECT_EQ(buf.table(1)[3], 14);  // FITs in element 1
  EXPECT_EQ(buf.table(2)[0], 21);  // FITm in element 2
  EXPECT_EQ(buf.table(6)[2], 63);
  EXPECT_EQ(buf.table(10)[KB * C * 7 - 1], 2300 + KB * C * 7 - 1);
  if (c.share) {
    EXPECT_EQ(buf.etc(1)[0], 3200);  // FITs series in element 1
    EXPECT_EQ(buf.etc(2)[0], 3100);  // FITm series in element 2
    EXPECT_EQ(buf.etc(4)[EST - 1], 3400 + EST - 1);
    EXPECT_EQ(buf.etc(5)[0], 3500);
  } else {
    for (int x = 0; x < 6; ++x) EXPECT_TRUE(testing::VornMgBuffers::untouched(buf.etc(x), EST));
  }
  EXPECT_EQ(buf.etc(8)[KB * C * EST - 1], 3800 + KB * C * EST - 1);
  if (c.store) {
    // The last of 6 x 3 x 2 x 5 = 180 elements, hence 4179.
    EXPECT_EQ(buf.etc(15)[N * J * C * EST - 1], 4000 + N * J * C * EST - 1);
    EXPECT_EQ(buf.etc(13)[C * EST - 1], 4200 + C * EST - 1);
  } else {
    for (int x = 9; x < 16; ++x) EXPECT_TRUE(testing::VornMgBuffers::untouched(buf.etc(x), 1));
  }
  mg_free_records(&rec);
}

// Stored samples are tried only together with the series, while the series are also tried without
// stored samples.
INSTANTIATE_TEST_SUITE_P(Modes, OutputCopy,
                         ::testing::Values(CopyCase{false, false}, CopyCase{true, true},
                                           CopyCase{false, true}));

}  // namespace
}  // namespace velmora::basic
