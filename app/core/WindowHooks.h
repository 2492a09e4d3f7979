#pragma once
// The windows and steps of Main that other parts of the program provide.
// The dispatcher and the screen reach each one through this table.
//
// A part installs its entries from its own install function, e.g. the data
// import: `void installImportWindows(WindowHooks&)` in app/import/ImportWindows.h;
// installAllWindows (app/AllWindows.h) calls every one of them for the program.
// Tests of the main window alone fill the rest with the stand-ins of
// tests/app/support/DefaultWindows.h.

#include <QStringList>

#include <functional>

class QWidget;
class QTextEdit;
class AppShell;
class Model_DataBase;
class Control_DataBase;
class MyStack;

struct WindowHooks {
  using Window = std::function<void(AppShell&, Model_DataBase&, Control_DataBase&)>;

  // Data import (command 0, 4, 37; the "multiple groups" switch).
  Window New_Model;
  Window FileSheet;
  Window MissingValueCheckOption;
  Window Select_Group;

  // Model editor: the diagram view of the Model tab and its overview map.
  std::function<QWidget*(AppShell&, Model_DataBase&, Control_DataBase&, MyStack&)> CView;
  std::function<QWidget*(AppShell&, Model_DataBase&, Control_DataBase&)> MinMap;

  // Analysis dialogs (commands 15, 27, 28, 24, 36, 32, 33, 38).
  Window Preference;
  Window Model_reg;
  Window Model_reg_B;
  Window Model_comparison;
  Window View_Model_Comparison;
  Window ID_Effect_new;
  Window MD_Effect_new;
  Window Descriptive_statistics;

  // The run: drawing to engine inputs, then validation, engine call and storage.
  // run_data appends the specification error texts of the model to `errors`.
  std::function<void(AppShell&, Model_DataBase&, Control_DataBase&)> DataMaker;
  std::function<void(AppShell&, Model_DataBase&, Control_DataBase&, int type, int flag,
                     QStringList& errors)>
      run_data;
  // The one "Error" window listing the specification errors collected by a command.
  std::function<void(AppShell&, const QStringList& errors)> PrintError;
  // At open: whether the run model kept for a key is the one its stored outputs came from.
  std::function<bool(const Control_DataBase&, int key)> runModelFits;
  // At open, off the window's thread: stored samples held whole kept as their draws where they can be.
  std::function<void(Control_DataBase&)> keepSamplesAsDraws;
  // Deleting a model chosen in the model list (position), with its chain hand-over.
  std::function<void(AppShell&, Model_DataBase&, Control_DataBase&, int position)> DeleteModel;

  // Result report: the Result tab's view, CSV file, export, scores, font size.
  std::function<void(QTextEdit&, Model_DataBase&, Control_DataBase&)> ShowData;
  Window PrintData;
  Window ViewResult;
  Window Sel_Output;
  std::function<void(AppShell&, Model_DataBase&, Control_DataBase&, int up)> AdjustFontSize;
};

// The table of the running program.
WindowHooks& windowHooks();
