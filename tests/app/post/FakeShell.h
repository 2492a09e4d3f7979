#pragma once
// A main window stand-in for the post-analysis windows: it counts screen
// rebuilds and does nothing else.

#include "../QuietShell.h"

struct FakeShell : QuietShell {
  int rebuilt = 0;
  Model_DataBase* r = nullptr;
  Control_DataBase* s = nullptr;
  void initUI(Model_DataBase&, Control_DataBase&) override { ++rebuilt; }
  Model_DataBase& record() override { return *r; }
  Control_DataBase& store() override { return *s; }
};
