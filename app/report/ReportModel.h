#pragma once
// What the result report and the result files read of a run model: its label
// lists, run options and stored outputs, gathered once from the model record
// and the project store.

#include "AnalysisType.h"
#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "Value.h"

#include <QString>
#include <QStringList>

#include <vector>

struct ReportModel {
  int type = 0;            // AnalysisType
  int position = 0;        // 0-based model position
  bool grouped = false;    // the model has a group column
  int groups = 1;          // C: group blocks the report shows (1 for the multilevel type)
  std::vector<double> groupCodes;  // the group list, ascending codes
  int itmax = 0, nbt = 0, storedItmax = 0;
  double ceps = 0;
  int penaltyType = 0, folds = 0;  // the regularized types' options
  QString name;

  QStringList components;              // the component list: components, then common factors
  int componentCount = 0;              // components only (P1)
  std::vector<int> loadtype;           // per component of Construct_data
  std::vector<QStringList> members;    // per entry of the component list
  QStringList higher;                  // 2nd-order components
  std::vector<int> higherLoadtype;
  std::vector<QStringList> higherMembers;
  QStringList interactions;            // "A x B"
  QStringList structural;              // the structural list
  QStringList indicators;              // the indicator list
  QStringList usedColumns;             // columns with an assignment, data order
  QStringList allColumns;
  bool hasPaths = false;

  Value ini, table;  // stored IniOutputs and TableOutputs
  // The weights, loadings and paths whose bounds took their finite samples
  // alone (some converged sample gave a value that is not finite), and the
  // most samples one of them left out.
  int boundsOfFiniteSamples = 0, mostSamplesLeftOut = 0;

  int factorCount() const { return int(components.size()) - componentCount; }
  bool hasLoadings() const;  // a component of Loadtype 1 or a common factor
  bool anyLoadtype1() const;
};

// The record's model as it was run (its kept run model), with its stored outputs.
ReportModel readReportModel(const Model_DataBase& record, const Control_DataBase& store);

// Reads of stored elements; a missing element or a value that is no number reads as NaN or empty.
const Value& storedElement(const Value& list, int e);
double firstValue(const Value& list, int e);
std::vector<double> storedValues(const Value& list, int e);
Rows storedRows(const Value& list, int e);
std::vector<Rows> storedSlices(const Value& list, int e);

// The cell of a row, NaN past its end.
double cell(const std::vector<double>& row, std::size_t c);

// The number texts of the report and the files.
QString t3(double x);      // 3-place text
QString f3(double x);      // fixed-3 text
QString r7(double x);      // 7-place text
QString f7(double x);      // fixed-7 text
QString shortest(double x);

// While one lives on its thread, the five number texts above are empty: the
// tables of a run whose observed sample did not converge keep their rows and
// labels, but the engine's zeros there are no values and are not shown.
class BlankNumbers {
 public:
  explicit BlankNumbers(bool blank);
  ~BlankNumbers();
  BlankNumbers(const BlankNumbers&) = delete;
  BlankNumbers& operator=(const BlankNumbers&) = delete;

 private:
  bool before_;
};

// "\nGroup{} (ID : {})" for group k (1-based).
QString groupLine(const ReportModel& m, int k);
// The name of an indicator numbered 1-based among the used columns, as the
// multilevel tables number their loadings; "" past the end.
QString indicatorName(const ReportModel& m, double number);
// The name of a construct numbered 1-based in the structural numbering; "" past the end.
QString structuralName(const ReportModel& m, int number);
