/*
 * Two windows about the code that stands for a missing value: one lists the cells replaced at
 * import and can change the code, the other counts the cells equal to a typed code. Both keep a
 * reference to the record, not a copy, so it must outlive them, and they work on the project it
 * holds when the user acts. The calculations are left to the import steps; the windows pass on the
 * text of their field and show what comes back.
 */
#include "MissingValueWindows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "AppShell.h"
#include "Control_DataBase.h"
#include "ImportSteps.h"
#include "Model_DataBase.h"
#include "WindowStyle.h"

#include <algorithm>

// The cells are read only during construction and need not outlive it. The record and store are
// merely remembered here, so the window can be built before a new project is moved into them.
ShowMissingValue::ShowMissingValue(const std::vector<data_import::MissingCell>& cells, Model_DataBase& record,
                                   Control_DataBase& store, AppShell& shell)
    : record_(record), store_(store), shell_(shell) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(QStringLiteral("Check Missing Value"));
  resize(310, 350);
  applyWindowStyle(this, false);

  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QString::fromUtf8(
      "Variables in your dataset must contain only\nnumeric values except for their names in the first row.\n"
      "Any nonnumeric characters in the following rows\nare treated as missing values and are replaced with -9999\n"
      "(Velmora\u2019s default missing value) as follows."), this);
  note->setFont(QFont(QStringLiteral("Arial"), 8));
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);

  list_ = new QListWidget(this);
  // One size for all lines spares the list from measuring each of them.
  list_->setUniformItemSizes(true);
  // A sparse sheet can make millions of missing cells: the list shows the
  // first of them and says how many more there are.
  const std::size_t shown = std::min(cells.size(), std::size_t(kListedMissingCells));
  for (std::size_t i = 0; i < shown; ++i) list_->addItem(data_import::missing_cell_line(cells[i]));
  if (cells.size() > shown) list_->addItem(moreMissingCellsLine(qint64(cells.size() - shown)));
  layout->addWidget(list_);

  auto* code_row = new QHBoxLayout;
  code_row->addWidget(new QLabel(QStringLiteral("Missing value : "), this));
  field_ = new QLineEdit(QStringLiteral("-9999"), this);
  code_row->addWidget(field_);
  layout->addLayout(code_row);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  for (auto* b : {ok, cancel}) {
    b->setFixedSize(60, 30);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &ShowMissingValue::ClickPb);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

QString moreMissingCellsLine(qint64 more) {
  // The English locale is fixed so that thousands are grouped by commas whatever the system's
  // settings: 1234 becomes 1,234.
  return QStringLiteral("\u2026 and %1 more").arg(QLocale(QLocale::English).toString(more));
}

void ShowMissingValue::ClickPb() {
  // The code the cells hold already changes nothing, and leaves nothing unsaved.
  const double code = missingCodeFromText(field_->text());
  if (code != record_.Estimation_data[EstimationSlot::missing_value].toDouble()) {
    applyMissingCode(record_, store_, code);
    // Runs after the new code is in both record and store, so the main window is rebuilt from the
    // changed data.
    shell_.initUI(record_, store_);
  }
  close();
}

// The store and shell are accepted but not kept: counting needs the record alone.
MissingValueCheckOption::MissingValueCheckOption(Model_DataBase& record, Control_DataBase&, AppShell&)
    : record_(record) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(QStringLiteral("Check Missing Value"));
  resize(420, 260);
  applyWindowStyle(this);

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const char* titles[] = {"Total number of observations :",
                          "Total number of observations including missing values :",
                          "Total number of observations without any missing values :"};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(QString::fromLatin1(titles[i]), this), i, 0);
    counts_[i] = new QLabel(this);
    counts_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(counts_[i], i, 1);
  }
  layout->addLayout(grid);

  // The full list of names, so a column chosen for grouping is counted as well.
  const QStringList& names = record.model_file_upper_data_all;
  table_ = new QTableWidget(1, names.size(), this);
  table_->setHorizontalHeaderLabels(names);
  table_->setVerticalHeaderLabels({QStringLiteral("# of missing values")});
  table_->horizontalHeader()->setDefaultSectionSize(60);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(table_);

  auto* code_row = new QHBoxLayout;
  code_row->addWidget(new QLabel(QStringLiteral("Missing value : "), this));
  field_ = new QLineEdit(valueText(record.Estimation_data[EstimationSlot::missing_value]), this);
  field_->setFixedSize(100, 20);
  field_->setAlignment(Qt::AlignCenter);
  code_row->addWidget(field_);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  code_row->addWidget(cancel);
  layout->addLayout(code_row);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  // Connected after the field has its first text, which therefore sends no signal here; the call
  // below fills the counts the first time.
  connect(field_, &QLineEdit::textChanged, this, &MissingValueCheckOption::ChangeMissingValue);
  ChangeMissingValue();
}

void MissingValueCheckOption::ChangeMissingValue() {
  const int columns = record_.model_file_upper_data_all.size();
  // Each edit of the field scans the whole table again, so the time taken grows with the data.
  const auto count = countMissing(record_.model_file_lower_data_all, columns, field_->text());
  // Half-typed text such as a lone minus sign is no number: the last counts stay on display until
  // the text is numeric again.
  if (!count) return;
  const int numbers[] = {count->rows, count->rowsWithMissing, count->rowsWithoutMissing};
  // The two blanks keep the right-aligned number off the edge.
  for (int i = 0; i < 3; ++i) counts_[i]->setText(QString::number(numbers[i]) + QStringLiteral("  "));
  for (int j = 0; j < columns; ++j) {
    // The index stays in range because countMissing sized perColumn with this same number of
    // columns.
    auto* item = new QTableWidgetItem(QString::number(count->perColumn[size_t(j)]));
    item->setTextAlignment(Qt::AlignCenter);
    // The table takes ownership of the item and deletes the one it replaces, so repeated edits
    // pile up nothing.
    table_->setItem(0, j, item);
  }
}
