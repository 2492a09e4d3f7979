#pragma once
// The Result tab's report view, its font size, the result file's save
// dialog, the export window and the score tables.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QCheckBox>
#include <QWidget>

#include <array>

class QTextEdit;
class QTableWidget;
struct WindowHooks;

// ShowData, AdjustFontSize, PrintData, ViewResult (export) and Sel_Output (scores) into the window table.
void installReportWindows(WindowHooks& hooks);

// Fills the view with the current model's report or, for "ALL", the project's lines.
void ShowData(QTextEdit& view, const Model_DataBase& record, const Control_DataBase& store);
// direction 1 enlarges, 0 reduces (never below 1).
void AdjustFontSize(Model_DataBase& record, int direction);

// OK of the choice window with no box ticked.
inline const QString NothingTickedToExport = QStringLiteral("Nothing is ticked: tick what to export, then OK.");
inline const QString NothingTickedToView = QStringLiteral("Nothing is ticked: tick the scores to view, then OK.");

// The choice window: mode 1 export, 0 score view.
class Sel_Output : public QWidget {
  Q_OBJECT
 public:
  Sel_Output(Model_DataBase& record, Control_DataBase& store, int mode);

  QCheckBox* box(int i) const { return boxes_[std::size_t(i)]; }
  QCheckBox* selectAll() const { return selectAll_; }
  // "OK": score mode opens the tables; export mode asks for a folder (`folder` skips the dialog).
  void OBTN(const QString& folder = QString());

 private:
  void SelAll(bool on);
  Model_DataBase& record_;
  Control_DataBase& store_;
  int mode_;
  std::array<QCheckBox*, 7> boxes_{};
  QCheckBox* selectAll_;
};

// One score table: kind 0 standardized, 1 unstandardized scores, 2 imputed data.
class Select_Print_Score : public QWidget {
  Q_OBJECT
 public:
  Select_Print_Score(const Model_DataBase& record, const Control_DataBase& store, int kind, const QString& title);
  QTableWidget* table() const { return table_; }

 private:
  QTableWidget* table_;
};
