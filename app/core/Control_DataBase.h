#pragma once
// The project store: every model of the project in per-field maps keyed by
// model key (entry order = model order), the project's data rows and the
// results shared by the project. It is what the project file holds.
// A value type: a copy is a deep copy.

#include "AppConstants.h"
#include "KeyMap.h"
#include "SampleDraws.h"
#include "Value.h"
#include "data_matrix.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class Model_DataBase;

using ChainLink = std::array<int, 2>;  // [parent key, child key], -1 for none
using CellRef = std::array<int, 2>;    // [row, column], 0-based, data rows only

class Control_DataBase {
 public:
  Control_DataBase();

  // Back to the defaults, in place.
  void ClearDB();
  // Stores the record's model under the key; a new key goes to the end of the model order.
  void AddMdlDB(const Model_DataBase& record, int key);
  // Removes the key from the per-model maps (the run outputs stay).
  void DelMDLDB(int key);
  // The last key in model order + 1 (0 for an empty store).
  int NextKey() const;
  // The key at a 0-based position, -1 past the end.
  int ReturnKey(int position) const;
  // The position of a key, -1 when absent.
  int ReturnIdx(int key) const;
  std::vector<int> ReturnAllKey() const;
  int ReturnFirstKey() const;  // -1 for an empty store

  int autoSaveFlag() const;  // control_flag_add["auto_save_flag"], 0 when absent

  // The post-analysis lines of the key's page; a store read from a file that
  // predates them gives the model's own mediation and conditional lines,
  // which are what its page showed after its run.
  QStringList PostLines(int key) const;
  // Appends lines to the page of a model that is not the current one.
  void AddPostLines(int key, const QStringList& lines);

  bool operator==(const Control_DataBase&) const = default;

  QString control_version = Version;
  KeyMap<QString> control_name;  // key order is the model order
  KeyMap<QString> control_sub_name;
  int control_number = 0;
  KeyMap<int> control_analysis_flag;
  KeyMap<int> control_group_idx;
  KeyMap<int> control_run_state;
  KeyMap<QString> control_init_name;
  KeyMap<Value> control_post_ana_flag;
  KeyMap<QStringList> control_mdl_result;
  KeyMap<QStringList> control_mdl_result_add;
  KeyMap<ChainLink> control_pnc;
  DataMatrix control_raw_data;  // all data rows, every column
  std::vector<CellRef> control_raw_missing;
  QStringList control_mdl_all_result;
  KeyMap<Value> control_Basic_data;
  KeyMap<Value> control_Construct_data;
  KeyMap<Value> control_Additional_Construct_data;
  KeyMap<Value> control_Additional_Higher_Construct_data;
  KeyMap<Value> control_Indicator_data;
  KeyMap<Value> control_Path_data;
  KeyMap<Value> control_Estimation_data;
  KeyMap<Value> control_Higher_Construct_data;
  KeyMap<Value> control_Factor_data;
  KeyMap<Value> control_Interaction_data;
  KeyMap<Value> control_Ravod_data;
  KeyMap<Value> control_W_data;
  Value control_status_data = Value::list();
  KeyMap<Value> control_run_output0;
  KeyMap<Value> control_run_output1;
  KeyMap<Value> control_run_output2;
  KeyMap<Value> control_run_output0_size;
  KeyMap<Value> control_run_output1_size;
  KeyMap<Value> control_run_output2_size;
  // Per run model: the specification, names and options it was run with (RunSnapshot.h).
  KeyMap<Value> control_run_model;
  std::vector<double> control_run_output_var;
  KeyMap<Value> control_run_input_add1;
  KeyMap<Value> control_run_input_add2;
  QStringList control_result_model_comparison;
  Value control_result_model_comparison_row = Value::list();
  KeyMap<QStringList> control_result_id_effect;
  Value control_result_id_effect_row = Value::list();
  KeyMap<Value> control_result_id_effect_div;
  KeyMap<QStringList> control_result_md_effect;
  Value control_result_md_effect_row = Value::list();
  KeyMap<Value> control_result_md_effect_div;
  // Per model: the post-analysis lines its page shows, in the order they were made.
  KeyMap<QStringList> control_result_post_add;
  Value control_flag_add = Value::map({{"auto_save_flag", 1}});
  Value control_dict_add = Value::map();
  Value control_list_add = Value::map();
  Value control_result_add = Value::map();
  // Per chain head whose stored samples are kept as their draws: the draws;
  // its stored-sample places then hold empty arrays.
  KeyMap<SampleDraws> control_run_draws;
};
