#pragma once
// One analysis run of the current model: validation, engine inputs, shared
// bootstrap chain, side files, progress program, the engine call and the
// storage of its outputs.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct RunEnvironment {
  QString workFolder;       // writable files: timer/, err_in_c.txt
  QString engineFolder;     // the engine libraries
  QString progressProgram;  // started detached at each run with the run's folder; empty for none
  // The run's side files (progress, stop request, engine results); empty for
  // a folder of the run's own under timer/, removed after the run.
  QString sideFolder;
  std::function<void(const QString& text)> showCallFailure;  // window with the report-to line
  std::function<void()> showUnexpected;                      // "An unexpected error has occurred."
  std::function<void(const QString& text)> showMessage;      // a plain message window
  // The memory left to a store-mode run or a replay, which its peak is judged against; 0
  // for what this process has left of this machine's memory, less what is
  // kept for the rest of the machine.
  double storeMemoryBytes = 0;
  // The result report of a stored run (the Result tab's lines); none in the standard
  // environment, reportingRunEnvironment (app/AllWindows.h) gives the program's.
  // `sideFolder` holds the run's Timer.txt and the engine's aligned report.
  std::function<void(Model_DataBase&, Control_DataBase&, const QDateTime& start, const QString& sideFolder)> PRINTMDL;
  // Told right after the run's end mark is written, with its value (true for "1"),
  // while the store is as the run leaves it; none in the standard environment.
  std::function<void(bool called)> endMarked;

  // Code next to the program, writable files in the current directory.
  static RunEnvironment standard();
};

enum class RunOutcome { Refused, PreparationFailed, CallFailed, Stopped, Stored, OutOfMemory };

inline const QString CallFailureMessage = QStringLiteral("The internal function failed to run.");
// After Stop in the progress program: the engine has returned and nothing of the run was kept.
inline const QString RunStoppedMessage = QStringLiteral("The run was stopped; its results were dropped.");
// The same with the bootstrap samples the engine finished and the count asked
// for, as its last progress text `progressText` gives them; RunStoppedMessage
// when the text has none (a stop before the bootstrap).
QString runStoppedMessage(const QString& progressText);
// Either form: news of the user's stop, not an error.
bool isRunStoppedMessage(const QString& text);
// Memory ran out while the run was prepared or its results were kept: the
// project keeps what it held before the run.
inline const QString RunOutOfMemoryMessage = QStringLiteral(
    "There is not enough memory for this run; the model keeps the results it had before.\nLower the number of "
    "bootstrap samples, or close other programs and run the model again.");
// "The RAVOD engine (func/engine_integrated.so) is not installed.", for each type.
QString engineMissingMessage(int analysisType);

// `errors` collects the specification message of a refused model.
RunOutcome run_data(Model_DataBase& record, Control_DataBase& store, int analysisType, QStringList& errors,
                    const RunEnvironment& env);

// Written into the run's folder once, when the run is over whatever its outcome: "1" when
// the engine was called, "0" when it was not; the progress program closes when it finds it.
// A called run writes it after its outputs are converted and stored.
inline const QString RunEndedFile = QStringLiteral("RunEnded.txt");
// Written when the engine has returned and Main converts and stores its outputs (its
// process id and start time, tools/timer/ProcessIdentity.h): the progress program keeps
// the run shown as busy and takes no Stop until the end mark comes or that process is
// gone, its id gone or taken by another process.
inline const QString RunStoringFile = QStringLiteral("RunStoring.txt");

// The first line of Interrupt.txt read as a whole number 0: the user stopped the run.
bool runStopped(const QString& interruptFile);
