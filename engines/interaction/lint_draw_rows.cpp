#include "lint_draw_rows.h"

#include <algorithm>

#include <velmora/runtime/bootstrap/centred_moments.h>
#include <velmora/runtime/linalg/product_nonzero.h>

namespace velmora::interaction {

bool lint_sample_z_rows(const double* by_rows, int64_t J, const runtime::DrawnSample& s,
                        double* Z, int64_t ldz, double* oob, int64_t ldo) {
  // A few hundred data rows a block: they stay in the second-level cache.
  constexpr int64_t kBlock = 256;
  const int32_t* drawn = s.distinct_rows.data();
  const int32_t* left = s.out_of_bag_rows.data();
  const int64_t nd = Z != nullptr ? s.distinct_count[0] : 0, no = oob != nullptr ? s.oob_count[0] : 0;
  int64_t i = 0, o = 0;
  bool finite = true;
  while (i < nd || o < no) {
    const int64_t i1 = std::min(nd, i + kBlock);
    // The out-of-bag rows before the block's last row; after the last
    // block, all that are left.
    int64_t o1 = no;
    if (i1 < nd) {
      o1 = o;
      while (o1 < no && left[o1] < drawn[i1 - 1]) ++o1;
    }
    if (i1 > i)
      runtime::scaled_rows(by_rows, J, J, drawn + i, 0, i1 - i, s.centre.data(), s.offsets.data(), s.z_coefficients.data(),
                           Z + i, ldz);
    if (o1 > o) {
      runtime::scaled_rows(by_rows, J, J, left + o, 0, o1 - o, s.oob_centre.data(), s.oob_offsets.data(),
                           s.oob_z_coefficients.data(), oob + o, ldo);
      for (int64_t j = 0; j < J && finite; ++j) finite = runtime::all_finite(oob + j * ldo + o, o1 - o);
    }
    i = i1;
    o = o1;
  }
  return finite;
}

}  // namespace velmora::interaction
