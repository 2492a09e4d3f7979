#include "Select_Group.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppShell.h"
#include "ImportSteps.h"
#include "Model_DataBase.h"
#include "WindowStyle.h"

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
  layout->addWidget(list_);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &Select_Group::OBTN);
}

void Select_Group::OBTN() {
  if (list_->count() == 0) return;
  const auto selected = list_->selectedItems();
  const QString name = selected.isEmpty() ? list_->item(0)->text() : selected.first()->text();
  if (!selectGroup(record_, name)) return;
  close();
  shell_.ChangeMenuBar0(record_.group_var_idx, record_.model_analysis_flag);
  shell_.ChangeMenuBar1();
  shell_.saveProject(record_, store_);
  shell_.initUI(record_, store_);
}
