#pragma once
// The model list dialog "Model List": adding or copying a model (kind 1) or
// deleting one (kind 0).

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QWidget>

class Core;
class Main;
class QLabel;
class QListWidget;
class QPushButton;

class ModelAddSub : public QWidget {
  Q_OBJECT
 public:
  ModelAddSub(Model_DataBase& record, Control_DataBase& store, Main* main, Core* core, int kind);

  // Adds an empty model (flag 0) or a copy of the selected one (flag 1).
  void NewCopyMDL(int flag);
  void DeleteSelected();

  QListWidget* list;
  QPushButton* mainButton;
  QPushButton* copyButton;
  QPushButton* cancelButton;
  // Why "new model" and "Copy" are grey at the model limit; hidden otherwise.
  QLabel* limitNote() const { return limitNote_; }

 private:
  int selectedPosition() const;
  QLabel* limitNote_;
  Main* main_;
  Core* core_;
};
