#pragma once
// Steps a walk through the main window takes more than once, each checked
// as the user would see it go wrong: by a message on the screen.

#include "Commands.h"
#include "Core.h"
#include "ExportFiles.h"
#include "Main.h"
#include "MainGestures.h"
#include "MediationWindow.h"
#include "ProjectFile.h"
#include "RegularizationDialogs.h"
#include "WalkEnvironment.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace gestures {

// "Run" of the current model, the model `model` (0-based): no message, and it has results.
inline void runModel(Main& w, int model) {
  command(w, Cmd::Run);
  QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
  QCOMPARE(w.store().control_run_state.value(w.store().ReturnKey(model)), 1);
}

// "Mediation Analysis" along the named components, run; the window that
// did not open says why.
inline void mediate(Main& w, const QStringList& path) {
  command(w, Cmd::Mediation);
  auto* m = openWindow<ID_Effect_new>();
  QVERIFY2(m, qPrintable(messagesShown()));
  STEP(choosePath(*m, 0, path));
  m->run();
  settle();
}

// "Export Result" of the current model into the folder: the text of its
// latest file of the choice, empty when the folder cannot be made.
inline QString exportedFile(Main& w, const QString& folder, int choice) {
  if (!QDir().mkpath(folder)) return {};
  exportResult(w, folder);
  const QString project = exportProjectName(w.store());
  const int version = nextExportVersion(folder, project, w.record().control_state + 1) - 1;
  return fileText(exportFileName(folder, project, w.record().control_state + 1, choice, version));
}

// The format number in the header of the project file at `path`, 0 without one.
inline quint32 formatOnDisk(const QString& path) {
  QFile f(path);
  const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(ProjectFile::HeaderSize) : QByteArray();
  ProjectFile::Header h;
  return head.size() == ProjectFile::HeaderSize && ProjectFile::readHeader(head.constData(), h) ? h.format : 0;
}

// A ridge penalty on weights and paths, chosen by a three-fold cross-validation over small grids.
inline void chooseRidgePenalties(Main& w) {
  command(w, Cmd::RegularizationReg);
  auto* reg = openWindow<Model_reg>();
  QVERIFY(reg);
  reg->ridgeBox->click();
  const char* grid[9] = {"0", "0.5", "1", "0", "0", "0", "0", "0.1", "0.1"};
  for (int i = 0; i < 9; ++i) reg->gridFields[std::size_t(i)]->setText(grid[i]);
  reg->kField->setText("3");
  QVERIFY(reg->okButton->isEnabled());
  reg->okButton->click();
  settle();
}

// "Save", the program ended and started anew, the project opened, with no
// message on the way. `saved`, when given, receives the store as it was saved.
inline void saveCloseAndReopen(std::unique_ptr<Main>& w, Control_DataBase* saved = nullptr) {
  command(*w, Cmd::Save);
  QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
  const QString path = w->record().model_name_dir;
  if (saved) *saved = w->store();
  w.reset();
  w = startProgram();
  QVERIFY(w->Core_op->openProjectFile(path));
  settle();
  QVERIFY2(messagesShown().isEmpty(), qPrintable(messagesShown()));
}

}  // namespace gestures
