#include "DefaultWindows.h"

#include "Control_DataBase.h"
#include "MessageWindows.h"
#include "Model_DataBase.h"
#include "WindowHooks.h"

#include <QTextEdit>

namespace {
// The lambda keeps the pointer, not the text, so name must outlive the table; the string literals
// passed here do.
void orNotAvailable(WindowHooks::Window& w, const char* name) {
  if (!w) w = [name](AppShell&, Model_DataBase&, Control_DataBase&) { showNotAvailable(name); };
}
}  // namespace

void installDefaultWindows(WindowHooks& h) {
  // The list holds addresses of h's own members, so the loop fills the caller's table and not
  // copies.
  const std::pair<WindowHooks::Window*, const char*> windows[] = {
      {&h.New_Model, "New Model"},
      {&h.FileSheet, "Data Sheet"},
      {&h.MissingValueCheckOption, "Check Missing Value"},
      {&h.Select_Group, "Select grouping variable"},
      {&h.Preference, "Estimation Options"},
      {&h.Model_reg, "Regularization"},
      {&h.Model_reg_B, "Regularization"},
      {&h.Model_comparison, "Model Comparison"},
      {&h.View_Model_Comparison, "View Model Comparison Result"},
      {&h.ID_Effect_new, "Mediation Analysis"},
      {&h.MD_Effect_new, "Conditional Process Analysis"},
      {&h.Descriptive_statistics, "Descriptive Statistics"},
      {&h.PrintData, "Result CSV file"},
      {&h.ViewResult, "Export Result"},
      {&h.Sel_Output, "View Individual Scores"},
  };
  for (const auto& [window, name] : windows) orNotAvailable(*window, name);

  // This one stays silent, so a test that reaches it meets no message window.
  if (!h.DataMaker) h.DataMaker = [](AppShell&, Model_DataBase&, Control_DataBase&) {};
  if (!h.run_data)
    h.run_data = [](AppShell&, Model_DataBase&, Control_DataBase&, int, int, QStringList&) {
      showNotAvailable("Run");
    };
  // The caller's errors are shown themselves, one per line, so a test can still read them.
  if (!h.PrintError)
    h.PrintError = [](AppShell&, const QStringList& errors) { showWarningFree(errors.join("\n"), 0); };
  if (!h.DeleteModel)
    h.DeleteModel = [](AppShell&, Model_DataBase&, Control_DataBase&, int) { showNotAvailable("Delete Model"); };
  if (!h.ShowData)
    h.ShowData = [](QTextEdit& view, Model_DataBase&, Control_DataBase&) { view.clear(); };
  if (!h.AdjustFontSize)
    h.AdjustFontSize = [](AppShell&, Model_DataBase&, Control_DataBase&, int) { showNotAvailable("Font Size"); };
}
