#pragma once
// The data sheet of the current model (`FileSheet`) and the preview of a
// data file (`FileSheet_Free`): read-only tables in a "Data Sheet" window.

#include <vector>

#include <QStringList>
#include <QWidget>

#include "data_cell.h"

class Model_DataBase;

class FileSheet : public QWidget {
  Q_OBJECT
 public:
  explicit FileSheet(const Model_DataBase& record);
};

class FileSheet_Free : public QWidget {
  Q_OBJECT
 public:
  FileSheet_Free(std::vector<std::vector<data_import::Cell>> rows, const QStringList& names);
};
