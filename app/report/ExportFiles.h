#pragma once
// The files of "Export Result" and the tables of "View Individual Scores":
// versioned file names, score and imputed-data files, and the comparison and
// effect files (no widgets).

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QString>
#include <QStringList>

#include <array>

// The choices of the export window, in its order.
enum ExportChoice : int {
  FullResultChoice = 0, StdChoice, UnstdChoice, ZImpChoice, ModelComparisonChoice, IdEffectChoice, MdEffectChoice
};
inline constexpr int ExportChoiceCount = 7;

// The file of a choice for folder, project name, model number and version.
QString exportFileName(const QString& folder, const QString& project, int modelNumber, int choice, int version);
// The first version for which none of the seven files exists in the folder.
int nextExportVersion(const QString& folder, const QString& project, int modelNumber);
// The project name used in export names: the store's name of the first model.
QString exportProjectName(const Control_DataBase& store);

// The score matrices: 0 standardized scores, 1 unstandardized scores, 2 imputed data.
Rows scoreMatrix(const Model_DataBase& record, const Control_DataBase& store, int kind);
// Their column names as the run named them, as many as the matrix has columns.
QStringList scoreColumns(const Model_DataBase& record, const Control_DataBase& store, int kind, std::size_t columns);
// Their row labels: the 1-based data row numbers (the rows kept, after a listwise deletion).
QStringList scoreRowNumbers(const Control_DataBase& store, int key, std::size_t rows);

// The headings of the rows of the post-analysis files: a comparison's two models (the
// difference is the first's estimate minus the second's), an effect's path.
inline constexpr const char* kComparisonRowsHeader = "Model,Compared with,Difference,SE,95%CI(L),95%CI(U)";
inline constexpr const char* kMediationRowsHeader = "Paths,Estimate,SE,95%CI(L),95%CI(U)";
inline constexpr const char* kConditionalRowsHeader = "Index,Paths,Conditions,Estimate,SE,95%CI(L),95%CI(U)";

// File texts.
QString scoreFileText(const Model_DataBase& record, const Control_DataBase& store, int kind);
QString comparisonFileText(const Value& entries);
QString effectFileText(const Value& entries, bool conditional);

// Writes every checked file of one export; `failed` lists the files that could not be written.
// Returns the version used, or -1 when the project name cannot name a file.
int writeExport(const Model_DataBase& record, const Control_DataBase& store, const QString& folder,
                const std::array<bool, ExportChoiceCount>& checked, QStringList& failed);
