#pragma once
// Every field of the project store, in the order the project file holds
// them, with the member of the model record each per-model field mirrors.
// The record's store (AddMdlDB), the model switch (CallCDB), the delete
// (DelMDLDB), the file (ProjectFile), the open check of a file's version and
// the round-trip test are all made from this one table, so a field added
// here reaches all of them and a field left out reaches none.
//
// A KeyMap row is a per-model field; without a flag it is stored from the
// record, taken back by a switch, required of every model of a file and
// removed by a delete. One without a record member (nullptr) the store alone
// keeps. Any other row is one value for the whole project. Each other
// difference is a flag on its row.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <cstddef>
#include <type_traits>

namespace StoreField {
enum Flag : unsigned {
  // Of the project (not a KeyMap), but set from the record at every store and never taken
  // back by a switch: the last stored model's run decides it.
  ProjectFromRecord = 1u << 1,
  // A run output: a delete leaves it, so that the runs that shared their
  // samples with the deleted model keep them.
  KeptOnDelete = 1u << 2,
  // Files written before the field lack it: the open check does not ask for
  // it, and a switch takes Control_DataBase::PostLines in its place.
  OlderFilesLack = 1u << 3,
  // Written only when it holds something: a project without it saves the
  // bytes it saved before the field was added.
  WrittenWhenHeld = 1u << 4,
};
}  // namespace StoreField

// Whether a pointer to a store member names one that holds a value per model key.
template <typename MemberPointer>
inline constexpr bool isPerModel = false;
template <typename Member>
inline constexpr bool isPerModel<Member Control_DataBase::*> = isKeyMap<Member>;

// Calls `f(name, store member, record member or nullptr, flags)` for every row.
template <typename Visitor>
void eachStoreField(Visitor&& f) {
  using namespace StoreField;
  using S = Control_DataBase;
  using R = Model_DataBase;
  const std::nullptr_t none = nullptr;
#define VELMORA_FIELD(store, record, flags) f(#store, &S::store, record, unsigned(flags))
  VELMORA_FIELD(control_version, none, 0);
  VELMORA_FIELD(control_name, &R::model_name, 0);
  VELMORA_FIELD(control_sub_name, &R::model_sub_name, 0);
  VELMORA_FIELD(control_number, none, 0);
  VELMORA_FIELD(control_analysis_flag, &R::model_analysis_flag, 0);
  VELMORA_FIELD(control_group_idx, &R::group_var_idx, 0);
  VELMORA_FIELD(control_run_state, &R::model_run_state, 0);
  VELMORA_FIELD(control_init_name, &R::model_init_name, 0);
  VELMORA_FIELD(control_post_ana_flag, &R::model_post_ana_flag, 0);
  VELMORA_FIELD(control_mdl_result, &R::model_result, 0);
  VELMORA_FIELD(control_mdl_result_add, &R::model_result_add, 0);
  VELMORA_FIELD(control_pnc, none, 0);
  VELMORA_FIELD(control_raw_data, none, 0);
  VELMORA_FIELD(control_raw_missing, none, 0);
  VELMORA_FIELD(control_mdl_all_result, none, 0);
  VELMORA_FIELD(control_Basic_data, &R::Basic_data, 0);
  VELMORA_FIELD(control_Construct_data, &R::Construct_data, 0);
  VELMORA_FIELD(control_Additional_Construct_data, &R::Additional_Construct_data, 0);
  VELMORA_FIELD(control_Additional_Higher_Construct_data, &R::Additional_Higher_Construct_data, 0);
  VELMORA_FIELD(control_Indicator_data, &R::Indicator_data, 0);
  VELMORA_FIELD(control_Path_data, &R::Path_data, 0);
  VELMORA_FIELD(control_Estimation_data, &R::Estimation_data, 0);
  VELMORA_FIELD(control_Higher_Construct_data, &R::Higher_Construct_data, 0);
  VELMORA_FIELD(control_Factor_data, &R::Factor_data, 0);
  VELMORA_FIELD(control_Interaction_data, &R::Interaction_data, 0);
  VELMORA_FIELD(control_Ravod_data, &R::Ravod_data, 0);
  VELMORA_FIELD(control_W_data, &R::W_data, 0);
  VELMORA_FIELD(control_status_data, none, 0);
  VELMORA_FIELD(control_run_output0, none, KeptOnDelete);
  VELMORA_FIELD(control_run_output1, none, KeptOnDelete);
  VELMORA_FIELD(control_run_output2, none, KeptOnDelete);
  VELMORA_FIELD(control_run_output0_size, none, KeptOnDelete);
  VELMORA_FIELD(control_run_output1_size, none, KeptOnDelete);
  VELMORA_FIELD(control_run_output2_size, none, KeptOnDelete);
  VELMORA_FIELD(control_run_model, none, 0);
  VELMORA_FIELD(control_run_output_var, &R::model_run_output_var, ProjectFromRecord);
  VELMORA_FIELD(control_run_input_add1, &R::run_input_add1_reg, 0);
  VELMORA_FIELD(control_run_input_add2, &R::run_input_add2, 0);
  VELMORA_FIELD(control_result_model_comparison, none, 0);
  VELMORA_FIELD(control_result_model_comparison_row, none, 0);
  VELMORA_FIELD(control_result_id_effect, &R::result_id_effect, 0);
  VELMORA_FIELD(control_result_id_effect_row, none, 0);
  VELMORA_FIELD(control_result_id_effect_div, none, 0);
  VELMORA_FIELD(control_result_md_effect, &R::result_md_effect, 0);
  VELMORA_FIELD(control_result_md_effect_row, none, 0);
  VELMORA_FIELD(control_result_md_effect_div, none, 0);
  VELMORA_FIELD(control_result_post_add, &R::model_result_post_add, OlderFilesLack);
  VELMORA_FIELD(control_flag_add, none, 0);
  VELMORA_FIELD(control_dict_add, none, 0);
  VELMORA_FIELD(control_list_add, none, 0);
  VELMORA_FIELD(control_result_add, none, 0);
  VELMORA_FIELD(control_run_draws, none, KeptOnDelete | OlderFilesLack | WrittenWhenHeld);
#undef VELMORA_FIELD
}

// Calls `f(name, store member, record member, flags)` for every per-model
// row that mirrors a record member.
template <typename Visitor>
void eachRecordField(Visitor&& f) {
  eachStoreField([&](const char* name, auto store, auto record, unsigned flags) {
    if constexpr (!std::is_null_pointer_v<decltype(record)> && isPerModel<decltype(store)>) f(name, store, record, flags);
  });
}

// Whether a file of this version holds a record field for every model.
constexpr bool requiredOfEveryModel(unsigned flags) { return !(flags & StoreField::OlderFilesLack); }
