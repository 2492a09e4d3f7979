#pragma once
// The engines' output elements under the names Main reads them by: the
// shared places of each list, and the places an analysis type adds.

#include <velmora/api/higher_order.h>
#include <velmora/api/interaction.h>
#include <velmora/api/multilevel.h>
#include <velmora/api/ravod.h>
#include <velmora/api/regularized.h>
#include <velmora/api/vorn_mg_shapes.h>

namespace IniElement = velmora::api::ini;
namespace TableElement = velmora::api::table;
namespace EtcElement = velmora::api::etc;
namespace SecondOrderTable = velmora::api::vorn_ho2_table;
namespace SecondOrderEtc = velmora::api::vorn_ho2_etc;
namespace MultilevelTable = velmora::api::vorn_multilevel_table;
namespace MultilevelEtc = velmora::api::vorn_multilevel_etc;
namespace IntegratedIni = velmora::api::ravod_mg_ini;

// The cross-validation's choice and tables: engine_interaction writes the
// first two where engine_regularized does.
namespace CrossValidationIni = velmora::api::vorn_reg_ini;
static_assert(int(velmora::api::vorn_lint_ini::cv_choice) == CrossValidationIni::cv_choice &&
              int(velmora::api::vorn_lint_ini::cv_errors) == CrossValidationIni::cv_errors);
