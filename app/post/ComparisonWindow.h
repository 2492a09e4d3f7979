#pragma once
// The "Model Comparison" window: chooses models of one shared bootstrap chain,
// calls test_dif of engine_comparison per fit measure and stores the pairwise
// differences in the report and comparison lists.

#include <QString>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class AppShell;
class Model_DataBase;
class Control_DataBase;

class Model_comparison : public QWidget {
  Q_OBJECT
 public:
  // engineFolder: the folder holding engine_comparison.so.
  Model_comparison(Model_DataBase& db, Control_DataBase& cdb, AppShell& core, const QString& engineFolder,
                   QWidget* parent = nullptr);

  QListWidget* models() const { return models_; }
  QListWidget* comparability() const { return comparability_list_; }
  QListWidget* compared() const { return compared_; }
  QComboBox* fitBox() const { return fit_; }
  QPushButton* okButton() const { return ok_; }
  // Why OK is disabled; empty while it is enabled.
  QLabel* okReason() const { return reason_; }
  // The 1-based model number an item of the models or compared list stands for.
  static int modelNumber(const QListWidgetItem* item);
  // The item of a list that stands for model `number`, or null.
  static QListWidgetItem* itemOfModel(const QListWidget* list, int number);

  void assign();
  void remove();
  // False when the library failed or the series differ; nothing is stored then.
  bool run();

 private:
  void evaluateOk();
  std::vector<int> comparedNumbers() const;
  Model_DataBase& db_;
  Control_DataBase& cdb_;
  AppShell& core_;
  QString engineFolder_;
  QStringList comparability_;
  QListWidget* models_;
  QListWidget* comparability_list_;
  QListWidget* compared_;
  QComboBox* fit_;
  QPushButton* ok_;
  QLabel* reason_;
};
