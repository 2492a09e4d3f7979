#pragma once
// The "Descriptive Statistics" window: chosen statistics of chosen data
// columns, optionally split by one column, with a CSV export.

#include "DescriptiveStats.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QTableWidget;
class Model_DataBase;
class Control_DataBase;

class Descriptive_statistics : public QWidget {
  Q_OBJECT
 public:
  // `workFolder` is where the export is proposed.
  Descriptive_statistics(Model_DataBase& db, Control_DataBase& cdb, const QString& workFolder,
                         QWidget* parent = nullptr);

  QListWidget* leftList() const { return left_; }
  QListWidget* variablesList() const { return variables_; }
  QListWidget* splitList() const { return split_; }
  QCheckBox* statisticBox(int code) const { return boxes_[code]; }
  QLineEdit* missingField() const { return missing_; }
  QTableWidget* table() const { return table_; }
  const DescriptiveTable& shownTable() const { return shown_; }

  void addVariables();
  void removeVariables();
  void addSplit();
  void removeSplit();
  // Writes the export to `path`; false when it cannot be written.
  bool exportTo(const QString& path) const;

 private:
  void redraw();
  void exportDialog();
  int columnOf(const QString& name) const;
  void insertInOrder(QListWidget* list, const QString& name);

  Model_DataBase& db_;
  QString workFolder_, projectName_;
  QStringList names_;
  DataMatrix data_;  // shares the table's block
  QListWidget *left_, *variables_, *split_;
  std::array<QCheckBox*, kDescriptiveCodes> boxes_{};
  QLineEdit* missing_;
  QTableWidget* table_;
  DescriptiveTable shown_;
};
