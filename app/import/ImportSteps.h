#pragma once
// The steps of creating a project from a data file, changing the missing
// code, counting missing cells and choosing the grouping column, on the
// record and the store alone (the windows call these).

#include <optional>
#include <vector>

#include <QString>

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "data_import.h"

// The name check of the "New Model" dialog, on the name without surrounding
// blanks, against the chosen save location.
enum class NameCheck { Empty, Unsafe, Exists, Accepted };
NameCheck checkProjectName(const QString& name, const QString& location);
QString nameCheckNote(NameCheck check);  // "Insert name", "File name already exists", ...

// location + "/project" + "/" + name and the project file in it.
QString projectFolder(const QString& location, const QString& name);
QString projectFilePath(const QString& location, const QString& name);

// Creates the project folder (and "/project" above it) with an empty project
// file. Refuses a folder that exists already, so no project is overwritten.
bool createProjectFiles(const QString& location, const QString& name, QString* error);

// Replaces the record and the store by a new project holding the data, with
// its first model current and stored under key 0.
void fillNewProject(Model_DataBase& record, Control_DataBase& store, const data_import::ImportedData& data,
                    const QString& name, const QString& dataFile, const QString& location,
                    bool namesInFirstRow);

// The code the missing-value window sets: the typed number, -9999 otherwise.
double missingCodeFromText(const QString& text);
// Sets the code in every model, writes it into every cell recorded at import
// and gives the store the record's table.
void applyMissingCode(Model_DataBase& record, Control_DataBase& store, double code);

// Cells equal to the code over all data rows and columns.
struct MissingCount {
  int rows = 0;
  int rowsWithMissing = 0;
  int rowsWithoutMissing = 0;
  std::vector<int> perColumn;
};
// Empty when the text (without surrounding blanks) is not numeric.
std::optional<MissingCount> countMissing(const DataMatrix& table, int columns, const QString& codeText);

// Makes the named column the grouping variable of the current model; false
// when no column has that name.
bool selectGroup(Model_DataBase& record, const QString& name);

// The text of a number as the data sheet and the missing-code field show it.
QString valueText(const Value& v);
