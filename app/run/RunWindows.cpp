#include "RunWindows.h"

#include "AppShell.h"
#include "DataMaker.h"
#include "EngineBuffers.h"
#include "MessageWindows.h"
#include "ProjectOps.h"
#include "RunData.h"
#include "RunModelCheck.h"
#include "StoredDraws.h"
#include "SharedChains.h"
#include "WindowHooks.h"

namespace {
// A run the user stopped is no fault: it is told as news, not as an error.
QString messagesTitle(const QStringList& messages) {
  if (messages.isEmpty()) return QStringLiteral("Error");
  for (const QString& m : messages)
    if (!isRunStoppedMessage(m)) return QStringLiteral("Error");
  return InformationTitle;
}

QString messagesText(const QStringList& messages) {
  QString text;
  for (const QString& m : messages) text += m + "\n";
  return text;
}

// A run's message is modal and in front of the main window: it cannot stay
// behind it, unread, while the model is corrected and run again.
void showInFront(AppShell& shell, QWidget* message) { showInFrontOf(shell.mainWidget(), message); }
}  // namespace

PrintError::PrintError(const QStringList& messages)
    : MessageWindow(messagesTitle(messages), messagesText(messages)) {}

int deleteModel(Model_DataBase& R, Control_DataBase& S, int position) {
  const int key = S.ReturnKey(position);
  // The last model of a project stays: a project always has a current model.
  if (key < 0 || S.control_number <= 1) return -1;
  const int current = R.control_state;
  if (current != position && S.ReturnKey(current) >= 0) S.AddMdlDB(R, S.ReturnKey(current));
  if (S.control_pnc.contains(key)) leaveChain(S, key);
  S.DelMDLDB(key);
  const int count = S.control_number;
  if (position == current) return std::min(position, count - 1);
  if (position < current) return current - 1;
  return current;
}

void DelMDL(AppShell& shell, Model_DataBase& R, Control_DataBase& S, int position) {
  const int next = deleteModel(R, S, position);
  if (next < 0) return;
  R.control_state = next;
  OpenModel(R, S, next);
  shell.initUI(R, S);
}

void installRunWindows(WindowHooks& h, std::function<RunEnvironment()> environment) {
  h.DataMaker = [](AppShell&, Model_DataBase& R, Control_DataBase&) { DataMaker(R); };
  h.run_data = [environment](AppShell& shell, Model_DataBase& R, Control_DataBase& S, int type, int runAll,
                             QStringList& errors) {
    RunEnvironment env = environment();
    env.showCallFailure = [&shell](const QString& text) { showInFront(shell, new Warning_Free(text, 1)); };
    env.showUnexpected = [&shell] { showInFront(shell, new Warning1); };
    env.showMessage = [&shell](const QString& text) {
      if (isRunStoppedMessage(text)) showInFront(shell, new MessageWindow(InformationTitle, text));
      else showInFront(shell, new Warning_Free(text, 0));
    };
    // Run All shows what its runs have to say in one window at its end: a
    // missing engine is named once, however many models need it.
    if (runAll == 1)
      env.showMessage = [&errors](const QString& text) {
        if (!errors.contains(text)) errors << text;
      };
    run_data(R, S, type, errors, env);
  };
  h.runModelFits = &runModelFitsOutputs;
  h.keepSamplesAsDraws = &keepOpenedSamplesAsDraws;
  h.PrintError = [](AppShell& shell, const QStringList& errors) { showInFront(shell, new PrintError(errors)); };
  h.DeleteModel = [](AppShell& shell, Model_DataBase& R, Control_DataBase& S, int position) {
    DelMDL(shell, R, S, position);
  };
}
