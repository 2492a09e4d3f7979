#pragma once
// The current model record: the model being edited, its view of the project's
// data and the state of the main screen. A value type: a copy is a deep copy.
//
// Specification lists whose slots mix kinds (Basic_data, Construct_data,
// Indicator_data, Path_data, Estimation_data, ...) are Values indexed by slot,
// e.g. Basic_data[6].toInt() is the number of data rows.

#include "Value.h"
#include "data_matrix.h"

#include <QString>
#include <QStringList>

#include <vector>

class Control_DataBase;

// Basic_data slots that other code reads by number (3 and 15 are kept, unused).
namespace BasicSlot {
enum : int {
  DataFile = 0, Components = 1, Columns = 2, Unused3 = 3, Paths = 4, Rows = 6, GroupColumn = 7, RunDone = 8,
  ProjectFile = 9, HigherComponents = 10, TypeSwitched = 11, Factors = 12, Interactions = 13,
  HeaderFlag = 14, Unused15 = 15, Labels = 16
};
}
// Estimation_data slots.
namespace EstimationSlot {
enum : int {
  itmax = 0, nbt = 1, ceps = 2, moption = 3, missing_value = 4, ini_flag = 5, ModelName = 6,
  ModelComparison = 7
};
}

// run_input slots: the engine's matrices as DataMaker builds them. Z and G
// stay empty lists: the run reads the data from the table, where they are.
namespace RunInputSlot {
enum : int { Z = 0, G = 1, W = 2, C = 3, B = 4, Loadtype = 5, Vartype = 6, Count = 7 };
}
// run_input_add0 slots (a 2nd-order model) and run_input_add1 slots (an
// interaction model): their own matrices and their extended path pattern.
namespace HigherInputSlot {
enum : int { W2 = 0, L2 = 1, B = 2 };
}
namespace InteractionInputSlot {
enum : int { IA = 0, B = 1 };
}
// The penalty options: run_input_add2 of a regularized model (the weight,
// loading and path grids, K, the penalty type) and run_input_add1_reg of an
// interaction model (the path grid, K, the penalty type).
namespace PenaltySlot {
enum : int { WeightGrid = 0, LoadingGrid = 1, PathGrid = 2, Folds = 3, Type = 4 };
}
namespace PathPenaltySlot {
enum : int { PathGrid = 0, Folds = 1, Type = 2 };
}

class Model_DataBase {
 public:
  Model_DataBase();

  // 0 resets every field to its default; 1 prepares a new empty model of the same project.
  void INITMDL(int flag);
  // Copies the stored model of the key into this record; 0 when the store lacks a field for it.
  int CallCDB(const Control_DataBase& store, int key);
  // 0: the start enables; otherwise every command enabled.
  void InitSYS(int flag);
  // All column names, in file order (the keys of Indicator_data).
  QStringList RealInd() const;

  static Value defaultBasicData();
  static Value defaultEstimationData();
  static Value defaultRunInput();
  static Value defaultRunInputAdd1Reg();
  static Value defaultRunInputAdd2();

  bool operator==(const Model_DataBase&) const = default;

  // Data as the model sees it and as the file holds it: the column names
  // without and with the grouping column, and the data rows of the model
  // (the table's block, shared with the store).
  QStringList model_file_upper_data;
  QStringList model_file_upper_data_all;
  DataMatrix model_file_lower_data_all;
  // The data as the model sees it: every column but the grouping one.
  DataColumns modelData() const { return DataColumns::allBut(model_file_lower_data_all, group_var_idx); }

  int control_state = 0;      // position of the current model
  int control_pos = 0;        // page of the model-number column
  int control_all_state = 0;  // 1 while the Result tab shows the whole project
  QStringList control_mdl_all_result;
  int control_file_flag = 0;
  int model_flag = 0;    // 1 once a project is loaded
  int model_state = -1;  // last command code, also the editor's mode
  QString model_name;    // project name
  QString model_sub_name;
  QString model_name_dir;  // full path of the project file
  int model_run_able = 0;
  int model_timer_able = 0;
  Value model_post_ana_flag = Value::list();
  QStringList model_result;
  QStringList model_result_add;
  QStringList model_result_post_add;
  int model_result_flag = 0;
  std::vector<double> model_run_output_var;  // group codes ascending, or the single entry 1
  int model_run_state = 0;
  int model_analysis_flag = 0;  // AnalysisType
  int group_var_idx = -1;
  QString model_result_dir;
  QString model_init_name;
  int menu_state = 1;  // 0 Data, 1 Model, 2 Result
  QString control_err_path;  // the project's activity log
  QString recent_file_dir;
  QString tree_first = QStringLiteral("construct specification");
  QString tree_second = QStringLiteral("construct specification");
  std::vector<int> menu_btn{1, 1, 0, 0, 0, 0, 0, 0};
  std::vector<std::vector<int>> div_menu_btn{std::vector<int>(3, 0), std::vector<int>(11, 0),
                                             std::vector<int>(6, 0)};
  std::vector<int> menu_tab{0, 1, 0};
  int menu_moved = 0;
  int fix_menu = 0;
  std::vector<double> pos{313.0, 220.5};
  int zoom = 0;
  int sheet_zoom = 1;
  std::vector<double> mpos{90, 60};
  double mlen = 60;
  int text_view_font_size = 9;

  Value Basic_data = defaultBasicData();
  Value Construct_data = Value::list();
  Value Indicator_data = Value::map();  // column name -> list of assignments
  Value Path_data = Value::list();
  Value Estimation_data = defaultEstimationData();
  Value Higher_Construct_data = Value::list();
  Value Factor_data = Value::list();
  Value Interaction_data = Value::list();
  Value Additional_Construct_data = Value::list();
  Value Additional_Higher_Construct_data = Value::list();
  Value Ravod_data = Value::list();
  Value W_data = Value::list();
  Value run_input = defaultRunInput();
  Value run_input_add0 = Value::list({Value::list(), Value::list(), Value::list()});
  Value run_input_add1 = Value::list({Value::list(), Value::list()});
  Value run_input_add1_reg = defaultRunInputAdd1Reg();
  Value run_input_add2 = defaultRunInputAdd2();
  Value run_input_add3 = Value::list();
  Value run_input_add4 = Value::list({Value::list(), Value::list()});
  Value run_input_add5 = Value::list({Value::list(), Value::list()});
  QStringList result_model_comparison;
  QStringList result_id_effect;
  QStringList result_md_effect;
  Value model_flag_add = Value::map();
  Value model_dict_add = Value::map();
  Value model_list_add = Value::map();
};

// The entry of Additional_Construct_data that holds a component's or a common factor's
// sign-fixing indicator, or -1. Components come first, then factors, each in its own
// list's order: the order of the constructs in the engine's W and of loc_scale.
int signFixEntry(const Model_DataBase& R, bool factor, int index);

// The folder of the project file, where every Save window of the program starts.
QString projectFolder(const Model_DataBase& R);
