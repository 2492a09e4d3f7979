#pragma once
// The "View Model Comparison" window: the project's stored comparison texts
// and the export of its comparison rows.

#include "ComparisonLogic.h"

#include <QWidget>

class QTextEdit;
class Control_DataBase;
class Value;

// The stored export list (texts and lists of rows) in the form the CSV takes.
std::vector<ComparisonExport> comparisonExportList(const Value& stored);

class View_Model_Comparison : public QWidget {
  Q_OBJECT
 public:
  View_Model_Comparison(const Control_DataBase& cdb, const QString& projectName, const QString& workFolder,
                        QWidget* parent = nullptr);
  QTextEdit* view() const { return view_; }
  bool exportTo(const QString& path) const;

 private:
  void exportDialog();
  const Control_DataBase& cdb_;
  QString projectName_, workFolder_;
  QTextEdit* view_;
};
