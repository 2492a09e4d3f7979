/*
 * Shows descriptive statistics of chosen columns and exports them as CSV. The three name lists,
 * the check boxes and the missing-value field together hold the request; redraw reads them all,
 * builds shown_ and refills the table. Handlers that move names call redraw themselves, while the
 * boxes and the field reach it through their signals. exportTo writes shown_, so the file holds
 * what the last redraw displayed. The lists store names only, and columnOf turns a name back into
 * its data column.
 */
#include "DescriptiveWindow.h"

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "NumberText.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton* blueButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(60, 30);
  b->setStyleSheet("QPushButton{color:white;background:#4472C4;border:none;}");
  return b;
}

QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QListWidget* whiteList(QWidget* parent) {
  auto* l = new QListWidget(parent);
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  l->setStyleSheet("background:white;");
  return l;
}

// With nothing selected the first entry counts as chosen, so an arrow works without a selection.
// The result is empty only for an empty list, which a caller using first() has to rule out.
QStringList selectedOrFirst(QListWidget* list) {
  QStringList names;
  for (auto* item : list->selectedItems()) names << item->text();
  if (names.isEmpty() && list->count() > 0) names << list->item(0)->text();
  return names;
}

}  // namespace

Descriptive_statistics::Descriptive_statistics(Model_DataBase& db, Control_DataBase& cdb,
                                               const QString& workFolder, QWidget* parent)
    : QWidget(parent), db_(db), workFolder_(workFolder) {
  projectName_ = db.model_name;
  (void)cdb;
  names_ = db.model_file_upper_data_all;
  data_ = db.model_file_lower_data_all;
  setWindowTitle("Descriptive Statistics");
  resize(780, 720);
  setFont(QFont("Arial", 9));
  setStyleSheet("Descriptive_statistics{background:#D9E2F3;}");
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program

  left_ = whiteList(this);
  left_->addItems(names_);
  variables_ = whiteList(this);
  split_ = whiteList(this);

  auto* arrows = new QVBoxLayout;
  // The first pair of arrows serves the variables list, the second pair the split list.
  QPushButton* buttons[4] = {blueButton("→", this), blueButton("←", this), blueButton("→", this),
                             blueButton("←", this)};
  for (auto* b : buttons) arrows->addWidget(b);
  connect(buttons[0], &QPushButton::clicked, this, &Descriptive_statistics::addVariables);
  connect(buttons[1], &QPushButton::clicked, this, &Descriptive_statistics::removeVariables);
  connect(buttons[2], &QPushButton::clicked, this, &Descriptive_statistics::addSplit);
  connect(buttons[3], &QPushButton::clicked, this, &Descriptive_statistics::removeSplit);

  auto* lists = new QVBoxLayout;
  lists->addWidget(boldLabel("Variables", this));
  lists->addWidget(variables_);
  lists->addWidget(boldLabel("Split by", this));
  lists->addWidget(split_);

  for (int c = 0; c < kDescriptiveCodes; ++c) {
    // The index in boxes_ is the statistic's code, and redraw relies on that when it collects the
    // checked ones.
    boxes_[c] = new QCheckBox(descriptiveLabel(c), this);
    connect(boxes_[c], &QCheckBox::toggled, this, &Descriptive_statistics::redraw);
  }
  const double code = db.Estimation_data[EstimationSlot::missing_value].toDouble();
  // Missing cells are found by exact comparison, so the code is written with 17 significant
  // digits, enough to read back the same double. A nan code leaves the field empty, which means no
  // missing value.
  missing_ = new QLineEdit(NumText(code) == "nan" ? QString() : QString::number(code, 'g', 17), this);
  missing_->setFixedSize(60, 20);
  missing_->setAlignment(Qt::AlignCenter);
  connect(missing_, &QLineEdit::textChanged, this, &Descriptive_statistics::redraw);

  auto* checks = new QVBoxLayout;
  checks->addWidget(boldLabel("Central Tendency", this));
  // The boxes are grouped by topic here. The table rows still follow the order of the codes, so
  // the total count comes last.
  for (int c : {kMean, kMedian, kSd}) checks->addWidget(boxes_[c]);
  checks->addWidget(boldLabel("Sample size", this));
  for (int c : {kNonMissing, kMissing, kTotal}) checks->addWidget(boxes_[c]);
  auto* missingRow = new QHBoxLayout;
  missingRow->addWidget(new QLabel("Missing value:", this));
  missingRow->addWidget(missing_);
  checks->addLayout(missingRow);
  checks->addWidget(boldLabel("Dispersion measure", this));
  for (int c : {kMin, kMax}) checks->addWidget(boxes_[c]);
  checks->addWidget(boldLabel("Distribution", this));
  for (int c : {kSkewness, kKurtosis}) checks->addWidget(boxes_[c]);

  auto* top = new QHBoxLayout;
  top->addWidget(left_);
  top->addLayout(arrows);
  top->addLayout(lists);
  top->addLayout(checks);

  table_ = new QTableWidget(this);
  table_->setStyleSheet("background:white;");
  // Rows of the text's height, and the statistics' checks close together: the
  // result shows a dozen rows at a time, not four.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->setMinimumHeight(12 * (table_->fontMetrics().height() + 6));
  checks->setSpacing(1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  auto* exportButton = blueButton("Export", this);
  auto* closeButton = blueButton("Close", this);
  bottom->addWidget(exportButton);
  bottom->addWidget(closeButton);
  connect(exportButton, &QPushButton::clicked, this, &Descriptive_statistics::exportDialog);
  connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addLayout(bottom);
  // redraw uses the table, the boxes and the missing-value field, so the first call has to wait
  // until all of them exist.
  redraw();
}

// Gives the first match, or -1 for a name that is not a data column.
int Descriptive_statistics::columnOf(const QString& name) const { return int(names_.indexOf(name)); }

// Expects the list to be in data-column order already and keeps it so: with columns A, B, C and a
// list of A and C, B goes in at position 1.
void Descriptive_statistics::insertInOrder(QListWidget* list, const QString& name) {
  const int col = columnOf(name);
  int at = 0;
  while (at < list->count() && columnOf(list->item(at)->text()) < col) ++at;
  list->insertItem(at, name);
}

void Descriptive_statistics::addVariables() {
  // Names stay in the left list when added, so a name may be picked again; the search keeps it
  // from appearing twice.
  for (const QString& name : selectedOrFirst(left_))
    if (variables_->findItems(name, Qt::MatchExactly).isEmpty()) insertInOrder(variables_, name);
  redraw();
}

void Descriptive_statistics::removeVariables() {
  // The names are collected as texts first, so deleting items does not disturb the loop. Deleting
  // a QListWidgetItem also takes it out of its list.
  for (const QString& name : selectedOrFirst(variables_))
    for (auto* item : variables_->findItems(name, Qt::MatchExactly)) delete item;
  redraw();
}

void Descriptive_statistics::addSplit() {
  // There is at most one split column. The check for an empty left list also guarantees that
  // first() below has an element.
  if (split_->count() > 0 || left_->count() == 0) return;
  const QString name = selectedOrFirst(left_).first();
  // The split column leaves both other lists, so it cannot be analysed and split by at the same
  // time, nor added again while it is in use.
  for (auto* item : variables_->findItems(name, Qt::MatchExactly)) delete item;
  for (auto* item : left_->findItems(name, Qt::MatchExactly)) delete item;
  split_->addItem(name);
  redraw();
}

void Descriptive_statistics::removeSplit() {
  if (split_->count() == 0) return;
  // The text is read before the item is deleted. takeItem hands ownership to the caller, hence the
  // delete.
  const QString name = split_->item(0)->text();
  delete split_->takeItem(0);
  // The name returns to the left list only, even if it was among the variables before the split.
  insertInOrder(left_, name);
  redraw();
}

void Descriptive_statistics::redraw() {
  // Every statistic leaves the missing cells out, so each one needs the code.
  missing_->setEnabled(std::any_of(boxes_.begin(), boxes_.end(), [](QCheckBox* b) { return b->isChecked(); }));
  DescriptiveRequest r;
  r.data = data_;
  r.names = names_;
  // The list is kept in data-column order, so the request gets its variables in that order too.
  for (int i = 0; i < variables_->count(); ++i) r.variables.push_back(columnOf(variables_->item(i)->text()));
  if (split_->count() > 0) r.split = columnOf(split_->item(0)->text());
  for (int c = 0; c < kDescriptiveCodes; ++c)
    if (boxes_[c]->isChecked()) r.codes.push_back(c);
  r.missing = missingValueOf(missing_->text());
  shown_ = buildDescriptiveTable(r);

  // clear removes items and headers but keeps the table's size, so the counts are set anew. They
  // must be set before setItem, which needs existing rows and columns.
  table_->clear();
  table_->setColumnCount(int(shown_.columns.size()));
  table_->setRowCount(int(shown_.rows.size()));
  table_->setHorizontalHeaderLabels(shown_.columns);
  QStringList labels;
  for (size_t i = 0; i < shown_.rows.size(); ++i) {
    labels << shown_.rows[i].label;
    // Group rows have no cells, so only their header text shows. Items passed to setItem belong to
    // the table.
    for (int c = 0; c < shown_.rows[i].cells.size(); ++c) {
      auto* item = new QTableWidgetItem(shown_.rows[i].cells[c]);
      item->setTextAlignment(Qt::AlignCenter);
      table_->setItem(int(i), c, item);
    }
  }
  table_->setVerticalHeaderLabels(labels);
}

bool Descriptive_statistics::exportTo(const QString& path) const {
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
  // export leaves an existing file as it was. commit also returns false after a write error, which
  // covers the write call.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(descriptiveCsv(shown_).toUtf8());
  return file.commit();
}

void Descriptive_statistics::exportDialog() {
  // The proposed name never overwrites an existing file.
  QString proposal = QString("%1/%2_descriptive_statistics.csv").arg(workFolder_, projectName_);
  // If the plain name and the one with (1) exist, the proposal ends in (2).
  for (int k = 1; QFile::exists(proposal); ++k)
    proposal = QString("%1/%2_descriptive_statistics(%3).csv").arg(workFolder_, projectName_).arg(k);
  const QString path = QFileDialog::getSaveFileName(this, "Save file", proposal, "csv file (*.csv)");
  // Cancelling the file dialog closes this window as well.
  if (path.isEmpty()) {
    close();
    return;
  }
  exportTo(path);
}
