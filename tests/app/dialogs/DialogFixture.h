#pragma once
// A small model for the dialog tests: four data columns, two components, a
// common factor, a 2nd-order component and a shell that records the commit.

#include "../QuietShell.h"

struct FakeShell : QuietShell {
  Model_DataBase committed;
  Control_DataBase committedStore;
  int commits = 0;

  void initUI(Model_DataBase& r, Control_DataBase& s) override {
    committed = r;
    committedStore = s;
    ++commits;
  }
  Model_DataBase& record() override { return committed; }
  Control_DataBase& store() override { return committedStore; }
};

inline Value item(const QString& name, int serial) { return Value::list({name, 10, 10, 1, 0, 1, 0, -1, serial}); }

inline Model_DataBase smallModel() {
  Model_DataBase R;
  R.model_file_upper_data = QStringList{"x1", "x2", "x3", "y1"};
  R.Indicator_data = Value::map();
  for (const QString& c : R.model_file_upper_data) R.Indicator_data.insert(Value(c), Value::list());
  // Creation order: component C1, factor F1, component C2 (Ravod_data records it).
  R.Construct_data = Value::list({item("C1", 1), item("C2", 3)});
  R.Factor_data = Value::list({item("F1", 2)});
  R.Higher_Construct_data = Value::list({item("H1", 4)});
  R.Ravod_data = Value::list({0, 1, 0});
  R.Additional_Construct_data = Value::list({-1, -1, -1});
  R.Additional_Higher_Construct_data = Value::list({-1});
  R.model_flag = 1;
  return R;
}
