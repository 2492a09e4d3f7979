/*
 * Builds the main window's menus, status bar and central screen, and guards the open project when
 * it is saved, replaced on disk or closed. File, Pre-Analysis and Post-Analysis entries, apart
 * from Exit, pass a command code through command() to Core, together with the one record, store
 * and undo stack held here. Analysis entries change the analysis type directly and then rebuild
 * the screen or open the group window. Unsaved changes are found against a digest and outside
 * changes to the file against a stamp; markSaved() takes both, so it has to run after the project
 * is written. While a large project is read or written, saving_ makes command() and closeEvent()
 * turn requests away.
 */
#include "Main.h"

#include "AppConstants.h"
#include "Commands.h"
#include "Core.h"
#include "FileStamp.h"
#include "MessageWindows.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "SaveProgress.h"
#include "VORN.h"
#include "WindowHooks.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QUrl>

QString programDir() { return QCoreApplication::applicationDirPath(); }
QString iconPath(const QString& name) { return programDir() + "/icon/" + name; }

Main::Main() {
  askSaveQuestion = [](QWidget* parent) {
    return QMessageBox::question(parent, "Save changes?", "Do you want to save changes before closing?",
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  };
  askOverwriteChanged = [](QWidget* parent, const QString& path) {
    return QMessageBox::question(parent, "Velmora",
                                 QStringLiteral("The project file %1 was changed on disk since it was opened or "
                                                "saved. Overwrite it?")
                                     .arg(QDir::toNativeSeparators(path)),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  };
  askDropQuestion = [](QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButton goAhead,
                       QMessageBox::StandardButton keep) {
    // The keep button is also the default, so pressing Enter without reading drops nothing.
    return QMessageBox::question(parent, title, text, goAhead | keep, keep);
  };
  askOpenPath = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, "Choose data to call", QString(),
                                        "project file (*.qelp *.qelp_backup)");
  };
  askOpenTwin = [](QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, "Error", text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  };
  askSaveAsPath = [](QWidget* parent, const QString& start) {
    return QFileDialog::getSaveFileName(parent, "Save file", start, "project file (*.qelp)");
  };

  // Must be 0 before the first ShowStatusBar call, which takes 1 to mean that an earlier row of
  // labels has to be removed.
  flag = 0;
  save_flag = 1;
  Core_op = new Core(MDL_DB, CNT_DB, this, new_stack, save_flag);

  // initUI of the window frame: status bar, menus, central screen, title, place.
  statusBar()->setStyleSheet("background-color: #D9E2F3;");
  ShowStatusBar("", "", "");
  setStyleSheet("QMainWindow { background-color: #D9E2F3; }");
  menuBar()->setStyleSheet("QMenuBar { background-color: #D9E2F3; font: 9pt 'Arial'; }");
  buildMenus();
  // The window takes ownership of the screen here, so Core_op is not deleted by hand.
  setCentralWidget(Core_op);
  setWindowTitle("Velmora " + Version);
  // The usual place, moved (or made smaller) where the screen cannot show all of
  // it: the model column with its buttons is at the right and bottom edges.
  setGeometry(clientPlacedInside(QRect(300, 200, 1400, 800), availableArea(*this), assumedFrame()));
  openWindowsOver(*this);
  setWindowIcon(QIcon(iconPath("pic02.png")));
  // One shot per start: a message set together with MenuTimer() is cleared once, and the timer
  // then rests until it is started again.
  statusTimer_.setSingleShot(true);
  connect(&statusTimer_, &QTimer::timeout, this, [this] {
    StopTimerInMenuTimer();
    ShowStatusBar("", "", "");
  });
}

Main::~Main() = default;

void Main::command(int code) {
  if (saving_) return;  // nothing may change the project while it is written
  Core_op->Menu_Btn_Clicked(code, MDL_DB, CNT_DB, new_stack);
}

void Main::buildMenus() {
  QMenu* file = menuBar()->addMenu("File");
  // Adds one File entry and records it in file_menu, which MenuBarChange3() later enables as a
  // whole. The action is returned so that Save and Save As can start disabled.
  auto addFile = [&](const QString& text, const QKeySequence& keys, auto&& slot) {
    QAction* a = file->addAction(text);
    if (!keys.isEmpty()) a->setShortcut(keys);
    connect(a, &QAction::triggered, this, slot);
    file_menu << a;
    return a;
  };
  addFile("New", QKeySequence("Ctrl+N"), [this] { command(Cmd::New); });
  addFile("Open", QKeySequence("Ctrl+O"), [this] { command(Cmd::Open); });
  file->addSeparator();
  addFile("Save", QKeySequence("Ctrl+S"), [this] { command(Cmd::Save); })->setEnabled(false);
  file->addSeparator();
  addFile("Save As", QKeySequence(), [this] { command(Cmd::SaveAs); })->setEnabled(false);
  // Goes through close(), so closeEvent() still asks about unsaved changes.
  addFile("Exit", QKeySequence("Ctrl+Q"), [this] { close(); });

  QMenu* analysis = menuBar()->addMenu("Analysis");
  for (int type = 0; type < 7; ++type) {
    // Types in div_menu0 get a submenu with two group choices; the others get one plain entry.
    // Either way exactly one action per type is appended to analysis_menu, so its index equals the
    // type. analysis_action0 receives pairs in the ascending order of div_menu0, and
    // ChangeMenuBar0() relies on both orders.
    if (div_menu0.contains(type)) {
      QMenu* sub = analysis->addMenu(AnalysisMenuLabel[type]);
      QAction* single = sub->addAction("single group");
      QAction* multiple = sub->addAction("multiple groups");
      connect(single, &QAction::triggered, this, [this, type] { ChangeAnalysisState(type, 0); });
      connect(multiple, &QAction::triggered, this, [this, type] { ChangeAnalysisState(type, 1); });
      analysis_action0 << single << multiple;
      analysis_menu << sub->menuAction();
    } else {
      QAction* a = analysis->addAction(AnalysisMenuLabel[type]);
      // The plain entries have a fixed mode: type 3 uses 0, rebuilding the screen at once, and
      // type 4 uses 1, opening the group window.
      const int mode = type == 3 ? 0 : 1;
      connect(a, &QAction::triggered, this, [this, type, mode] { ChangeAnalysisState(type, mode); });
      analysis_menu << a;
    }
    analysis_menu.back()->setEnabled(false);
  }

  QMenu* pre = menuBar()->addMenu("Pre-Analysis");
  pre_ana_menu << pre->addAction("Descriptive Statistics");
  connect(pre_ana_menu[0], &QAction::triggered, this, [this] { command(Cmd::DescriptiveStatistics); });
  pre_ana_menu[0]->setEnabled(false);

  QMenu* post = menuBar()->addMenu("Post-Analysis");
  const std::pair<const char*, int> posts[] = {{"Model Comparison", Cmd::ModelComparison},
                                               {"Mediation Analysis", Cmd::Mediation},
                                               {"Conditional Process Analysis", Cmd::ConditionalProcess}};
  for (const auto& [text, code] : posts) {
    QAction* a = post->addAction(text);
    // A plain copy, because a structured binding cannot be captured by a lambda in C++17.
    const int c = code;
    connect(a, &QAction::triggered, this, [this, c] { command(c); });
    a->setEnabled(false);
    post_ana_menu << a;
  }

  QMenu* help = menuBar()->addMenu("Help");
  help_menu << help->addAction("Software Information");
  connect(help_menu[0], &QAction::triggered, this, &Main::SWinfo);
  help->addSeparator();
  help_menu << help->addAction("Homepage");
  connect(help_menu[1], &QAction::triggered, this, &Main::ConnectURL);
}

void Main::initUI(Model_DataBase& R, Control_DataBase& S) { Core_op->initUI(R, S); }

void Main::ChangeAnalysisState(int type, int groupMode) {
  // An empty question means the switch goes ahead unasked. Otherwise any answer but Yes returns
  // before the record, the store or the menus are touched.
  const QString question = typeChangeQuestion(MDL_DB, type, groupMode);
  if (!question.isEmpty()) {
    if (askDropQuestion(this, "Change Analysis Type", question, QMessageBox::Yes, QMessageBox::No) != QMessageBox::Yes)
      return;
    dropResults(MDL_DB, CNT_DB);
    // Has to follow dropResults(), since it sets the Post-Analysis entries from the record's run
    // state.
    ChangeMenuBar1();
  }
  ::ChangeAnalysisState(MDL_DB, CNT_DB, type, groupMode);
  if (groupMode == 0) {
    ChangeMenuBar0(MDL_DB.group_var_idx, type);
    Core_op->initUI(MDL_DB, CNT_DB);
  } else {
    windowHooks().Select_Group(*this, MDL_DB, CNT_DB);  // its OK marks the menu and rebuilds
  }
}

// Moves the mark to the current analysis type and, for a type with a submenu, to its group choice;
// a groupColumn of -1 means single group. All icons are cleared first so that only the current
// choice stays marked.
void Main::ChangeMenuBar0(int groupColumn, int type) {
  for (QAction* a : analysis_menu) a->setIcon(QIcon());
  for (QAction* a : analysis_action0) a->setIcon(QIcon());
  const QIcon mark(iconPath("Circle2.png"));
  if (type >= 0 && type < analysis_menu.size()) analysis_menu[type]->setIcon(mark);
  const int sub = div_menu0.indexOf(type);
  // Each submenu type owns two neighbouring actions. Type 5 is at position 3 of div_menu0, so its
  // single-group action is 6 and its multiple-groups action 7. Types 3 and 4 give -1 and have no
  // second mark.
  if (sub >= 0) analysis_action0[2 * sub + (groupColumn == -1 ? 0 : 1)]->setIcon(mark);
  for (QAction* a : analysis_menu) a->setEnabled(MDL_DB.model_flag == 1);
}

// Without a finished run state of 1 all three entries are off. With it, Model Comparison is on,
// and analysis flag 3 decides between the other two: Conditional Process Analysis for 3, Mediation
// Analysis for any other value.
void Main::ChangeMenuBar1() {
  const bool run = MDL_DB.model_run_state == 1;
  post_ana_menu[0]->setEnabled(run);
  post_ana_menu[1]->setEnabled(run && MDL_DB.model_analysis_flag != 3);
  post_ana_menu[2]->setEnabled(run && MDL_DB.model_analysis_flag == 3);
}

void Main::MenuBarChange() { menuBar()->show(); }

void Main::MenuBarChange2(const QList<int>&) { menuBar()->show(); }

void Main::MenuBarChange3() {
  for (QAction* a : file_menu) a->setEnabled(true);
}

void Main::EnableDescriptiveStatistics(bool on) { pre_ana_menu[0]->setEnabled(on); }

void Main::ShowStatusBar(const QString& a, const QString& b, const QString& c) {
  if (flag == 1 && statusWidget_) {
    statusBar()->removeWidget(statusWidget_);
    // removeWidget() only takes the row out of the bar and hides it, so it must also be deleted.
    statusWidget_->deleteLater();
  }
  statusWidget_ = new QWidget;
  statusWidget_->setFixedHeight(30);
  auto* lay = new QHBoxLayout(statusWidget_);
  lay->setContentsMargins(0, 0, 0, 0);
  int i = 0;
  for (const QString& text : {a, b, c}) {
    auto* l = new QLabel(text);
    // The names status0 to status2 are how statusText() finds the labels again; any other index
    // there gives an empty string.
    l->setObjectName(QString("status%1").arg(i++));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont("Arial", 9));
    l->setFixedHeight(20);
    lay->addWidget(l, 1);
  }
  statusBar()->addWidget(statusWidget_, 1);
  flag = 1;
}

QString Main::statusText(int i) const {
  if (!statusWidget_) return {};
  auto* l = statusWidget_->findChild<QLabel*>(QString("status%1").arg(i));
  return l ? l->text() : QString();
}

// A call while the timer is running starts the full interval again. model_timer_able stays 1 until
// the timeout or StopTimerInMenuTimer() sets it back to 0.
void Main::MenuTimer(int intervalMs) {
  statusTimer_.stop();
  statusTimer_.start(intervalMs);
  MDL_DB.model_timer_able = 1;
}

void Main::StopTimerInMenuTimer() {
  statusTimer_.stop();
  MDL_DB.model_timer_able = 0;
}

namespace {
bool sameFile(const QString& a, const QString& b) {
  // An empty first path matches nothing, so a project without a stamp is never taken for the
  // stamped file. Relative and absolute spellings of one path compare equal.
  return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}
// A payload from this size on is written (a file from this size on read) on a
// worker thread, the window held by a progress window.
constexpr quint64 HeldSaveBytes = quint64(64) << 20;
}  // namespace

bool Main::writeHeld(const Control_DataBase& S, const std::function<bool(std::atomic<quint64>*)>& write) {
  const quint64 total = 2 * ProjectFile::payloadBytes(S);  // the file and its twin
  // Both sides count the file and its twin, so the limit is 64 MiB of payload: 63 MiB gives 126
  // against 128 and is written at once, with no counter, while 64 MiB goes to the worker.
  if (total < 2 * HeldSaveBytes) return write(nullptr);
  std::atomic<quint64> done{0};
  // Set before the progress window opens, so that a command or a close arriving meanwhile is
  // refused.
  saving_ = true;
  const bool ok = runHeldByProgress(this, total, done, [&] { return write(&done); });
  saving_ = false;
  return ok;
}

void Main::readHeld(quint64 fileBytes, const std::function<void(std::atomic<quint64>*)>& read) {
  if (fileBytes < HeldSaveBytes) {
    read(nullptr);
    return;
  }
  std::atomic<quint64> done{0};
  saving_ = true;
  runReadHeldByProgress(this, fileBytes, done, [&] {
    read(&done);
    // Only ends the held run; whether the read succeeded must be kept by the callback itself, as
    // readHeld() returns nothing.
    return true;
  });
  saving_ = false;
}

WriteRunner Main::heldWrites(const Control_DataBase& S) {
  // The store is captured by reference, so the runner must not outlive it.
  return [this, &S](const std::function<bool(std::atomic<quint64>*)>& write) { return writeHeld(S, write); };
}

bool Main::changedOnDisk(const QString& path) const {
  // With no stamp, or a stamp for another path, there is nothing to compare and the answer is
  // false. A file that has since vanished also counts as unchanged, as there is nothing to
  // overwrite.
  if (!fileStamp_.exists || !sameFile(stampPath_, path)) return false;
  const FileStamp now = fileStamp(path);
  return now.exists && now != fileStamp_;
}

bool Main::saveProject(Model_DataBase& R, Control_DataBase& S) {
  // Compared by address: the digest and the stamp describe only this window's own pair, so another
  // pair is saved without the overwrite question and without markSaved().
  const bool open = &R == &MDL_DB && &S == &CNT_DB;
  // A file replaced on disk since it was opened or saved is not overwritten unasked.
  if (open && changedOnDisk(R.model_name_dir) && askOverwriteChanged(this, R.model_name_dir) != QMessageBox::Yes)
    return false;
  QString error;
  if (!::saveProject(R, S, &error, heldWrites(S))) {
    showWarningFree("The project could not be saved.\n" + error, 0);
    return false;
  }
  // A successful save can still leave a message; it is shown, but the project counts as saved.
  if (!error.isEmpty()) showWarningFree(error, 0);
  if (open) markSaved();
  return true;
}

bool Main::saveIfChanged(Model_DataBase& R, Control_DataBase& S) {
  const bool open = &R == &MDL_DB && &S == &CNT_DB;
  // The save is skipped only if all of this holds: own pair, no unsaved changes, same path, and a
  // file on disk that still matches its stamp. If any part fails, saveProject() runs with its
  // questions.
  if (open && !hasUnsavedChanges() && fileStamp_.exists && sameFile(stampPath_, R.model_name_dir) &&
      fileStamp(R.model_name_dir) == fileStamp_)
    return true;
  return saveProject(R, S);
}

void Main::markSaved() {
  savedDigest_ = savedStateDigest(MDL_DB, CNT_DB);
  fileStamp_ = fileStamp(MDL_DB.model_name_dir);
  stampPath_ = MDL_DB.model_name_dir;
}

bool Main::hasUnsavedChanges() const { return ::hasUnsavedChanges(MDL_DB, CNT_DB, savedDigest_); }

bool Main::settleUnsavedChanges() {
  if (!hasUnsavedChanges()) return true;
  const QMessageBox::StandardButton answer = askSaveQuestion(this);
  if (answer == QMessageBox::Yes) return saveProject(MDL_DB, CNT_DB);
  // No lets the caller go on and gives up the changes; Cancel stops it.
  return answer == QMessageBox::No;
}

void Main::SWinfo() { (new VORN)->show(); }

void Main::ConnectURL() { QDesktopServices::openUrl(QUrl(HomepageUrl)); }

void Main::closeEvent(QCloseEvent* event) {
  if (saving_) {
    event->ignore();
    return;
  }
  // Nothing unsaved: the program ends without a question. A project that
  // could not be saved keeps the window open rather than lose its changes.
  if (settleUnsavedChanges())
    event->accept();
  else
    event->ignore();
}
