// The products over the nonzero factors of the right operand live in the
// runtime; engine_basic and the engines built on it name them here.
#pragma once

#include <velmora/runtime/linalg/product_nonzero.h>

namespace velmora::basic {

using runtime::add_scaled_column;
using runtime::columns_finite;
using runtime::difference_column;
using runtime::matmul_nonzero_terms;
using runtime::matmul_nonzero_terms_of_columns;
using runtime::nonzero_terms_of_rows;
using runtime::scaled_column;

}  // namespace velmora::basic
