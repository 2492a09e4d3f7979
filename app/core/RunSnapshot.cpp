/*
 * Packs a model's specification from its record into one map, keeps that map in the store under
 * the model's key, and later lays it over a copy of a record. The Fields table drives both
 * directions, so a field listed there is written by runModelOf and read by putRunModel.
 * keepRunModel and deriveRunModels fill control_run_model; asRun, runSpecification and
 * changedSinceRun read it. Where no map is kept, these readers fall back on the current record or
 * report no change.
 */
#include "RunSnapshot.h"

#include "ProjectOps.h"

namespace {

// The fields of a run model, each read from and written to the record.
struct Field {
  const char* name;
  Value Model_DataBase::*member;
};
// The names are the map's keys, and decisive picks its special cases by them, so a renamed entry
// would no longer match maps already kept.
const Field Fields[] = {
    {"Basic_data", &Model_DataBase::Basic_data},
    {"Construct_data", &Model_DataBase::Construct_data},
    {"Additional_Construct_data", &Model_DataBase::Additional_Construct_data},
    {"Additional_Higher_Construct_data", &Model_DataBase::Additional_Higher_Construct_data},
    {"Indicator_data", &Model_DataBase::Indicator_data},
    {"Path_data", &Model_DataBase::Path_data},
    {"Estimation_data", &Model_DataBase::Estimation_data},
    {"Higher_Construct_data", &Model_DataBase::Higher_Construct_data},
    {"Factor_data", &Model_DataBase::Factor_data},
    {"Interaction_data", &Model_DataBase::Interaction_data},
    {"Ravod_data", &Model_DataBase::Ravod_data},
    {"W_data", &Model_DataBase::W_data},
    {"run_input_add1_reg", &Model_DataBase::run_input_add1_reg},
    {"run_input_add2", &Model_DataBase::run_input_add2},
};

// Item records hold their place on the drawing in slots 1 and 2.
Value withoutPlaces(Value items) {
  if (!items.isList()) return items;
  // Records of two slots or fewer stay whole, as slot 2 would lie outside them; [a, 120, 80, b]
  // becomes [a, null, null, b].
  for (Value& item : items.asList())
    if (item.isList() && item.size() > 2) item[1] = item[2] = Value();
  return items;
}

// What decides a run: every field but the places of the items and the
// bookkeeping slots of Basic_data (counts that follow the lists, the run mark,
// the file names).
Value decisive(const Value& runModel) {
  Value out = Value::map();
  if (!runModel.isMap()) return out;
  for (const auto& [key, value] : runModel.asMap()) {
    const QString name = key.toText();
    if (name == QLatin1String("Basic_data")) {
      Value kept = Value::list();
      for (int slot : {int(BasicSlot::Rows), int(BasicSlot::GroupColumn), int(BasicSlot::Labels)})
        kept.append(slotOf(value, slot));
      out.insert(key, kept);
    } else if (name == QLatin1String("Construct_data") || name == QLatin1String("Higher_Construct_data") ||
               name == QLatin1String("Factor_data") || name == QLatin1String("Interaction_data")) {
      out.insert(key, withoutPlaces(value));
    } else if (name != QLatin1String("W_data") && name != QLatin1String("group_codes")) {
      // W_data follows the drawing only when the Model tab is drawn; the
      // group codes follow the group column.
      out.insert(key, value);
    }
  }
  return out;
}

}  // namespace

Value runModelOf(const Model_DataBase& R) {
  Value m = Value::map();
  m.insert(Value("type"), R.model_analysis_flag);
  m.insert(Value("group_column"), R.group_var_idx);
  m.insert(Value("group_codes"), Value::numbers(R.model_run_output_var));
  m.insert(Value("init_name"), R.model_init_name);
  for (const Field& f : Fields) m.insert(Value(f.name), R.*f.member);
  return m;
}

void keepRunModel(Control_DataBase& S, int key, const Model_DataBase& R) {
  S.control_run_model.insert(key, runModelOf(R));
}

void deriveRunModels(Control_DataBase& S) {
  for (int key : S.ReturnAllKey()) {
    // Only a run state of 1 counts, and a map already kept is not overwritten, so a second call
    // leaves those keys alone.
    if (S.control_run_state.value(key) != 1 || S.control_run_model.contains(key)) continue;
    Model_DataBase stored;
    if (stored.CallCDB(S, key) == 0) continue;
    rebuildDataView(stored, S);  // the group codes of its group column
    // runModelOf copies the group codes, so this must follow the rebuild above.
    keepRunModel(S, key, stored);
  }
}

namespace {

// Puts the kept run model `m` into the record.
void putRunModel(Model_DataBase& R, const Value& m) {
  if (!m.isMap()) return;
  // The record's own type is the fallback here, while the group column falls back to -1.
  R.model_analysis_flag = m.at(Value("type")).toInt(R.model_analysis_flag);
  R.group_var_idx = m.at(Value("group_column")).toInt(-1);
  R.model_run_output_var = m.at(Value("group_codes")).toNumbers();
  // The list of group codes is left with at least one entry, a lone 1.0.
  if (R.model_run_output_var.empty()) R.model_run_output_var = {1.0};
  R.model_init_name = m.at(Value("init_name")).toText();
  for (const Field& f : Fields) {
    const Value& v = m.at(Value(f.name));
    // A field held as null leaves the record's present value standing.
    if (!v.isNull()) R.*f.member = v;
  }
}

}  // namespace

Model_DataBase asRun(const Model_DataBase& current, const Control_DataBase& S, int key) {
  Model_DataBase R = current;
  putRunModel(R, S.control_run_model.value(key));
  return R;
}

Model_DataBase runSpecification(const Model_DataBase& current, const Control_DataBase& S) {
  // Starts from a fresh record and copies only the named members, so whatever else current holds
  // is left behind. The current values go in first because putRunModel skips null fields.
  Model_DataBase R;
  R.control_state = current.control_state;
  R.model_analysis_flag = current.model_analysis_flag;
  R.group_var_idx = current.group_var_idx;
  R.model_run_output_var = current.model_run_output_var;
  R.model_init_name = current.model_init_name;
  for (const Field& f : Fields) R.*f.member = current.*f.member;
  putRunModel(R, S.control_run_model.value(S.ReturnKey(current.control_state)));
  return R;
}

Model_DataBase asRun(const Model_DataBase& current, const Control_DataBase& S) {
  return asRun(current, S, S.ReturnKey(current.control_state));
}

bool changedSinceRun(const Model_DataBase& current, const Control_DataBase& S) {
  const Value& kept = S.control_run_model.value(S.ReturnKey(current.control_state));
  if (!kept.isMap()) return false;
  // Both sides go through decisive, so a construct moved from (120, 80) to (200, 80) compares
  // equal, while another group column differs.
  return decisive(runModelOf(current)) != decisive(kept);
}

QString changedSinceRunMessage() {
  return QStringLiteral("The model was changed after its run; run it again to analyse the new model.");
}
