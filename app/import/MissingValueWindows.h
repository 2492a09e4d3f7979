#pragma once
// The list of cells replaced at import with the choice of the missing code
// (`ShowMissingValue`), and the count of cells equal to a code
// (`MissingValueCheckOption`, command 37).

#include <vector>

#include <QWidget>

#include "data_import.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class AppShell;
class Model_DataBase;
class Control_DataBase;

// The most missing cells the window lists one by one; a last line counts the rest.
inline constexpr int kListedMissingCells = 100;
// "… and 32,767,898 more".
QString moreMissingCellsLine(qint64 more);

class ShowMissingValue : public QWidget {
  Q_OBJECT
 public:
  ShowMissingValue(const std::vector<data_import::MissingCell>& cells, Model_DataBase& record,
                   Control_DataBase& store, AppShell& shell);

  QListWidget* list() const { return list_; }
  QLineEdit* field() const { return field_; }

 public slots:
  void ClickPb();

 private:
  Model_DataBase& record_;
  Control_DataBase& store_;
  AppShell& shell_;
  QListWidget* list_;
  QLineEdit* field_;
};

class MissingValueCheckOption : public QWidget {
  Q_OBJECT
 public:
  MissingValueCheckOption(Model_DataBase& record, Control_DataBase& store, AppShell& shell);

  QLabel* totalLabel() const { return counts_[0]; }
  QLabel* withMissingLabel() const { return counts_[1]; }
  QLabel* withoutMissingLabel() const { return counts_[2]; }
  QTableWidget* table() const { return table_; }
  QLineEdit* field() const { return field_; }

 public slots:
  void ChangeMissingValue();

 private:
  Model_DataBase& record_;
  QLabel* counts_[3];
  QTableWidget* table_;
  QLineEdit* field_;
};
