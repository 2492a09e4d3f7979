#pragma once
// The run on the main screen: installs DataMaker, run_data, the collected
// "Error" window and model deletion into the window table.

#include "Control_DataBase.h"
#include "MessageWindows.h"
#include "Model_DataBase.h"
#include "RunData.h"

#include <functional>

#include <QStringList>
#include <QWidget>

struct WindowHooks;
class AppShell;

// `environment` gives the folders of each run (tests point it elsewhere); the
// message callbacks are filled in here.
void installRunWindows(WindowHooks& hooks,
                       std::function<RunEnvironment()> environment = &RunEnvironment::standard);

// The window with every collected message of a run: "Error", or "Information"
// when the only news is that the user stopped it.
class PrintError : public MessageWindow {
  Q_OBJECT
 public:
  explicit PrintError(const QStringList& messages);
};

// DelMDL: deletes the model at the position, handing a chain head's samples to its child.
void DelMDL(AppShell& shell, Model_DataBase& record, Control_DataBase& store, int position);
// The store side of DelMDL: the new current position after deleting the one
// at `position`, or -1 when nothing was deleted (no such model, or the last one).
int deleteModel(Model_DataBase& record, Control_DataBase& store, int position);
