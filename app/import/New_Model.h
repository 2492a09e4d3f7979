#pragma once
// The "New Model" dialog: names the project, picks the data file and the save
// location, reads the file and creates the project from it.

#include <QWidget>

#include "data_import.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QThread;
class AppShell;
class Model_DataBase;
class Control_DataBase;

class New_Model : public QWidget {
  Q_OBJECT
 public:
  New_Model(AppShell& shell, Model_DataBase& record, Control_DataBase& store);
  ~New_Model() override;

  // The letters of n in base 26, A for digit 0, least significant first.
  static QString ItoS(int n);

  // The fields and buttons, for tests.
  QLineEdit* nameField() const { return name_; }
  QLineEdit* fileField() const { return file_; }
  QLineEdit* locationField() const { return location_; }
  QLabel* nameNote() const { return name_note_; }
  QLabel* fileNote() const { return file_note_; }
  QGroupBox* optionBox() const { return options_; }
  QLabel* question() const { return question_; }
  QRadioButton* yesButton() const { return yes_; }
  QRadioButton* noButton() const { return no_; }
  QComboBox* delimiters() const { return delimiters_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* showDataButton() const { return show_data_; }

 public slots:
  void IsNameExist();
  void IsDataExist();
  void ChangeDelimiter(const QString& path);
  void OpenFile();
  void OpenDir();
  // The preview of the file's first rows, read on a thread of its own; its
  // window opens once they are read.
  void ShowData();
  void YES();

 private:
  void AddOptionAble(bool on);
  void updateOk();
  // Tall enough for its wrapped notes, and inside the screen.
  void fitNotes();
  data_import::ReadOptions readOptions() const;
  // Which delimiter the file's first line seems to use, when it is not the chosen one.
  QString delimiterNote() const;

  AppShell& shell_;
  Model_DataBase& record_;
  Control_DataBase& store_;
  QLineEdit* name_;
  QLineEdit* file_;
  QLineEdit* location_;
  QLabel* name_note_;
  QLabel* file_note_;
  QGroupBox* options_;
  QLabel* question_;
  QRadioButton* yes_;
  QRadioButton* no_;
  QComboBox* delimiters_;
  QPushButton* ok_;
  QPushButton* show_data_;
  QThread* preview_ = nullptr;  // the preview being read
  bool name_ok_ = false;
  bool file_ok_ = false;
  data_import::FileKind kind_ = data_import::FileKind::Other;
};
