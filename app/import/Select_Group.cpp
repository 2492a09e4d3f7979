/*
 * Lists the data columns with, below them, how many groups the column at hand gives, and on OK
 * makes that column the grouping variable. The count texts are built once in the constructor, in
 * list order, so a row number indexes both the list and counts_. The label and OK pick the column
 * by the same rule: the selected row, else the first.
 */
#include "Select_Group.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <set>

#include "AppConstants.h"
#include "AppShell.h"
#include "ImportSteps.h"
#include "Model_DataBase.h"
#include "WindowStyle.h"

// The codes 1, 1, 2 and -9999, with -9999 as the missing code, give "2 groups (the missing code
// -9999 in 1 of 4 rows)". A column number outside the names gives an empty text.
QString groupCountText(const Model_DataBase& record, int column) {
  if (column < 0 || column >= record.model_file_upper_data_all.size()) return {};
  const double missing = slotOf(record.Estimation_data, EstimationSlot::missing_value).toDouble(-9999);
  // NaN equals nothing, itself included, so a missing code of NaN needs a test of its own.
  auto isMissing = [missing](double v) { return std::isnan(missing) ? std::isnan(v) : v == missing; };
  std::set<double> groups;
  std::size_t missingRows = 0, rows = 0;
  if (column < record.model_file_lower_data_all.cols())
    for (const double code : record.model_file_lower_data_all.column(column)) {
      ++rows;
      if (isMissing(code)) ++missingRows;
      else groups.insert(code);
    }
  const QString name = record.model_file_upper_data_all[column];
  // In Run's words: rows of the missing code count as a code of their own,
  // and a column of fewer than two groups "gives only one group".
  const std::size_t codes = groups.size() + (missingRows > 0 ? 1 : 0);
  QString text = groups.size() < 2 ? QString("%1 : gives only one group").arg(name)
                                   : QString("%1 : %2 groups").arg(name).arg(groups.size());
  const QString code = QString::number(missing, 'g', 15);
  // Without the test of rows, an empty column, 0 missing of 0 rows, would say that every value was
  // missing.
  if (rows > 0 && missingRows == rows)
    text += QString(" (every value was read as the missing code %1)").arg(code);
  else if (missingRows > 0)
    text += QString(" (the missing code %1 in %2 of %3 rows)").arg(code).arg(missingRows).arg(rows);
  // The limit is tested with the missing code counted in, so the warning can come one group before
  // the shown count reaches kGroupSlots.
  if (codes >= std::size_t(velmora::api::kGroupSlots))
    text += QString(". The grouping variable must have fewer than %1 groups.").arg(velmora::api::kGroupSlots);
  return text;
}

Select_Group::Select_Group(Model_DataBase& record, Control_DataBase& store, AppShell& shell)
    : record_(record), store_(store), shell_(shell) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle(QStringLiteral("Select grouping variable"));
  resize(300, 300);
  applyWindowStyle(this, false);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->addItems(record.model_file_upper_data_all);
  for (int c = 0; c < record.model_file_upper_data_all.size(); ++c) counts_ << groupCountText(record, c);
  layout->addWidget(list_);
  // A multilevel analysis needs two groups: the count is shown before OK.
  count_ = new QLabel(this);
  count_->setWordWrap(true);
  layout->addWidget(count_);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &Select_Group::OBTN);
  connect(list_, &QListWidget::currentRowChanged, this, &Select_Group::showCount);
  connect(list_, &QListWidget::itemSelectionChanged, this, &Select_Group::showCount);
  showCount();
}

void Select_Group::showCount() {
  const auto selected = list_->selectedItems();
  const int row = !selected.isEmpty() ? list_->row(selected.first()) : list_->count() > 0 ? 0 : -1;
  // Row -1, for an empty list, gives an empty text here.
  count_->setText(counts_.value(row));
}

void Select_Group::OBTN() {
  if (list_->count() == 0) return;
  const auto selected = list_->selectedItems();
  const QString name = selected.isEmpty() ? list_->item(0)->text() : selected.first()->text();
  if (!selectGroup(record_, name)) return;
  // WA_DeleteOnClose deletes through deleteLater, so the members stay valid for the calls below,
  // until control returns to the event loop.
  close();
  shell_.ChangeMenuBar0(record_.group_var_idx, record_.model_analysis_flag);
  shell_.ChangeMenuBar1();
  shell_.saveProject(record_, store_);
  shell_.initUI(record_, store_);
}
