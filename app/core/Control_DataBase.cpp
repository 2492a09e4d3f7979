#include "Control_DataBase.h"

#include "Model_DataBase.h"

Control_DataBase::Control_DataBase() = default;

void Control_DataBase::ClearDB() { *this = Control_DataBase(); }

void Control_DataBase::AddMdlDB(const Model_DataBase& r, int key) {
  control_name.insert(key, r.model_name);
  control_sub_name.insert(key, r.model_sub_name);
  control_analysis_flag.insert(key, r.model_analysis_flag);
  control_group_idx.insert(key, r.group_var_idx);
  control_run_state.insert(key, r.model_run_state);
  control_init_name.insert(key, r.model_init_name);
  control_post_ana_flag.insert(key, r.model_post_ana_flag);
  control_mdl_result.insert(key, r.model_result);
  control_mdl_result_add.insert(key, r.model_result_add);
  control_Basic_data.insert(key, r.Basic_data);
  control_Construct_data.insert(key, r.Construct_data);
  control_Additional_Construct_data.insert(key, r.Additional_Construct_data);
  control_Additional_Higher_Construct_data.insert(key, r.Additional_Higher_Construct_data);
  control_Indicator_data.insert(key, r.Indicator_data);
  control_Path_data.insert(key, r.Path_data);
  control_Estimation_data.insert(key, r.Estimation_data);
  control_Higher_Construct_data.insert(key, r.Higher_Construct_data);
  control_Factor_data.insert(key, r.Factor_data);
  control_Interaction_data.insert(key, r.Interaction_data);
  control_Ravod_data.insert(key, r.Ravod_data);
  control_W_data.insert(key, r.W_data);
  control_run_input_add1.insert(key, r.run_input_add1_reg);
  control_run_input_add2.insert(key, r.run_input_add2);
  control_result_id_effect.insert(key, r.result_id_effect);
  control_result_md_effect.insert(key, r.result_md_effect);
  control_result_post_add.insert(key, r.model_result_post_add);
  control_run_output_var = r.model_run_output_var;
  control_number = int(control_name.size());
}

void Control_DataBase::DelMDLDB(int key) {
  control_name.remove(key);
  control_sub_name.remove(key);
  control_analysis_flag.remove(key);
  control_group_idx.remove(key);
  control_run_state.remove(key);
  control_init_name.remove(key);
  control_post_ana_flag.remove(key);
  control_mdl_result.remove(key);
  control_mdl_result_add.remove(key);
  control_pnc.remove(key);
  control_Basic_data.remove(key);
  control_Construct_data.remove(key);
  control_Additional_Construct_data.remove(key);
  control_Additional_Higher_Construct_data.remove(key);
  control_Indicator_data.remove(key);
  control_Path_data.remove(key);
  control_Estimation_data.remove(key);
  control_Higher_Construct_data.remove(key);
  control_Factor_data.remove(key);
  control_Interaction_data.remove(key);
  control_Ravod_data.remove(key);
  control_W_data.remove(key);
  control_run_input_add1.remove(key);
  control_run_input_add2.remove(key);
  control_result_id_effect.remove(key);
  control_result_id_effect_div.remove(key);
  control_result_md_effect.remove(key);
  control_result_md_effect_div.remove(key);
  control_result_post_add.remove(key);
  control_run_model.remove(key);
  control_number = int(control_name.size());
}

QStringList Control_DataBase::PostLines(int key) const {
  if (control_result_post_add.contains(key)) return control_result_post_add.at(key);
  return control_result_id_effect.value(key) + control_result_md_effect.value(key);
}

void Control_DataBase::AddPostLines(int key, const QStringList& lines) {
  if (!control_name.contains(key)) return;
  control_result_post_add.insert(key, PostLines(key) + lines);
}

int Control_DataBase::NextKey() const {
  if (control_name.isEmpty()) return 0;
  return (control_name.end() - 1)->first + 1;
}

int Control_DataBase::ReturnKey(int position) const {
  if (position < 0 || std::size_t(position) >= control_name.size()) return -1;
  return (control_name.begin() + position)->first;
}

int Control_DataBase::ReturnIdx(int key) const {
  int i = 0;
  for (const auto& e : control_name) {
    if (e.first == key) return i;
    ++i;
  }
  return -1;
}

std::vector<int> Control_DataBase::ReturnAllKey() const { return control_name.keys(); }

int Control_DataBase::ReturnFirstKey() const { return control_name.isEmpty() ? -1 : control_name.begin()->first; }

int Control_DataBase::autoSaveFlag() const {
  if (!control_flag_add.isMap()) return 0;
  return control_flag_add.at(Value("auto_save_flag")).toInt(0);
}
