/*
 * Lists the command buttons of each tab, decides which are enabled, and carries out commands that
 * work on the current model's record (R) and the project store (S). The record is the working copy
 * of one model, while the store holds the models by key and receives the record through AddMdlDB.
 * Switching or adding a model therefore stores the record first and only then resets or replaces
 * it. A button is known by its position in its tab's list, which is also its index into
 * R.div_menu_btn, so a change of list order shifts the meaning of those flags. The functions
 * ending in Question only build a text and change nothing.
 */
#include "Commands.h"

#include "AnalysisType.h"
#include "AppConstants.h"
#include "ModelNames.h"
#include "PathType.h"
#include "ProjectOps.h"

#include <QFileInfo>

#include <algorithm>

std::vector<CommandButton> commandButtons(int tab, int type) {
  if (tab == Tab::Data)
    return {{"Zoom In", Cmd::SheetZoomIn}, {"Zoom Out", Cmd::SheetZoomOut},
            {"Check Missing Values", Cmd::CheckMissingValues}};
  // commandButtonEnabled refers to the first three entries by position (below 3), so they must
  // stay in front.
  if (tab == Tab::Result)
    return {{"Export Result", Cmd::ExportResult},       {"View Full Result", Cmd::ViewFullResult},
            {"View Individual Scores", Cmd::IndividualScores}, {"Font Size Up", Cmd::FontSizeUp},
            {"Font Size Down", Cmd::FontSizeDown},      {"View Model Comparison Result", Cmd::ViewModelComparison}};

  // Any tab other than Data and Result gets the Model list. Its length depends on the type: nine
  // buttons for Basic, eleven for Interaction, which adds its term button and Regularization.
  std::vector<CommandButton> b{{"Add Component", Cmd::AddComponent}};
  if (type == AnalysisType::SecondOrder) b.push_back({"Add 2nd Order Component", Cmd::AddHigherComponent});
  if (type == AnalysisType::Interaction) b.push_back({"Add Interaction Term", Cmd::AddInteraction});
  if (type == AnalysisType::Ravod) b.push_back({"Add Factor", Cmd::AddFactor});
  for (const CommandButton& c : std::vector<CommandButton>{{"Add Path", Cmd::AddPath},
                                                           {"Move Individually", Cmd::MoveIndividually},
                                                           {"Delete", Cmd::Delete},
                                                           {"Undo", Cmd::Undo},
                                                           {"Move All", Cmd::MoveAll},
                                                           {"Zoom In", Cmd::ZoomIn},
                                                           {"Zoom Out", Cmd::ZoomOut}})
    b.push_back(c);
  if (type == AnalysisType::Interaction) b.push_back({"Regularization", Cmd::RegularizationInteraction});
  if (type == AnalysisType::Regularized) b.push_back({"Regularization", Cmd::RegularizationReg});
  b.push_back({"Hold", Cmd::Hold});
  return b;
}

// Relies on commandButtons putting Hold last: the nine buttons of a Basic model give position 8,
// the eleven of an Interaction model give 10.
int holdPosition(int type) {
  const auto b = commandButtons(Tab::Model, type);
  return int(b.size()) - 1;
}

std::vector<CommandButton> topButtons() {
  return {{"New", Cmd::New}, {"Open", Cmd::Open},       {"Save", Cmd::Save},
          {"Run", Cmd::Run}, {"Run All", Cmd::RunAll}, {"Preference", Cmd::Preference}};
}

// An options list too short to reach the nbt slot counts as no bootstrap, so callers need not
// check the list themselves.
int bootstrapCount(const Model_DataBase& R) {
  if (!R.Estimation_data.isList() || R.Estimation_data.size() <= std::size_t(EstimationSlot::nbt)) return 0;
  return R.Estimation_data[EstimationSlot::nbt].toInt();
}

bool commandButtonEnabled(const Model_DataBase& R, const Control_DataBase& S, int position, bool undoEmpty) {
  const int tab = R.menu_state;
  // With model_flag at 1 the Result tab ignores the stored flags: its buttons need a bootstrap
  // count other than 0 and a run state other than 0 under the current key. When control_all_state
  // is 1 the first three are disabled as well.
  if (tab == Tab::Result && R.model_flag == 1) {
    const int key = currentKey(R, S);
    if (bootstrapCount(R) == 0 || S.control_run_state.value(key, 0) == 0) return false;
    if (R.control_all_state == 1 && position < 3) return false;
    return true;
  }
  // A tab or position outside the stored flags leaves the button disabled. The sign is tested
  // before the casts, since a negative int would become a huge size_t.
  bool on = false;
  if (tab >= 0 && std::size_t(tab) < R.div_menu_btn.size() && position >= 0 &&
      std::size_t(position) < R.div_menu_btn[std::size_t(tab)].size())
    on = R.div_menu_btn[std::size_t(tab)][std::size_t(position)] == 1;
  if (tab == Tab::Model) {
    const auto buttons = commandButtons(tab, R.model_analysis_flag);
    // Undo follows the stack alone and overrides its stored flag. It is found by code, not
    // position, because the buttons before it vary with the analysis type.
    if (std::size_t(position) < buttons.size() && buttons[std::size_t(position)].code == Cmd::Undo) on = !undoEmpty;
  }
  return on;
}

// Zoom runs from 0 (closest) to 3 (farthest), and each factor inwards is the inverse of the one
// outwards, so mlen returns to its start: 100 goes 150, 200, 300 and back 200, 150, 100. At either
// end nothing changes. Reaching level 3 also sets mpos, which zooming in leaves as it is.
void zoomDiagram(Model_DataBase& R, bool zoomIn) {
  if (zoomIn) {
    if (R.zoom == 3) { R.zoom = 2; R.mlen *= 2.0 / 3.0; }
    else if (R.zoom == 2) { R.zoom = 1; R.mlen *= 0.75; }
    else if (R.zoom == 1) { R.zoom = 0; R.mlen *= 2.0 / 3.0; }
  } else {
    if (R.zoom == 0) { R.zoom = 1; R.mlen *= 1.5; }
    else if (R.zoom == 1) { R.zoom = 2; R.mlen *= 4.0 / 3.0; }
    else if (R.zoom == 2) { R.zoom = 3; R.mlen *= 1.5; R.mpos = {90, 60}; }
  }
}

// The sheet level stays within 1 to 3, and zooming in lowers it.
void zoomSheet(Model_DataBase& R, bool zoomIn) {
  if (zoomIn && R.sheet_zoom > 1) --R.sheet_zoom;
  if (!zoomIn && R.sheet_zoom < 3) ++R.sheet_zoom;
}

// Holding clears every Model flag but that of Hold itself, which must stay enabled for the hold to
// be released; releasing sets them all to 1. R.div_menu_btn must already have its Model row, as it
// is indexed unchecked.
void toggleHold(Model_DataBase& R) {
  R.fix_menu = R.fix_menu == 1 ? 0 : 1;
  std::vector<int>& flags = R.div_menu_btn[Tab::Model];
  if (R.fix_menu == 1) {
    std::fill(flags.begin(), flags.end(), 0);
    const int hold = holdPosition(R.model_analysis_flag);
    if (hold >= 0 && std::size_t(hold) < flags.size()) flags[std::size_t(hold)] = 1;
  } else {
    std::fill(flags.begin(), flags.end(), 1);
  }
}

// The snapshot replaces the whole record, not just the diagram, and leaves the stack.
bool undo(Model_DataBase& R, MyStack& stack) {
  if (stack.isEmpty()) return false;
  R = stack.pop();
  return true;
}

void Basic0(Model_DataBase& R, int groupMode) {
  if (groupMode != 0) return;  // the group selection window does the rest
  R.group_var_idx = -1;
  R.model_run_output_var = {1};
  R.model_file_upper_data = R.model_file_upper_data_all;
}

void ChangeAnalysisState(Model_DataBase& R, Control_DataBase& S, int type, int groupMode) {
  R.model_analysis_flag = type;
  // Only the type is written to the store here; the other changes stay in the record until the
  // next AddMdlDB.
  const int key = currentKey(R, S);
  if (key >= 0) S.control_analysis_flag[key] = type;
  Basic0(R, groupMode);

  // The 2nd-order sign-fixing entries go with their components: one left
  // behind stands before those of components drawn later, one per component.
  R.Higher_Construct_data = Value::list();
  R.Additional_Higher_Construct_data = Value::list();
  R.Interaction_data = Value::list();
  // Keeps only the paths that join components and factors to each other. Field 3 of an entry is
  // its kind, and an entry too short to have one is read as -1.
  if (R.Path_data.isList()) {
    Value::List kept;
    for (const Value& p : R.Path_data.asList()) {
      const int kind = p.isList() && p.size() > 3 ? p[3].toInt(-1) : -1;
      if (kind == PathType::ComponentToComponent || kind == PathType::FactorToFactor ||
          kind == PathType::ComponentToFactor || kind == PathType::FactorToComponent)
        kept.push_back(p);
    }
    R.Path_data = Value(std::move(kept));
  }
  if (R.Construct_data.isList())
    for (Value& c : R.Construct_data.asList())
      if (c.isList() && c.size() > 7) c[7] = -1;
  if (type == AnalysisType::Basic && R.Indicator_data.isMap())
    for (auto& column : R.Indicator_data.asMap())
      if (column.second.isList())
        for (Value& a : column.second.asList())
          if (a.isList() && a.size() > 2) a[2] = 0;
  // The path count is taken after the filter above, so it matches the list that remains; the
  // higher-component and interaction counts are 0 because their lists were just emptied.
  R.Basic_data[BasicSlot::Paths] = int(R.Path_data.size());
  R.Basic_data[BasicSlot::HigherComponents] = 0;
  R.Basic_data[BasicSlot::TypeSwitched] = 0;
  R.Basic_data[BasicSlot::Interactions] = 0;
}

QString typeChangeQuestion(const Model_DataBase& R, int type, int groupMode) {
  // The range test also protects the AnalysisMenuLabel lookup below.
  if (R.model_run_state != 1 || type < AnalysisType::Basic || type > AnalysisType::Ravod) return {};
  // Choosing the same type still asks when a grouping variable is set, since single group would
  // then release it.
  if (type == R.model_analysis_flag && groupMode == 0 && R.group_var_idx == -1) return {};
  // Component interaction and multilevel have no group choice of their own.
  const bool noGroupChoice = type == AnalysisType::Interaction || type == AnalysisType::Multilevel;
  const QString groups = noGroupChoice ? QString() : groupMode == 0 ? ", single group" : ", multiple groups";
  return QString("Model %1 has results. Changing its analysis type to \"%2\"%3 drops them, and its post-analysis "
                 "tables with them; run the model again to have them anew.\n\nChange the analysis type?")
      .arg(R.control_state + 1)
      .arg(AnalysisMenuLabel[type], groups);
}

void dropResults(Model_DataBase& R, Control_DataBase& S) {
  R.model_run_state = 0;
  R.Basic_data[BasicSlot::RunDone] = 0;
  if (R.menu_tab.size() > 2) R.menu_tab[2] = 0;
  if (R.menu_state == Tab::Result) R.menu_state = Tab::Model;
  R.control_all_state = 0;
  R.model_result_flag = 0;
  R.model_result.clear();
  R.model_result_add.clear();
  R.result_id_effect.clear();
  R.result_md_effect.clear();
  R.model_result_post_add.clear();
  const int key = currentKey(R, S);
  if (key < 0) return;
  // The record must be cleared before this call, which copies it over the stored model. With no
  // current key, only the record is cleared.
  S.AddMdlDB(R, key);
  S.control_result_id_effect_div.insert(key, Value::list());
  S.control_result_md_effect_div.insert(key, Value::list());
}

QString runAllQuestion(const Model_DataBase& R, const Control_DataBase& S) {
  QStringList dropped;
  for (int p = 0; p < S.control_number; ++p) {
    const int key = S.ReturnKey(p);
    const bool current = p == R.control_state;
    // The current model is read from the record, because its stored copy may be older until the
    // next AddMdlDB.
    const QStringList post = current ? R.model_result_post_add : S.PostLines(key);
    if (post.isEmpty()) continue;
    QStringList kinds;
    if (!(current ? R.result_id_effect : S.control_result_id_effect.value(key)).isEmpty()) kinds << "mediation analysis";
    if (!(current ? R.result_md_effect : S.control_result_md_effect.value(key)).isEmpty())
      kinds << "conditional process analysis";
    // Lines of neither kind are a comparison's: it shows on the page of every model it compares.
    if (kinds.isEmpty()) kinds << "model comparison";
    // simplified() turns line breaks in a name into spaces, so each model keeps to one line of the
    // question.
    const QString name = modelOwnName(R, S, p).simplified();
    dropped << QString("Model %1%2: %3").arg(p + 1).arg(name.isEmpty() ? QString() : " (" + name + ")").arg(kinds.join(", "));
  }
  if (dropped.isEmpty()) return {};
  return "Run All runs every model again, and every model it runs loses its post-analysis tables:\n" +
         dropped.join("\n") + "\n\nRun every model?";
}

// Stores the outgoing model before InitSYS touches the record. The new model is opened in a copy
// that replaces R only on success, so a failed open never leaves R half loaded, though InitSYS and
// the cleared control_all_state have already taken effect.
bool ClickRightRun(Model_DataBase& R, Control_DataBase& S, int before, int after) {
  const int key = S.ReturnKey(before);
  if (key >= 0) S.AddMdlDB(R, key);
  R.InitSYS(1);
  R.control_all_state = 0;
  const int tab = R.menu_state;
  Model_DataBase next = R;
  next.control_state = after;
  if (OpenModel(next, S, after) == 0) return false;
  next.menu_state = tab;
  R = std::move(next);
  return true;
}

void ChangeState(Model_DataBase& R, const Control_DataBase& S, int direction) {
  if (direction == 0 && R.control_pos > 0) --R.control_pos;
  if (direction == 1 && S.control_number / max_menu > R.control_pos) ++R.control_pos;
}

QString NewCopyMDL(Model_DataBase& R, Control_DataBase& S, int flag, int position) {
  if (S.control_number > max_menu - 1) return QStringLiteral("Too many models.");
  const int key = S.ReturnKey(R.control_state);
  // Storing first keeps the current model's edits, and lets a copy of the current model include
  // them, since the copy is read from the store.
  if (key >= 0) S.AddMdlDB(R, key);
  if (flag == 0) {
    R.INITMDL(1);
    R.model_analysis_flag = AnalysisType::Basic;
    R.model_run_output_var = {1};
  } else {
    const int source = S.ReturnKey(position);
    // A source that cannot be loaded also returns the empty text, with no model added.
    if (source < 0 || R.CallCDB(S, source) == 0) return QString();
    rebuildDataView(R, S);  // the copy sees the data as its source does
    // The source's post-analysis lines belong to the source's run, not to the copy.
    R.result_id_effect.clear();
    R.result_md_effect.clear();
    R.model_result_post_add.clear();
  }
  R.model_run_state = 0;
  const int next = S.NextKey();
  // The new model starts with neither parent nor child, so a copy does not join its source's
  // chain.
  S.control_pnc[next] = {-1, -1};
  S.AddMdlDB(R, next);
  R.menu_state = Tab::Model;
  // Needs the AddMdlDB above, which puts the new key last and updates control_number: with three
  // models before, the count is 4 and the new position 3.
  R.control_state = S.control_number - 1;
  return QString();
}

// Fills gaps: with img1 and img3 present it gives img2. It only names the file, so a second call
// before anything is saved returns the same name.
QString nextCaptureFile(const QString& folder) {
  for (int k = 1;; ++k) {
    const QString name = folder + "/img" + QString::number(k) + ".png";
    if (!QFileInfo::exists(name)) return name;
  }
}

QStringList statusTexts(const Model_DataBase& R) {
  // Clamping keeps the label lookup in range; a type outside the known ones shows the nearest
  // label.
  const int type = std::clamp(R.model_analysis_flag, int(AnalysisType::Basic), int(AnalysisType::Ravod));
  return {"Project Name : " + R.model_name, "Analysis Type : " + AnalysisStatusLabel[type],
          QString("Group Type : ") + (R.group_var_idx == -1 ? "Single group" : "Multiple groups")};
}
