/*
 * Shows results on screen and starts their export. installReportWindows puts lambdas into the hook
 * table, through which the shell reaches the functions and windows here. ShowData writes the
 * report lines into a text view at the size kept in the model record, and AdjustFontSize changes
 * only that stored number. Sel_Output collects ticks and either opens a Select_Print_Score table
 * per ticked score or hands the ticks to writeExport. Sel_Output keeps references to both
 * databases, so these must outlive it.
 */
#include "ReportWindows.h"

#include "AppShell.h"
#include "ExportFiles.h"
#include "MessageWindows.h"
#include "ReportModel.h"
#include "ResultCsv.h"
#include "WindowHooks.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

namespace {

// The order is fixed by use: the index is the checkbox number and the slot in the array given to
// writeExport, and entries 1 to 3 are score kinds 0 to 2.
const char* const ChoiceTexts[ExportChoiceCount] = {
    "Full result (e.g., parameter estimates, fit indices)", "Standardized component/factor scores",
    "Unstandardized component/factor scores",              "Indicators' imputed scores",
    "Model comparison result",                             "Mediation analysis result",
    "Conditional process analysis result"};

bool isHtml(const QString& line) { return line.trimmed().startsWith('<'); }

// A plain line laid out in columns by runs of blanks (the engine's own text
// report) keeps its columns on one line; every other line wraps to the view.
bool inColumns(const QString& line) { return !isHtml(line) && line.contains(QStringLiteral("  ")); }

// The first line goes into the block that a cleared document already has; inserting one there
// would put an empty line above the report.
void appendLine(QTextCursor& c, const QString& line, bool first) {
  if (!first) c.insertBlock();
  QTextBlockFormat block = c.blockFormat();
  // Set for every line, true or false, because a new block inherits the format of the one before
  // it. Otherwise the lines after a column line would not wrap either.
  block.setNonBreakableLines(inColumns(line));
  c.setBlockFormat(block);
  if (isHtml(line)) c.insertHtml(line);
  else c.insertText(line);
}

}  // namespace

void ShowData(QTextEdit& view, const Model_DataBase& R, const Control_DataBase& S) {
  view.setStyleSheet(QString("font: %1pt \"Arial\";").arg(R.text_view_font_size));
  // Every line is read whole without scrolling sideways; the tables keep
  // their own widths.
  view.setLineWrapMode(QTextEdit::WidgetWidth);
  view.clear();
  QTextCharFormat format;
  format.setFontWeight(70);
  format.setFontPointSize(R.text_view_font_size + 2);
  QTextCursor c(view.document());
  c.setCharFormat(format);
  QStringList lines;
  // State 1 shows the lines kept for the whole project. Any other state shows the model's own
  // lines, then the added ones if their flag is set, then the post-added ones.
  if (R.control_all_state == 1) {
    lines = S.control_mdl_all_result;
  } else {
    lines = R.model_result;
    if (R.model_result_flag == 1) lines << R.model_result_add;
    lines << R.model_result_post_add;
  }
  bool first = true;
  for (const QString& line : lines) {
    appendLine(c, line, first);
    // Inserted HTML can leave its own character format at the cursor, so the report's format is
    // set again before the next line.
    c.setCharFormat(format);
    first = false;
  }
  // A fresh report is read from its first line.
  view.moveCursor(QTextCursor::Start);
  view.horizontalScrollBar()->setValue(0);
  view.verticalScrollBar()->setValue(0);
}

void AdjustFontSize(Model_DataBase& R, int direction) {
  if (direction == 1) ++R.text_view_font_size;
  else if (R.text_view_font_size > 1) --R.text_view_font_size;
}

Sel_Output::Sel_Output(Model_DataBase& R, Control_DataBase& S, int mode) : record_(R), store_(S), mode_(mode) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(mode == 1 ? "Export Result" : "View Individual Scores");
  setFont(QFont("Arial", 9));
  resize(340, 200);
  const int key = S.ReturnKey(R.control_state);
  // In the order of ChoiceTexts. The full result is offered only in export mode, and the last
  // three only when their stored results are not empty.
  const bool enabled[ExportChoiceCount] = {
      mode == 1, true, true, true, !S.control_result_model_comparison_row.isEmpty(), !R.result_id_effect.isEmpty(),
      !R.result_md_effect.isEmpty()};
  (void)key;
  for (int i = 0; i < ExportChoiceCount; ++i) {
    auto* b = new QCheckBox(ChoiceTexts[i], this);
    b->setObjectName(QString("choice%1").arg(i));
    b->setEnabled(enabled[i]);
    // All boxes are created in both modes, so boxes_ holds no null pointer. Score mode shows
    // entries 1 to 3 and moves them up one place: entry 1 stands at y 10 instead of 30.
    const bool shown = mode == 1 || (i >= 1 && i <= 3);
    b->setGeometry(10, mode == 1 ? 10 + 20 * i : 10 + 20 * (i - 1), 300, 20);
    b->setVisible(shown);
    boxes_[std::size_t(i)] = b;
  }
  auto* ok = new QPushButton("OK", this);
  ok->setGeometry(210, 160, 60, 30);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setGeometry(270, 160, 60, 30);
  selectAll_ = new QCheckBox("Select all", this);
  selectAll_->setGeometry(10, 170, 160, 20);
  connect(ok, &QPushButton::clicked, this, [this] { OBTN(); });
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  connect(selectAll_, &QCheckBox::toggled, this, [this](bool on) { SelAll(on); });
}

void Sel_Output::SelAll(bool on) {
  // isHidden reports an explicit hide, so this also works before the window is shown, when
  // isVisible would be false for each box. Hidden or disabled choices stay unticked.
  for (QCheckBox* b : boxes_)
    if (!b->isHidden() && b->isEnabled()) b->setChecked(on);
}

void Sel_Output::OBTN(const QString& chosenFolder) {
  if (std::none_of(boxes_.begin(), boxes_.end(), [](const QCheckBox* b) { return b->isChecked(); })) {
    // Nothing to write or show: the window stays for a choice.
    showWarningFree(mode_ == 1 ? NothingTickedToExport : NothingTickedToView, 0);
    return;
  }
  if (mode_ == 0) {
    // Box i opens score kind i - 1, so box 3 shows the imputed data, kind 2. The tables get no
    // parent, so they stay open when this window closes and is deleted.
    for (int i = 1; i <= 3; ++i)
      if (boxes_[std::size_t(i)]->isChecked())
        (new Select_Print_Score(record_, store_, i - 1, ChoiceTexts[i]))->show();
    close();
    return;
  }
  QString folder = chosenFolder;
  if (folder.isEmpty()) {
    const QString start = projectFolder(record_);
    folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose the folder of the exported files"), start);
    if (folder.isEmpty()) return;  // cancelled: the window stays open
  }
  std::array<bool, ExportChoiceCount> checked{};
  for (int i = 0; i < ExportChoiceCount; ++i) checked[std::size_t(i)] = boxes_[std::size_t(i)]->isChecked();
  QStringList failed;
  // A negative result means that the project name is unusable; single files that failed come back
  // in `failed`. The window closes in both cases, after the message.
  if (writeExport(record_, store_, folder, checked, failed) < 0)
    showWarningFree("The project name cannot be used in a file name.", 0);
  else if (!failed.isEmpty())
    showWarningFree("These files could not be written:\n" + failed.join("\n"), 0);
  close();
}

Select_Print_Score::Select_Print_Score(const Model_DataBase& R, const Control_DataBase& S, int kind,
                                       const QString& title) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(title);
  setFont(QFont("Arial", 9));
  resize(500, 400);  // opens centred on the main window
  const Rows m = scoreMatrix(R, S, kind);
  // The first row sets the column count, and an empty matrix gives an empty table. Longer rows are
  // cut to that count, shorter ones leave cells without an item.
  const std::size_t columns = m.empty() ? 0 : m[0].size();
  table_ = new QTableWidget(int(m.size()), int(columns), this);
  table_->setGeometry(10, 10, 480, 340);
  table_->setHorizontalHeaderLabels(scoreColumns(R, S, kind, columns));
  table_->setVerticalHeaderLabels(scoreRowNumbers(S, S.ReturnKey(R.control_state), m.size()));
  table_->horizontalHeader()->setDefaultSectionSize(60);
  table_->verticalHeader()->setDefaultSectionSize(30);
  for (std::size_t r = 0; r < m.size(); ++r)
    for (std::size_t c = 0; c < m[r].size() && c < columns; ++c) {
      auto* item = new QTableWidgetItem(t3(m[r][c]));
      item->setTextAlignment(Qt::AlignCenter);
      // The table takes ownership of the item and deletes it.
      table_->setItem(int(r), int(c), item);
    }
  auto* ok = new QPushButton("OK", this);
  ok->setGeometry(220, 360, 60, 30);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
}

void installReportWindows(WindowHooks& h) {
  h.ShowData = [](QTextEdit& view, Model_DataBase& R, Control_DataBase& S) { ShowData(view, R, S); };
  h.AdjustFontSize = [](AppShell&, Model_DataBase& R, Control_DataBase&, int up) { AdjustFontSize(R, up); };
  h.PrintData = [](AppShell& shell, Model_DataBase& R, Control_DataBase& S) {
    const QString path =
        QFileDialog::getSaveFileName(shell.mainWidget(), "Save file", projectFolder(R), "csv file (*.csv)");
    // An empty path means that the dialog was cancelled, so no message is shown.
    if (path.isEmpty()) return;
    if (!PRINTCSV(R, S, path)) showWarningFree("The file could not be written:\n" + path, 0);
  };
  h.ViewResult = [](AppShell&, Model_DataBase& R, Control_DataBase& S) { (new Sel_Output(R, S, 1))->show(); };
  h.Sel_Output = [](AppShell&, Model_DataBase& R, Control_DataBase& S) { (new Sel_Output(R, S, 0))->show(); };
}
