/*
 * Builds the program's central screen from the current record and store, and carries out the
 * commands its buttons send. initUI drops the old widget tree and builds a new one from the state
 * fields, so handlers change a field such as menu_state or model_state first and redraw
 * afterwards. Button clicks reach the handlers through lambdas that ask the main window for its
 * record and store at click time. Menu_Btn_Clicked is the dispatcher: it notes the command code in
 * model_state, then calls a window hook, a project operation or one of the command methods.
 * Opening, saving and running report failure through messages and return to the screen.
 */
#include "Core.h"

#include "ActivityLog.h"
#include "AppConstants.h"
#include "BackupTwin.h"
#include "Commands.h"
#include "Main.h"
#include "MessageWindows.h"
#include "ModelAddSub.h"
#include "NumberText.h"
#include "ProjectOps.h"
#include "WindowHooks.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace {

// The style is picked by hand along with setEnabled, so the two have to agree: the sheets hold no
// :disabled rule that would follow the button's state by itself.
const char* const EnabledTop = "QPushButton { color: #4472C4; background-color: #D9E2F3; font: 11pt 'Arial'; }";
const char* const DisabledTop = "QPushButton { color: grey; background-color: #D9E2F3; border: none; font: 11pt 'Arial'; }";
const char* const EnabledCmd =
    "QPushButton { color: white; background-color: #4472C4; text-align: left; font: 9pt 'Arial'; border-radius: 5px; }";
const char* const DisabledCmd =
    "QPushButton { color: grey; background-color: #4472C4; text-align: left; font: 9pt 'Arial'; border-radius: 5px;"
    " border: 1px solid black; }";
// Yellow marks the command in force, or a toggle that is on; buildLeftColumn decides which.
const char* const MarkedCmd =
    "QPushButton { color: black; background-color: yellow; text-align: left; font: 9pt 'Arial'; border-radius: 5px; }";
const char* const ModelNumber = "QPushButton { color: white; background-color: #4472C4; }";
const char* const ModelNumberCurrent = "QPushButton { color: white; background-color: #4472C4; border: 2px solid red; }";
const char* const ModelNumberOff = "QPushButton { color: white; background-color: grey; }";

// The data table's rows, shared with the view without copying them into items.
class DataTableModel : public QAbstractTableModel {
 public:
  // Shares the table's block: showing the data copies none of it.
  DataTableModel(DataMatrix table, QStringList headers, QObject* parent)
      : QAbstractTableModel(parent), table_(std::move(table)), headers_(std::move(headers)) {}
  int rowCount(const QModelIndex& = {}) const override { return int(table_.rows()); }
  // Columns are counted from the headers, not from the table, so the header list decides how many
  // are shown. Where the two differ, data() finds the cell outside the table and leaves it empty.
  int columnCount(const QModelIndex& = {}) const override { return int(headers_.size()); }
  // Called by the view for each visible cell and role, so a number turns into text only when it is
  // about to be drawn. Roles other than alignment and display get an invalid QVariant, which
  // leaves the view's defaults in place.
  QVariant data(const QModelIndex& i, int role) const override {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    return table_.contains(i.row(), i.column()) ? NumText(table_.at(i.row(), i.column())) : QString();
  }
  // Sections count from 0 and row labels from 1: section 0 is labelled 1. Alignment is not
  // answered here, so headers keep the view's own.
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return section + 1;
    return section < headers_.size() ? headers_[section] : QVariant();
  }

 private:
  DataMatrix table_;
  QStringList headers_;
};

// The line has no parent yet; the layout it is added to gives it one, and with that an owner.
QFrame* borderLine() {
  auto* line = new QFrame;
  line->setFixedHeight(3);
  line->setStyleSheet("background-color: #4472C4;");
  return line;
}

// Cuts by character count, not at word ends: with length 4, "abcdefghij" becomes "abcd", "efgh"
// and "ij" on three lines. A name of exactly `length` characters stays whole. `length` must be
// above 0, or the loop would not advance.
QString breakLines(const QString& name, int length) {
  if (name.size() <= length) return name;
  QStringList parts;
  for (int i = 0; i < name.size(); i += length) parts << name.mid(i, length);
  return parts.join('\n');
}

}  // namespace

// text_view is made once here, before the first initUI, because initUI touches it at once and the
// Result tab reuses the same widget on later redraws. It stays hidden until buildMiddle shows it.
Core::Core(Model_DataBase& R, Control_DataBase& S, Main* mainWindow, MyStack& stack, int autoValue)
    : main(mainWindow), ms(stack), autoFlag(autoValue) {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  setAutoFillBackground(true);
  setStyleSheet("Core { background-color: white; }");
  text_view = new QTextEdit(this);
  text_view->setReadOnly(true);
  text_view->hide();
  initUI(R, S);
}

// Position of the first match, or -1 when the value is absent.
int Core::indexing(const QList<int>& list, int value) { return list.indexOf(value); }

void Core::log(const Model_DataBase& R, const QString& code) { ReportCode(R.control_err_path, code); }

// Redraws the whole screen; nothing of the old one is updated in place, so a handler needs only to
// set its fields before calling. The address tests below keep the usual call, with the main
// window's own pair, from copying a record or a store onto itself.
void Core::initUI(Model_DataBase& R_in, Control_DataBase& S_in) {
  // The pair handed in becomes the current one; a dialog's edited copy replaces the record.
  if (&R_in != &main->record()) main->record() = R_in;
  if (&S_in != &main->store()) main->store() = S_in;
  // From here on the main window's pair is used, not the arguments: the lambdas made below read
  // that same pair when clicked, so screen and clicks agree.
  Model_DataBase& R = main->record();
  Control_DataBase& S = main->store();

  // On the Result tab text_view is a child of the old screen. It is taken back before that screen
  // is deleted, or it would be destroyed with it and the next Result tab would use a dangling
  // pointer.
  text_view->setParent(this);
  text_view->hide();
  if (screen_) {
    outer_->removeWidget(screen_);
    screen_->hide();
    screen_->setParent(nullptr);
    screen_->deleteLater();  // the clicked button may still be on the stack
  }
  auto* screen = new QWidget(this);
  screen_ = screen;
  auto* col = new QVBoxLayout(screen);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* mainRow = new QHBoxLayout;
  mainRow->addWidget(buildLeftColumn(R, S), 2);
  // The trees take 2 parts of the row's width out of the middle's 10, so the middle drops to 8 and
  // the other columns keep their share when the trees are folded away.
  const bool treesShown = R.menu_state == Tab::Model && R.menu_moved == 0;
  mainRow->addWidget(buildMiddle(R, S), treesShown ? 8 : 10);
  if (R.menu_state == Tab::Model) {
    auto* toggle = new QPushButton(R.menu_moved == 0 ? QString::fromUtf8("▶") : QString::fromUtf8("◀"));
    toggle->setObjectName("toggle");
    toggle->setFixedWidth(12);
    toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    toggle->setStyleSheet("QPushButton { color: white; background-color: #4472C4; font: 6pt; }");
    connect(toggle, &QPushButton::clicked, this, [this] { Change_Menu_Move(main->record(), main->store()); });
    mainRow->addWidget(toggle, 1);
    if (treesShown) mainRow->addWidget(buildTrees(R), 2);
  }
  // The Data tab has no model column: its table does not depend on a choice among models made
  // there.
  if (R.menu_state == Tab::Model || R.menu_state == Tab::Result) mainRow->addWidget(buildModelColumn(R, S), 1);

  col->addWidget(borderLine(), 1);
  col->addWidget(buildTopRow(R), 2);
  col->addWidget(borderLine(), 1);
  col->addLayout(mainRow, 2);
  col->addWidget(borderLine(), 1);
  col->addWidget(buildTabRow(R, S), 2);
  col->addWidget(borderLine(), 1);
  // Item 3 is mainRow, after a line, the top row and a second line. This replaces the stretch of 2
  // given when it was added, so spare height goes mostly to the middle of the screen.
  col->setStretch(3, 20);
  outer_->addWidget(screen);

  // Without an open project the status bar is left as it was. statusTexts must give at least three
  // texts, since they are taken by index.
  if (R.model_flag == 1) {
    const QStringList texts = statusTexts(R);
    main->ShowStatusBar(texts[0], texts[1], texts[2]);
  }
  ++cnt;
  screen->show();
}

// menu_btn runs parallel to topButtons(): entry i switches button i, and a button past the end of
// menu_btn is off. Reordering one list means reordering the other.
QWidget* Core::buildTopRow(const Model_DataBase& R) {
  auto* row = new QWidget;
  auto* lay = new QHBoxLayout(row);
  int i = 0;
  for (const CommandButton& b : topButtons()) {
    auto* btn = new QPushButton;
    btn->setObjectName("top:" + b.label);
    btn->setToolTip(b.label);
    btn->setIcon(QIcon(iconPath(b.label + "3.png")));
    btn->setIconSize({80, 80});
    btn->setMinimumWidth(100);
    btn->setFixedHeight(60);
    bool on = std::size_t(i) < R.menu_btn.size() && R.menu_btn[std::size_t(i)] == 1;
    // The ALL view shows no single current model, so Run and Run All are off there whatever
    // menu_btn says.
    if (R.control_all_state == 1 && (b.code == Cmd::Run || b.code == Cmd::RunAll)) on = false;
    btn->setEnabled(on);
    btn->setStyleSheet(on ? EnabledTop : DisabledTop);
    // The lambda outlives this loop, so it takes the code by value and not the button description.
    const int code = b.code;
    connect(btn, &QPushButton::clicked, this,
            [this, code] { Menu_Btn_Clicked(code, main->record(), main->store(), ms); });
    lay->addWidget(btn);
    ++i;
  }
  lay->addStretch(1);
  return row;
}

// t serves both as index into the names and as the tab's value, so the names must stand in the
// order of the Tab values.
QWidget* Core::buildTabRow(const Model_DataBase& R, const Control_DataBase& S) {
  auto* row = new QWidget;
  auto* lay = new QHBoxLayout(row);
  const QString names[3] = {"Data", "Model", "Result"};
  const int key = currentKey(R, S);
  for (int t = 0; t < 3; ++t) {
    auto* btn = new QPushButton(names[t]);
    btn->setObjectName("tab:" + names[t]);
    btn->setFixedSize(100, 20);
    // Data and Model follow menu_tab. Result follows the store instead: it opens only if the
    // current model's run state is 1, and a key with no entry counts as 0, not run.
    const bool on = t == Tab::Result ? S.control_run_state.value(key, 0) == 1
                                     : std::size_t(t) < R.menu_tab.size() && R.menu_tab[std::size_t(t)] == 1;
    btn->setEnabled(on);
    QString style = "QPushButton { font: 9pt 'Arial'; border: none; background-color: rgb(143, 170, 220); color: ";
    style += on ? "white; }" : "grey; }";
    // Replaces the whole style, so the open tab looks selected even when `on` is false.
    if (R.menu_state == t)
      style = "QPushButton { font: 9pt 'Arial'; border: none; background-color: #4472C4; color: white; }";
    btn->setStyleSheet(style);
    connect(btn, &QPushButton::clicked, this, [this, t] { Change_Menu_State(t, main->record(), main->store()); });
    lay->addWidget(btn);
  }
  lay->addStretch(1);
  return row;
}

// Three things decide a button's look: whether the command is enabled, whether it is the last one
// chosen, and, for the two toggles, their own flag. Later tests override earlier ones.
QWidget* Core::buildLeftColumn(Model_DataBase& R, Control_DataBase& S) {
  auto* column = new QWidget;
  auto* lay = new QVBoxLayout(column);
  const auto buttons = commandButtons(R.menu_state, R.model_analysis_flag);
  // With no command chosen yet, or with one of these three codes, the block of marks below is
  // skipped and buttons show only enabled or disabled.
  const bool marks = R.model_state >= 0 && R.model_state != 30 && R.model_state != 31 && R.model_state != 36;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const CommandButton& b = buttons[i];
    auto* btn = new QPushButton(" " + b.label);
    btn->setObjectName("cmd:" + b.label);
    btn->setIcon(QIcon(iconPath(b.label + ".png")));
    btn->setMinimumHeight(30);
    // Takes the button's position in this tab's list, not its code, so the position must come from
    // the same commandButtons list. The last argument tells it whether there is nothing to undo.
    const bool on = commandButtonEnabled(R, S, int(i), ms.isEmpty());
    btn->setEnabled(on);
    const char* style = on ? EnabledCmd : DisabledCmd;
    if (marks) {
      if (b.code == R.model_state) style = MarkedCmd;
      // A toggle cannot rely on model_state, which keeps its code after a second click. Clicked
      // twice, View Full Result leaves model_state at its code but model_result_flag back at 0, so
      // the yellow set just above is replaced by the plain style. In the ALL view the button is
      // off altogether.
      if (R.menu_state == Tab::Result && b.code == Cmd::ViewFullResult) {
        if (R.control_all_state == 1) {
          style = DisabledCmd;
          btn->setEnabled(false);
        } else {
          style = R.model_result_flag == 1 ? MarkedCmd : (on ? EnabledCmd : DisabledCmd);
        }
      }
      // The same for Hold, whose flag is fix_menu.
      if (R.menu_state == Tab::Model && b.code == Cmd::Hold) style = R.fix_menu == 1 ? MarkedCmd : (on ? EnabledCmd : DisabledCmd);
    }
    btn->setStyleSheet(style);
    const int code = b.code;
    connect(btn, &QPushButton::clicked, this,
            [this, code] { Menu_Btn_Clicked(code, main->record(), main->store(), ms); });
    lay->addWidget(btn);
  }
  // The small map is optional twice over: the hook may not be set, and it may return null.
  if (R.menu_state == Tab::Model && windowHooks().MinMap)
    if (QWidget* map = windowHooks().MinMap(*main, R, S)) lay->addWidget(map);
  lay->addStretch(1);
  return column;
}

// Each record is a list: entry 0 is the name, entry 3 a setting that earns a star when it is not
// 1, entry 9 the list of members. Entries are read only if the record is long enough, so a shorter
// one still shows its name; an empty one, or one that is not a list, is passed over.
QWidget* Core::buildTrees(const Model_DataBase& R) {
  auto* box = new QWidget;
  auto* lay = new QVBoxLayout(box);
  lay->setSpacing(0);
  lay->setContentsMargins(0, 0, 0, 0);
  auto addItems = [](QTreeWidget* tree, const Value& records, bool star) {
    if (!records.isList()) return;
    for (const Value& rec : records.asList()) {
      if (!rec.isList() || rec.isEmpty()) continue;
      QString name = rec[0].toText();
      if (star && rec.size() > 3 && rec[3].toInt(1) != 1) name += "*";
      auto* item = new QTreeWidgetItem(tree, QStringList{name});
      if (rec.size() > 9 && rec[9].isList())
        for (const Value& member : rec[9].asList()) new QTreeWidgetItem(item, QStringList{member.toText()});
    }
  };
  QFont font("Arial", 9);
  // Second-order constructs get a tree of their own, above the first-order one, only for analysis
  // flag 1.
  if (R.model_analysis_flag == 1) {
    auto* higher = new QTreeWidget;
    higher->setObjectName("tree:higher");
    higher->setFont(font);
    higher->setHeaderLabel("2nd-order Construct Specification");
    addItems(higher, R.Higher_Construct_data, true);
    higher->expandAll();
    lay->addWidget(higher);
  }
  auto* tree = new QTreeWidget;
  tree->setObjectName("tree:components");
  tree->setFont(font);
  tree->setHeaderLabel(R.model_analysis_flag == 1 ? "1st-order Construct Specification" : "Construct Specification");
  // Constructs and factors share one tree, constructs first. Factors pass false and so never carry
  // a star.
  addItems(tree, R.Construct_data, true);
  addItems(tree, R.Factor_data, false);
  tree->expandAll();
  lay->addWidget(tree);
  return box;
}

// From top to bottom: the scrolling numbers, led by ALL on the Result tab, then five small buttons
// that stay outside the scroll area and so remain in reach.
QWidget* Core::buildModelColumn(Model_DataBase& R, Control_DataBase& S) {
  auto* column = new QWidget;
  column->setObjectName("modelColumn");
  auto* outer = new QVBoxLayout(column);
  outer->setContentsMargins(0, 0, 0, 0);
  // The model numbers scroll inside the column: a page of 13 models does not
  // make the main window taller than a small screen.
  auto* numbers = new QWidget;
  auto* lay = new QVBoxLayout(numbers);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("modelNumbers");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setMinimumHeight(30);
  scroll->setWidget(numbers);
  // The column's own colour shows through.
  scroll->setStyleSheet("QScrollArea#modelNumbers { background: transparent; }");
  scroll->viewport()->setAutoFillBackground(false);
  numbers->setObjectName("modelNumbersBox");
  numbers->setStyleSheet("#modelNumbersBox { background: transparent; }");
  outer->addWidget(scroll, 1);
  if (R.menu_state == Tab::Result) {
    auto* all = new QPushButton("ALL");
    all->setObjectName("model:ALL");
    all->setFixedSize(30, 30);
    all->setStyleSheet(R.control_all_state == 1 ? ModelNumberCurrent : ModelNumber);
    connect(all, &QPushButton::clicked, this, [this] { ClickAllRun(main->record(), main->store()); });
    lay->addWidget(all);
  }
  // control_pos is the page and p the model's position from 0. With 13 to a page and 20 models,
  // page 1 runs from p = 13 to 19 and shows 14 to 20; min() cuts the last page at the number of
  // models.
  const int first = R.control_pos * max_menu;
  const int last = std::min(first + max_menu, S.control_number);
  for (int p = first; p < last; ++p) {
    auto* btn = new QPushButton(QString::number(p + 1));
    btn->setObjectName("model:" + QString::number(p + 1));
    btn->setFixedSize(30, 30);
    // In the ALL view no number is framed; the ALL button carries the red frame instead.
    const bool current = p == R.control_state && R.control_state / max_menu == R.control_pos && R.control_all_state == 0;
    const int key = S.ReturnKey(p);
    // Tested before the run state, so the current model keeps its frame and stays clickable on the
    // Result tab even when it has not been run. Other models without a result are greyed out
    // there.
    if (current) {
      btn->setStyleSheet(ModelNumberCurrent);
    } else if (R.menu_state == Tab::Result && S.control_run_state.value(key, 0) == 0) {
      btn->setStyleSheet(ModelNumberOff);
      btn->setEnabled(false);
    } else {
      btn->setStyleSheet(ModelNumber);
    }
    // p is fixed when the button is built, but the model being left is read at the click, when it
    // may have changed.
    connect(btn, &QPushButton::clicked, this, [this, p] {
      ClickRightRun(main->record(), main->store(), main->record().control_state, p);
    });
    lay->addWidget(btn);
  }
  lay->addStretch(100000);
  // Measured after the buttons are in, since the size hint depends on them. The bar's width is
  // added because sideways scrolling is off: without it the bar would cover part of the numbers.
  scroll->setFixedWidth(numbers->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
  const std::pair<const char*, int> small[] = {{"◎", 0}, {"＋", 1}, {"－", 2}, {"▲", 3}, {"▼", 4}};
  for (const auto& [text, which] : small) {
    auto* btn = new QPushButton(QString::fromUtf8(text));
    btn->setObjectName(QString("small:%1").arg(which));
    btn->setFixedSize(30, 20);
    // The capture button works only on the Model tab, where there is a diagram to take.
    if (which == 0) {
      const bool on = R.menu_state == Tab::Model;
      btn->setEnabled(on);
      btn->setStyleSheet(on ? "background-color: #D2D2D2;" : "background-color: #4C4C4C;");
      connect(btn, &QPushButton::clicked, this, [this] { PicCapture(); });
    } else {
      btn->setStyleSheet("background-color: #D2D2D2; border: none;");
      connect(btn, &QPushButton::clicked, this, [this, which] {
        Model_DataBase& r = main->record();
        Control_DataBase& s = main->store();
        if (which == 1) AddModel(r, s);
        if (which == 2) SubModel(r, s);
        // Direction 0 is the up arrow and 1 the down arrow.
        if (which == 3) ChangeState(r, s, 0);
        if (which == 4) ChangeState(r, s, 1);
      });
    }
    outer->addWidget(btn);
  }
  modelColumn_ = column;
  return column;
}

// Returns the widget for the open tab and always a real one, since initUI adds it to the layout
// untested. diagram_ is cleared first and set only on the Model tab, so it never names the diagram
// of a screen that has been replaced.
QWidget* Core::buildMiddle(Model_DataBase& R, Control_DataBase& S) {
  diagram_ = nullptr;
  if (R.menu_state == Tab::Data) return createTable(R);
  if (R.menu_state == Tab::Model) {
    // A hook that is not set or returns null gives a plain white area in the diagram's place.
    QWidget* view = windowHooks().CView ? windowHooks().CView(*main, R, S, ms) : nullptr;
    if (!view) {
      view = new QWidget;
      view->setStyleSheet("background-color: white;");
    }
    view->setObjectName("diagram");
    diagram_ = view;
    return view;
  }
  // The one text_view is lent to the new screen. initUI has hidden it, so it must be shown again
  // after it is filled.
  text_view->setFont(QFont("Arial", R.text_view_font_size));
  if (windowHooks().ShowData) windowHooks().ShowData(*text_view, R, S);
  text_view->show();
  return text_view;
}

// Zoom 1 to 3 picks the column width and the header's line length together. For a main window 1300
// wide the base width is 1300 * 8 / 13 = 800, so zoom 1 gives columns of 800 / 8 = 100 and zoom 3
// gives 800 / 16 = 50, with headers broken after 4 characters instead of 7. A zoom outside the
// range is clamped to the nearest end.
QTableView* Core::createTable(const Model_DataBase& R) {
  const int divisors[3] = {8, 10, 16}, lengths[3] = {7, 7, 4};
  const int z = std::clamp(R.sheet_zoom, 1, 3) - 1;
  QStringList headers;
  for (const QString& name : R.model_file_upper_data_all) headers << breakLines(name, lengths[z]);
  auto* view = new QTableView;
  view->setObjectName("dataTable");
  view->setStyleSheet("background-color: #D9E2F3;");
  // A view does not own the model it is given, so the view is made the model's parent and takes it
  // along when the screen is deleted.
  view->setModel(new DataTableModel(R.model_file_lower_data_all, headers, view));
  // A number wrapped in a narrow column reads as two ("0." over "2293215"): one line, cut at its right.
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  const int width = std::max(400, main->width() * 8 / 13), height = std::max(300, main->height() * 2 / 3);
  view->horizontalHeader()->setDefaultSectionSize(width / divisors[z]);
  view->verticalHeader()->setDefaultSectionSize(std::max(12, height / 16));
  return view;
}

// ---------- the dispatcher ----------

namespace {
// Memory that runs out in a run or a save where the step itself did not take
// it up: the message, never an abort. The file on disk is whole: a save
// replaces it only once the new one is written in full.
const QString OutOfMemoryMessage =
    QStringLiteral("There is not enough memory to finish this step. The project file on disk was left as it was.");

// Catches only a failed allocation; other exceptions pass through. The rest of the step is
// skipped, but the caller goes on after it: a save that runs out of memory logs no success and the
// screen is still redrawn.
template <class Step>
void catchingMemory(Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    showWarningFree(OutOfMemoryMessage, 0);
  }
}
}  // namespace

// model_state is set before the switch because the redraws below read it to mark the button and to
// give the diagram its mode. Cases that redraw before opening a window pass the main window's pair
// afterwards, the one initUI has made current. The hooks called here are not tested for null, so
// they must be set before a button can be clicked.
void Core::Menu_Btn_Clicked(int code, Model_DataBase& R, Control_DataBase& S, MyStack& stack) {
  WindowHooks& h = windowHooks();
  R.model_state = code;
  switch (code) {
    case Cmd::New:
      // New goes ahead only once unsaved changes are settled; a false answer leaves the project
      // open.
      if (main->settleUnsavedChanges()) h.New_Model(*main, main->record(), main->store());
      break;
    case Cmd::Open:
      commandOpen();
      break;
    case Cmd::Save:
      log(R, "-300");
      // The negative code is logged before the step and the positive one after it, so a lone -300
      // in the log tells of a save that did not finish.
      catchingMemory([&] {
        if (MakeMdlFile(R, S, 0)) log(R, "300");  // a failed save has no success to log
      });
      initUI(R, S);
      break;
    case Cmd::SaveAs:
      catchingMemory([&] { MakeMdlFile(R, S, 1); });
      break;
    case Cmd::DataSheet:
      log(R, "-400");
      h.FileSheet(*main, R, S);
      log(R, "400");
      initUI(R, S);
      break;
    case Cmd::MoveIndividually:
    case Cmd::AddComponent:
    case Cmd::AddPath:
    case Cmd::MoveAll:
    case Cmd::Delete:
    case Cmd::AddHigherComponent:
    case Cmd::AddFactor:
    case Cmd::AddInteraction:
      initUI(R, S);  // the diagram reads the mode from model_state
      break;
    case Cmd::ZoomIn:
    case Cmd::ZoomOut:
      zoomDiagram(R, code == Cmd::ZoomIn);
      initUI(R, S);
      break;
    case Cmd::Run:
      catchingMemory([&] { commandRun(R, S); });
      break;
    case Cmd::Undo:
      undo(R, stack);
      initUI(R, S);
      break;
    case Cmd::Preference:
      log(R, "-700");
      h.Preference(*main, R, S);
      break;
    case Cmd::SheetZoomIn:
    case Cmd::SheetZoomOut:
      zoomSheet(R, code == Cmd::SheetZoomIn);
      initUI(R, S);
      break;
    case Cmd::Hold:
      toggleHold(R);
      initUI(R, S);
      break;
    case Cmd::RunAll:
      catchingMemory([&] { commandRunAll(R, S); });
      break;
    case Cmd::ModelComparison:
      log(R, "-800");
      initUI(R, S);
      h.Model_comparison(*main, main->record(), main->store());
      break;
    case Cmd::PrintData:
      h.PrintData(*main, R, S);
      initUI(R, S);
      break;
    case Cmd::RegularizationReg:
      h.Model_reg(*main, R, S);
      initUI(R, S);
      break;
    case Cmd::RegularizationInteraction:
      h.Model_reg_B(*main, R, S);
      initUI(R, S);
      break;
    case Cmd::ViewFullResult:
      // A value other than 1 counts as off and turns on.
      R.model_result_flag = R.model_result_flag == 1 ? 0 : 1;
      initUI(R, S);
      break;
    case Cmd::ExportResult:
      initUI(R, S);
      h.ViewResult(*main, main->record(), main->store());
      break;
    case Cmd::IndividualScores:
      initUI(R, S);
      h.Sel_Output(*main, main->record(), main->store());
      break;
    case Cmd::Mediation:
      h.ID_Effect_new(*main, R, S);
      break;
    case Cmd::ConditionalProcess:
      h.MD_Effect_new(*main, R, S);
      break;
    case Cmd::FontSizeUp:
    case Cmd::FontSizeDown:
      h.AdjustFontSize(*main, R, S, code == Cmd::FontSizeUp ? 1 : 0);
      initUI(R, S);
      break;
    case Cmd::ViewModelComparison:
      initUI(R, S);
      h.View_Model_Comparison(*main, main->record(), main->store());
      break;
    case Cmd::CheckMissingValues:
      initUI(R, S);
      h.MissingValueCheckOption(*main, main->record(), main->store());
      break;
    case Cmd::DescriptiveStatistics:
      h.Descriptive_statistics(*main, R, S);
      break;
    default:
      break;  // reserved and unknown codes do nothing
  }
}

// Both ways out, unsettled changes and an empty path, leave the current project as it is.
void Core::commandOpen() {
  if (!main->settleUnsavedChanges()) return;
  const QString path = main->askOpenPath(main);
  if (path.isEmpty()) return;
  openProjectFile(path);
}

// Returns true only when a project has replaced the current one. The record and store are
// overwritten after the last question, so a failed read or a refused twin loses nothing of the
// open project.
bool Core::openProjectFile(const QString& path) {
  // The read and its checks never touch a window: a large file is read on a
  // worker thread while the window is held by its progress window, and the
  // file window the path came from is gone from the screen before it starts.
  OpenOffer offer;
  // The hooks are copied here, so the worker uses its own copies and does not look them up while
  // reading.
  const RunModelCheck check = windowHooks().runModelFits;
  const auto keepDraws = windowHooks().keepSamplesAsDraws;
  // The size is held at 0 or above before the cast, since a negative one would turn into a huge
  // unsigned total for the progress window.
  main->readHeld(quint64(std::max<qint64>(0, QFileInfo(path).size())), [&](std::atomic<quint64>* progress) {
    offer = openProjectOfferingTwin(path, main->record(), check, progress);
    // Done for the twin as well, although it may not be chosen: this is the slow part's only turn
    // on the worker, and the question comes after it.
    if (!keepDraws) return;
    if (offer.outcome.ok) keepDraws(offer.outcome.store);
    if (offer.twin && offer.twin->ok) keepDraws(offer.twin->store);
  });
  // Three ways on from a failed read: no twin gives the message and stops; a twin that is declined
  // stops; a twin that is accepted takes the place of the outcome and is opened like any other.
  if (!offer.outcome.ok) {
    if (!offer.twin) showWarningFree(offer.outcome.message, 0);
    if (!offer.twin || main->askOpenTwin(main, offer.outcome.message) != QMessageBox::Yes) return false;
    offer.outcome = std::move(*offer.twin);
  }
  OpenOutcome& out = offer.outcome;
  main->record() = std::move(out.record);
  main->store() = std::move(out.store);
  // The new pair is in place before it is declared saved, and the menus and the screen follow,
  // since they are drawn from it.
  main->markSaved();
  Model_DataBase& R = main->record();
  main->ChangeMenuBar1();
  main->ChangeMenuBar0(R.group_var_idx, R.model_analysis_flag);
  main->MenuBarChange3();
  main->EnableDescriptiveStatistics(R.model_flag == 1);
  initUI(main->record(), main->store());
  return true;
}

// Flag 0 saves to the project's own file; other values ask for a path. Returns true only if the
// project was written, so no project, a cancelled dialog and a failed save all give false, and the
// caller logs success only on true.
bool Core::MakeMdlFile(Model_DataBase& R, Control_DataBase& S, int flag) {
  if (R.model_flag != 1) return false;
  if (flag == 0) return main->saveProject(R, S);

  const int key = S.ReturnKey(R.control_state);
  // The store keeps the models by key, and the record being edited is put back under its own
  // before the store is written. A negative key means there is no place for it.
  if (key >= 0) S.AddMdlDB(R, key);  // stored even when the dialog is cancelled
  const QString path = main->askSaveAsPath(main, R.model_name_dir);
  if (path.isEmpty()) return false;
  QString error;
  if (!saveProjectAs(R, S, path, &error, main->heldWrites(S))) {
    showWarningFree(error.isEmpty() ? QStringLiteral("The project could not be saved.") : error, 0);
    return false;
  }
  if (!error.isEmpty()) showWarningFree(error, 0);  // saved, but its backup failed
  return true;
}

// The data must be made before the run, which works on what DataMaker leaves in the record. With
// autosave on, changes are saved twice: before the run, so that edits are on disk if it fails, and
// after it, to keep the results.
void Core::commandRun(Model_DataBase& R, Control_DataBase& S) {
  WindowHooks& h = windowHooks();
  is_run_all = 0;
  err_code.clear();
  log(R, "-500");
  if (S.autoSaveFlag() == 1) main->saveIfChanged(R, S);
  h.DataMaker(*main, R, S);
  h.run_data(*main, R, S, R.model_analysis_flag, 0, err_code);
  if (!err_code.isEmpty()) h.PrintError(*main, err_code);
  if (S.autoSaveFlag() == 1) main->saveIfChanged(R, S);
  main->ChangeMenuBar1();
  // Copied before the redraw, which may replace the record, so the closing code goes to the log
  // where the run began.
  const QString logPath = R.control_err_path;
  initUI(R, S);
  ReportCode(logPath, "503");
}

// Runs the models in order, using R for one after another. Cancelling the question returns before
// anything is logged, stored or run.
void Core::commandRunAll(Model_DataBase& R, Control_DataBase& S) {
  WindowHooks& h = windowHooks();
  const QString question = runAllQuestion(R, S);
  if (!question.isEmpty() &&
      main->askDropQuestion(main, "Run All", question, QMessageBox::Ok, QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  log(R, "-600");
  err_code.clear();
  // The loop reuses R, so the edits it holds go into the store first; otherwise they would be
  // overwritten unsaved.
  const int key = S.ReturnKey(R.control_state);
  if (key >= 0) S.AddMdlDB(R, key);
  if (S.autoSaveFlag() == 1) main->saveIfChanged(R, S);
  log(R, "600");
  for (int p = 0; p < S.control_number; ++p) {
    R.control_state = p;
    // A model that cannot be opened is skipped: it is neither run nor stored.
    if (OpenModel(R, S, p) == 0) continue;
    h.DataMaker(*main, R, S);
    log(R, "-500");
    h.run_data(*main, R, S, R.model_analysis_flag, 1, err_code);
    log(R, "503");
    // The results are put into the store under this model's key before R takes up the next model.
    S.AddMdlDB(R, S.ReturnKey(p));
  }
  // One message after the loop, so an error in one model does not hold up the others.
  if (!err_code.isEmpty()) h.PrintError(*main, err_code);
  if (S.autoSaveFlag() == 1) main->saveIfChanged(R, S);
  initUI(R, S);
  main->ChangeMenuBar1();
}

// ---------- the screen's own handlers ----------

void Core::ClickRightRun(Model_DataBase& R, Control_DataBase& S, int before, int after) {
  // The free function of the same name does the switch; a false result means there is nothing to
  // redraw. The menus are set after initUI, from the record that is then current, because they
  // depend on its grouping variable and analysis type.
  if (!::ClickRightRun(R, S, before, after)) return;
  initUI(R, S);
  Model_DataBase& r = main->record();
  main->ChangeMenuBar0(r.group_var_idx, r.model_analysis_flag);
  main->ChangeMenuBar1();
  main->EnableDescriptiveStatistics(r.model_flag == 1);
}

// Full result is switched off as well, since buildLeftColumn disables its button in the ALL view
// and it could not be turned off there.
void Core::ClickAllRun(Model_DataBase& R, Control_DataBase& S) {
  R.control_all_state = 1;
  R.model_result_flag = 0;
  initUI(R, S);
}

// The Model tab shows one model, so opening it leaves the ALL view; without that Run and Run All
// would stay off. The other tabs keep the view.
void Core::Change_Menu_State(int tab, Model_DataBase& R, Control_DataBase& S) {
  if (tab == Tab::Model) R.control_all_state = 0;
  R.menu_state = tab;
  R.model_result_flag = 0;
  initUI(R, S);
}

void Core::Change_Menu_Move(Model_DataBase& R, Control_DataBase& S) {
  R.menu_moved = R.menu_moved == 1 ? 0 : 1;
  initUI(R, S);
}

// The leading :: in the call is needed: without it the method would call itself without end.
void Core::ChangeState(Model_DataBase& R, Control_DataBase& S, int direction) {
  ::ChangeState(R, S, direction);
  initUI(R, S);
}

// The last argument tells the list window to add (1) or remove (0). show() does not wait for the
// window to close, so nothing that depends on the user's choice can follow it here.
void Core::AddModel(Model_DataBase& R, Control_DataBase& S) {
  if (R.model_flag != 1) return;  // no project, no model list
  modelList_ = new ModelAddSub(R, S, main, this, 1);
  modelList_->show();
}

void Core::SubModel(Model_DataBase& R, Control_DataBase& S) {
  if (R.model_flag != 1) return;
  modelList_ = new ModelAddSub(R, S, main, this, 0);
  modelList_->show();
}

// Takes the diagram if there is one, else the whole screen. The folder lies under the working
// directory of the process, not beside the project; mkpath also succeeds when it already exists.
void Core::PicCapture() {
  QWidget* view = diagram_ ? diagram_.data() : screen_.data();
  if (!view) return;
  const QString folder = QDir::currentPath() + "/capture";
  QDir().mkpath(folder);
  view->grab().save(nextCaptureFile(folder), "PNG");
}
