/*
 * Resets the current model record, loads it from the store and sets its menu enables. The default
 * builders serve the member initialisers, and INITMDL gets its defaults from them directly or
 * through a fresh record. CallCDB walks the field table with eachRecordField, so the table's flags
 * decide what is copied. signFixEntry and projectFolder only read a record.
 */
#include "Model_DataBase.h"

#include "Control_DataBase.h"
#include "StoreFields.h"

#include <QFileInfo>

Model_DataBase::Model_DataBase() = default;

Value Model_DataBase::defaultBasicData() {
  // Entries stand in BasicSlot order, the two lists being slots 15 and 16; inserting one would
  // shift every later slot that is read by number.
  return Value::list({0, 0, 0, 0, 0, 15, 0, -1, 0, 0, 0, 0, 0, 0, 0, Value::list(), Value::list()});
}

Value Model_DataBase::defaultEstimationData() {
  return Value::list({100, 100, 0.0001, 0, -9999, 0, "", 0, 0});
}

Value Model_DataBase::defaultRunInput() {
  Value v = Value::list();
  for (int i = 0; i < RunInputSlot::Count; ++i) v.append(Value::list());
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
  // The data file, column and row counts, project file and labels are left out on purpose: the new
  // model works on the same data.
  for (int slot : {BasicSlot::Components, BasicSlot::Unused3, BasicSlot::Paths, BasicSlot::GroupColumn,
                   BasicSlot::RunDone, BasicSlot::HigherComponents, BasicSlot::TypeSwitched, BasicSlot::Factors,
                   BasicSlot::Interactions, BasicSlot::HeaderFlag})
    Basic_data[slot] = 0;
  Basic_data[BasicSlot::Unused15] = Value::list();

  for (Value* l : {&Construct_data, &Additional_Construct_data, &Additional_Higher_Construct_data,
                   &Path_data, &Higher_Construct_data, &Factor_data, &Interaction_data, &Ravod_data,
                   &W_data})
    *l = Value::list();
  // The keys are the column names that RealInd returns, so only the assignments are emptied.
  for (auto& entry : Indicator_data.asMap()) entry.second = Value::list();

  // Saved before the defaults overwrite it; otherwise the project's missing-value code would fall
  // back to -9999.
  const Value missingCode = Estimation_data[EstimationSlot::missing_value];
  Estimation_data = defaultEstimationData();
  Estimation_data[EstimationSlot::missing_value] = missingCode;

  group_var_idx = -1;
  // With no grouping column, the model sees every column name of the file.
  model_file_upper_data = model_file_upper_data_all;

  // A default-built record supplies these values, so the member initialisers stay the one place
  // that defines them.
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
  bool complete = true;
  eachRecordField([&](const char*, auto store, auto, unsigned flags) {
    if (requiredOfEveryModel(flags)) complete = complete && (s.*store).contains(key);
  });
  if (!complete) return 0;
  // The filter is the same as in the first pass, so at() is asked only for keys already found
  // there.
  eachRecordField([&](const char*, auto store, auto record, unsigned flags) {
    if (requiredOfEveryModel(flags)) this->*record = (s.*store).at(key);
  });
  model_result_post_add = s.PostLines(key);  // the one OlderFilesLack row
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
  // Factors follow all components: with 3 components, factor 1 is entry 4. If the list is too
  // short to hold that entry, the result is -1.
  const int at = factor ? int(R.Construct_data.size()) + index : index;
  return at < int(R.Additional_Construct_data.size()) ? at : -1;
}

// Qt resolves a relative path against the working directory, so the folder comes back absolute.
QString projectFolder(const Model_DataBase& R) { return QFileInfo(R.model_name_dir).absolutePath(); }
