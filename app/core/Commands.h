#pragma once
// The command codes of the dispatcher, the command buttons of the three tabs
// and the commands whose work is on the records alone.

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "MyStack.h"

#include <QString>

#include <vector>

namespace Cmd {
enum : int {
  New = 0, Open = 1, Save = 2, SaveAs = 3, DataSheet = 4, MoveIndividually = 5, AddComponent = 6,
  AddPath = 7, ZoomIn = 8, ZoomOut = 9, Run = 10, MoveAll = 11, Undo = 12, Reserved13 = 13,
  Reserved14 = 14, Preference = 15, Delete = 16, SheetZoomIn = 17, SheetZoomOut = 18,
  Reserved19 = 19, Hold = 20, RunAll = 21, AddHigherComponent = 22, AddFactor = 23,
  ModelComparison = 24, PrintData = 25, AddInteraction = 26, RegularizationReg = 27,
  RegularizationInteraction = 28, ViewFullResult = 29, ExportResult = 30, IndividualScores = 31,
  Mediation = 32, ConditionalProcess = 33, FontSizeUp = 34, FontSizeDown = 35,
  ViewModelComparison = 36, CheckMissingValues = 37, DescriptiveStatistics = 38
};
inline constexpr int Count = 39;
}  // namespace Cmd

namespace Tab {
enum : int { Data = 0, Model = 1, Result = 2 };
}

struct CommandButton {
  QString label;
  int code;
};

// The left column of a tab for an analysis type, in order.
std::vector<CommandButton> commandButtons(int tab, int analysisType);
// The position of "Hold" in the Model tab's list.
int holdPosition(int analysisType);
// The top buttons: name (icon name + "3") and code, in order.
std::vector<CommandButton> topButtons();

// Whether a command button of the shown tab is enabled (before the marks).
bool commandButtonEnabled(const Model_DataBase& record, const Control_DataBase& store, int position,
                          bool undoStackEmpty);
// The bootstrap count of the record's estimation options.
int bootstrapCount(const Model_DataBase& record);

// Diagram zoom (codes 8, 9) on zoom and mlen; data-table zoom (17, 18).
void zoomDiagram(Model_DataBase& record, bool zoomIn);
void zoomSheet(Model_DataBase& record, bool zoomIn);
// Hold (20): the editor held or released.
void toggleHold(Model_DataBase& record);
// Undo (12): the newest snapshot replaces the record; false with an empty stack.
bool undo(Model_DataBase& record, MyStack& stack);

// The record part of the analysis-type switch; group mode 0 also releases the
// grouping variable. The caller opens the group selection for mode 1.
void ChangeAnalysisState(Model_DataBase& record, Control_DataBase& store, int type, int groupMode);
// The question before the switch to (type, group mode) drops the current
// model's results; empty for a model without results and for the choice of
// its own single-group type, which keeps them.
QString typeChangeQuestion(const Model_DataBase& record, int type, int groupMode);
// The current model as if it had never been run: no results, no report and
// no post-analysis tables. Its runs' outputs stay in the store for the
// models that share its bootstrap samples.
void dropResults(Model_DataBase& record, Control_DataBase& store);
// The question before Run All: the models whose post-analysis tables their
// runs will drop; empty when no model has any.
QString runAllQuestion(const Model_DataBase& record, const Control_DataBase& store);
void Basic0(Model_DataBase& record, int groupMode);

// Switching the current model (the model-number column): stores the record
// under the key at `before` and makes the model at `after` current, on the same tab.
bool ClickRightRun(Model_DataBase& record, Control_DataBase& store, int before, int after);
// Paging of the model-number column: 0 previous, 1 next.
void ChangeState(Model_DataBase& record, const Control_DataBase& store, int direction);

// Adding (flag 0) or copying (flag 1, from `position`) a model. Returns the
// text of the Error window when the project is full, else an empty text.
QString NewCopyMDL(Model_DataBase& record, Control_DataBase& store, int flag, int position);

// The first free screenshot file "<folder>/img<k>.png", k from 1.
QString nextCaptureFile(const QString& folder);

// Texts of the status bar for a loaded project.
QStringList statusTexts(const Model_DataBase& record);
