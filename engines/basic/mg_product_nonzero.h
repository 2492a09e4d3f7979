// The products over the nonzero factors of the right operand live in the
// runtime; engine_basic and the engines built on it name them here.
#pragma once

#include <velmora/runtime/product_nonzero.h>

namespace velmora::basic {

using runtime::columns_finite;
using runtime::matmul_nonzero_terms;
using runtime::matmul_nonzero_terms_of_columns;
using runtime::nonzero_terms_of_rows;

}  // namespace velmora::basic
