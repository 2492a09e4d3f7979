// The groups of a run's working data: the runtime's (data/grouped_rows.h).
#pragma once

#include <velmora/runtime/data/grouped_rows.h>

namespace velmora::basic {

using MgGroupTables = runtime::GroupTables;

inline double mg_group_rows(const runtime::DynArrayF64* data, const runtime::DynArrayF64* groups,
                            const MgGroupTables& out) {
  return runtime::group_data_rows(data, groups, out);
}

}  // namespace velmora::basic
