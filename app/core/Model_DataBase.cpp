#include "Model_DataBase.h"

#include "Control_DataBase.h"

#include <QFileInfo>

Model_DataBase::Model_DataBase() = default;

Value Model_DataBase::defaultBasicData() {
  return Value::list({0, 0, 0, 0, 0, 15, 0, -1, 0, 0, 0, 0, 0, 0, 0, Value::list(), Value::list()});
}

Value Model_DataBase::defaultEstimationData() {
  return Value::list({100, 100, 0.0001, 0, -9999, 0, "", 0, 0});
}

Value Model_DataBase::defaultRunInput() {
  Value v = Value::list();
  for (int i = 0; i < 7; ++i) v.append(Value::list());
  return v;
}

Value Model_DataBase::defaultRunInputAdd1Reg() {
  return Value::list({Value::list({0, 0.2, 1}), 5, 0});
}

Value Model_DataBase::defaultRunInputAdd2() {
  return Value::list({Value::list({0, 0.2, 1}), Value::list({0, 0.2, 1}), Value::list({0, 0.2, 1}), 5, 0});
}

void Model_DataBase::INITMDL(int flag) {
  if (flag == 0) {
    *this = Model_DataBase();
    return;
  }
  for (int slot : {1, 3, 4, 7, 8, 10, 11, 12, 13, 14}) Basic_data[slot] = 0;
  Basic_data[15] = Value::list();

  for (Value* l : {&Construct_data, &Additional_Construct_data, &Additional_Higher_Construct_data,
                   &Path_data, &Higher_Construct_data, &Factor_data, &Interaction_data, &Ravod_data,
                   &W_data})
    *l = Value::list();
  for (auto& entry : Indicator_data.asMap()) entry.second = Value::list();

  const Value missingCode = Estimation_data[EstimationSlot::missing_value];
  Estimation_data = defaultEstimationData();
  Estimation_data[EstimationSlot::missing_value] = missingCode;

  group_var_idx = -1;
  model_file_upper_data = model_file_upper_data_all;

  Model_DataBase fresh;
  run_input = fresh.run_input;
  run_input_add0 = fresh.run_input_add0;
  run_input_add1 = fresh.run_input_add1;
  run_input_add1_reg = fresh.run_input_add1_reg;
  run_input_add2 = fresh.run_input_add2;
  run_input_add3 = fresh.run_input_add3;
  run_input_add4 = fresh.run_input_add4;
  run_input_add5 = fresh.run_input_add5;
  result_model_comparison.clear();
  result_id_effect.clear();
  result_md_effect.clear();
  model_result_post_add.clear();
}

int Model_DataBase::CallCDB(const Control_DataBase& s, int key) {
  // All or nothing: a store that lacks one field leaves the record untouched.
  const bool complete =
      s.control_name.contains(key) && s.control_sub_name.contains(key) &&
      s.control_analysis_flag.contains(key) && s.control_group_idx.contains(key) &&
      s.control_run_state.contains(key) && s.control_init_name.contains(key) &&
      s.control_post_ana_flag.contains(key) && s.control_mdl_result.contains(key) &&
      s.control_mdl_result_add.contains(key) && s.control_Basic_data.contains(key) &&
      s.control_Construct_data.contains(key) && s.control_Additional_Construct_data.contains(key) &&
      s.control_Additional_Higher_Construct_data.contains(key) &&
      s.control_Indicator_data.contains(key) && s.control_Path_data.contains(key) &&
      s.control_Estimation_data.contains(key) && s.control_Higher_Construct_data.contains(key) &&
      s.control_Factor_data.contains(key) && s.control_Interaction_data.contains(key) &&
      s.control_Ravod_data.contains(key) && s.control_W_data.contains(key) &&
      s.control_run_input_add1.contains(key) && s.control_run_input_add2.contains(key) &&
      s.control_result_id_effect.contains(key) && s.control_result_md_effect.contains(key);
  if (!complete) return 0;

  model_name = s.control_name.at(key);
  model_sub_name = s.control_sub_name.at(key);
  model_analysis_flag = s.control_analysis_flag.at(key);
  group_var_idx = s.control_group_idx.at(key);
  model_run_state = s.control_run_state.at(key);
  model_init_name = s.control_init_name.at(key);
  model_post_ana_flag = s.control_post_ana_flag.at(key);
  model_result = s.control_mdl_result.at(key);
  model_result_add = s.control_mdl_result_add.at(key);
  Basic_data = s.control_Basic_data.at(key);
  Construct_data = s.control_Construct_data.at(key);
  Additional_Construct_data = s.control_Additional_Construct_data.at(key);
  Additional_Higher_Construct_data = s.control_Additional_Higher_Construct_data.at(key);
  Indicator_data = s.control_Indicator_data.at(key);
  Path_data = s.control_Path_data.at(key);
  Estimation_data = s.control_Estimation_data.at(key);
  Higher_Construct_data = s.control_Higher_Construct_data.at(key);
  Factor_data = s.control_Factor_data.at(key);
  Interaction_data = s.control_Interaction_data.at(key);
  Ravod_data = s.control_Ravod_data.at(key);
  W_data = s.control_W_data.at(key);
  run_input_add1_reg = s.control_run_input_add1.at(key);
  run_input_add2 = s.control_run_input_add2.at(key);
  result_id_effect = s.control_result_id_effect.at(key);
  result_md_effect = s.control_result_md_effect.at(key);
  model_result_post_add = s.PostLines(key);
  return 1;
}

void Model_DataBase::InitSYS(int flag) {
  if (flag == 0) {
    menu_btn = {1, 1, 0, 0, 0, 0, 0, 0};
    for (auto& tab : div_menu_btn) std::fill(tab.begin(), tab.end(), 0);
    menu_tab = {0, 1, 0};
  } else {
    std::fill(menu_btn.begin(), menu_btn.end(), 1);
    for (auto& tab : div_menu_btn) std::fill(tab.begin(), tab.end(), 1);
    menu_tab = {1, 1, 0};
  }
}

QStringList Model_DataBase::RealInd() const {
  QStringList out;
  if (Indicator_data.isMap())
    for (const auto& entry : Indicator_data.asMap()) out << entry.first.toText();
  return out;
}

int signFixEntry(const Model_DataBase& R, bool factor, int index) {
  const int count = int(factor ? R.Factor_data.size() : R.Construct_data.size());
  if (index < 0 || index >= count) return -1;  // never another construct's entry
  const int at = factor ? int(R.Construct_data.size()) + index : index;
  return at < int(R.Additional_Construct_data.size()) ? at : -1;
}

QString projectFolder(const Model_DataBase& R) { return QFileInfo(R.model_name_dir).absolutePath(); }
