/*
 * Builds a dialog that lists the store's models and either adds or copies one, or deletes one, as
 * `kind` decides. The constructor fills the list once and sets which buttons work from the model
 * count. A click passes the selected row, which doubles as the model's position, to the free
 * NewCopyMDL or to the DeleteModel hook. The window then closes and deletes itself, so the list is
 * never refreshed.
 */
#include "ModelAddSub.h"

#include "AppConstants.h"
#include "Commands.h"
#include "Core.h"
#include "Main.h"
#include "MessageWindows.h"
#include "ModelNames.h"
#include "WindowHooks.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The colour is fixed at the call: a later setEnabled alone would leave the old one showing.
void styleButton(QPushButton* b, bool on) {
  b->setMinimumHeight(24);
  b->setEnabled(on);
  b->setStyleSheet(on ? "QPushButton { color: white; background-color: #4472C4; }"
                      : "QPushButton { color: white; background-color: grey; }");
}
}  // namespace

ModelAddSub::ModelAddSub(Model_DataBase& R, Control_DataBase& S, Main* main, Core* core, int kind)
    : main_(main), core_(core) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setWindowTitle("Model List");
  resize(200, 300);  // opens centred on the main window
  setFont(QFont("Arial", 9));
  setStyleSheet("ModelAddSub { background-color: #D9E2F3; }");

  auto* lay = new QVBoxLayout(this);
  auto* heading = new QLabel(kind == 1 ? "Add Model" : "Delete Model");
  heading->setFont(QFont("Arial", 13));
  heading->setAlignment(Qt::AlignCenter);
  heading->setMinimumHeight(30);
  lay->addWidget(heading);

  list = new QListWidget;
  // Rows are added in store order, so row i stands for model position i; sorting the list would
  // break selectedPosition.
  for (int i = 0; i < S.control_number; ++i) list->addItem(modelLabelAt(R, S, i));
  if (list->count() > 0) list->setCurrentRow(0);
  lay->addWidget(list);

  const int n = S.control_number;
  mainButton = new QPushButton(kind == 1 ? "new model" : "Delete");
  // Adding needs a free place below max_menu, while deleting must leave one model: with n = 1, 1 >
  // 1 is false and Delete is grey.
  styleButton(mainButton, kind == 1 ? n < max_menu : n > 1);
  copyButton = new QPushButton("Copy");
  styleButton(copyButton, kind == 1 && n < max_menu && list->count() > 0);
  cancelButton = new QPushButton("Cancel");
  styleButton(cancelButton, true);
  // A greyed button says why.
  limitNote_ = new QLabel;
  limitNote_->setObjectName("limitNote");
  limitNote_->setWordWrap(true);
  if (kind == 1 && n >= max_menu) {
    const QString why = QString("A project holds at most %1 models; delete one to add another.").arg(max_menu);
    limitNote_->setText(why);
    mainButton->setToolTip(why);
    copyButton->setToolTip(why);
  } else {
    limitNote_->hide();
  }
  lay->addWidget(mainButton);
  lay->addWidget(copyButton);
  lay->addWidget(limitNote_);
  lay->addWidget(cancelButton);

  if (kind == 1) {
    connect(mainButton, &QPushButton::clicked, this, [this] { NewCopyMDL(0); });
    connect(copyButton, &QPushButton::clicked, this, [this] { NewCopyMDL(1); });
  } else {
    connect(mainButton, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  }
  connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

// currentRow is -1 when no row is current; that becomes position 0.
int ModelAddSub::selectedPosition() const { return std::max(0, list->currentRow()); }

void ModelAddSub::NewCopyMDL(int flag) {
  Model_DataBase& R = main_->record();
  Control_DataBase& S = main_->store();
  // The :: reaches the free function, which this method's own name would otherwise hide.
  const QString error = ::NewCopyMDL(R, S, flag, selectedPosition());
  if (!error.isEmpty()) {
    showWarningFree(error, 0);
    // On an error the dialog stays open with its selection, and menus and main view are left
    // untouched.
    return;
  }
  main_->ChangeMenuBar0(R.group_var_idx, R.model_analysis_flag);
  main_->ChangeMenuBar1();
  core_->initUI(R, S);
  close();
}

void ModelAddSub::DeleteSelected() {
  windowHooks().DeleteModel(*main_, main_->record(), main_->store(), selectedPosition());
  close();
}
