#pragma once
// A run basic model with stored outputs laid out as the project keeps them:
// two components of two indicators each and one path, values chosen so that
// every number form of the report and the result file appears.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QStringList>

#include <limits>

struct StoredProject {
  Model_DataBase R;
  Control_DataBase S;
};

inline Value storedRowsOf(int rows, int columns, double start, double step) {
  Value out = Value::list();
  for (int r = 0; r < rows; ++r) {
    Value row = Value::list();
    for (int c = 0; c < columns; ++c) row.append(Value(start + step * (r * columns + c)));
    out.append(row);
  }
  return out;
}

inline Value summaryRow(int group, int row, int column, double estimate, double se, double lo, double hi) {
  return Value::list({group, row, column, estimate, se, lo, hi});
}

inline StoredProject storedBasicProject() {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  StoredProject p;
  Model_DataBase& R = p.R;
  R.model_flag = 1;
  R.model_analysis_flag = 0;
  R.Indicator_data = Value::map();
  const QStringList columns{"x1", "x2", "=y1", "y,2"};
  for (const QString& c : columns) R.Indicator_data.insert(Value(c), Value::list());
  const QStringList names[2] = {{"x1", "x2"}, {"=y1", "y,2"}};
  const QString components[2] = {"Skill", "Q<&>"};
  for (int k = 0; k < 2; ++k) {
    Value rec = Value::list({Value(components[k]), 0, 0, 1, 2, 1, 0, -1, k + 1});
    rec.append(Value::texts(names[k]));
    R.Construct_data.append(rec);
    for (const QString& m : names[k]) R.Indicator_data[m].append(Value::list({Value(m), k, 0, 99.0, -1}));
  }
  R.Path_data.append(Value::list({0, 1, 99.0, 0}));
  R.Estimation_data[0] = 100;
  R.Estimation_data[1] = 50;
  R.Estimation_data[2] = 0.0001;
  R.model_run_output_var = {1.0};
  R.model_init_name = "M01";

  Value ini = Value::list();
  ini.append(Value::list({1}));
  ini.append(Value::list({Value(7.0)}));  // iterations
  for (int e = 2; e <= 4; ++e) ini.append(Value::list({Value(0.0)}));
  ini.append(Value::list({Value::list({0.5, 0.0, 0.0004, 0.75})}));       // 5 R squared of indicators
  ini.append(storedRowsOf(1, 2, 0.6, 0.1));                               // 6 PVE
  ini.append(storedRowsOf(1, 2, 0.7, 0.1));                               // 7 Alpha
  ini.append(storedRowsOf(1, 2, 0.8, 0.1));                               // 8 rho
  ini.append(Value::list({Value::list({1.0, 1.0})}));                     // 9 dimensionality
  ini.append(Value::list({Value::list({0.8, 0.0}), Value::list({0.3, 0.9})}));  // 10 Fornell-Larcker
  ini.append(Value::list({Value::list({0.0, 0.36})}));                    // 11 R squared of components
  ini.append(Value::list({Value::list({0.0, 0.0}), Value::list({0.0005, 0.0})}));  // 12 f squared
  ini.append(storedRowsOf(1, 3, 0, 0));                                   // 13
  ini.append(storedRowsOf(2, 2, 0, 0));                                   // 14
  ini.append(Value::list({Value::list({0.1234, 1.0, 2.0, NaN}), Value::list({-0.0001, 0.5, 1.5, 2.5})}));  // 15
  ini.append(Value::list({Value::list({0.123456789, -1.0}), Value::list({1e-05, 2.0})}));  // 16 std scores
  ini.append(Value::list({Value::list({3.5, -2.0}), Value::list({0.00001234, 4.0})}));     // 17 unstd scores
  ini.append(Value::list({Value::list({0.0, 0.0})}));                     // 18 means
  ini.append(Value::list({Value::list({1.0, 1.0})}));                     // 19 variances
  ini.append(Value::list({Value::list({1.0, 0.6}), Value::list({0.6, 1.0})}));  // 20 correlations
  ini.append(storedRowsOf(4, 4, 0.1, 0.01));                              // 21
  ini.append(storedRowsOf(4, 2, 0.5, 0.05));                              // 22
  Value vifM = Value::list({Value::list({Value::list({NaN, NaN}), Value::list({NaN, NaN}),
                                         Value::list({NaN, 1.25}), Value::list({NaN, 1.25})})});
  ini.append(vifM);                                                       // 23
  ini.append(Value::list({Value::list({Value::list({NaN, NaN}), Value::list({NaN, NaN})})}));  // 24

  Value table = Value::list();
  const double fit[6] = {0.5, 0.6, 0.4, 0.45, 0.99, 0.07};  // FIT, FITs, FITm, AFIT, GFI, SRMR
  for (double f : fit) table.append(Value::list({f, 0.01, 0.4, 0.6}));
  table.append(Value::list({0.2, 0.3, NaN}));  // 6 OPE, OPEs, OPEm
  table.append(Value::list({Value::list({1, 2, 0.6, 0, 0, 0})}));  // 7 HTMT
  table.append(Value::list({summaryRow(1, 1, 1, 0.5, 0.05, 0.4, 0.6), summaryRow(1, 2, 1, 0.6, 0.05, 0.5, 0.7),
                            summaryRow(1, 3, 2, 1.0, NaN, -0.0001, 0.00001234),
                            summaryRow(1, 4, 2, 0.12345, 0.0005, 0.1, 0.2)}));  // 8 weights
  table.append(Value::list({summaryRow(1, 1, 1, 0.9, 0.01, 0.8, 1.0), summaryRow(1, 1, 2, 0.85, 0.01, 0.8, 0.9),
                            summaryRow(1, 2, 3, 0.8, 0.02, 0.7, 0.9),
                            summaryRow(1, 2, 4, 0.75, 0.02, 0.7, 0.8)}));  // 9 loadings
  table.append(Value::list({summaryRow(1, 1, 2, 0.6, 0.1, 0.4, 0.8)}));  // 10 paths
  table.append(Value::list({summaryRow(1, 1, 2, 0.6, 0.1, 0.4, 0.8)}));  // 11

  Control_DataBase& S = p.S;
  S.AddMdlDB(R, 0);
  S.control_name.insert(0, "study");
  S.control_run_output0.insert(0, ini);
  S.control_run_output1.insert(0, table);
  S.control_run_state.insert(0, 1);
  return p;
}

// A run multilevel model of two groups over the columns x1, x2, u, x3 .. x6,
// grp (u and grp unused): component A holds x1, x3, x5 and component B x2, x4, x6,
// one path A -> B. The tables run as the engine lays them out: weights
// component by component, loadings indicator by indicator with the indicator
// numbered among the six used columns. A loading row of indicator i holds
// 0.5 + 0.01 i (average), 0.6 + 0.1 g + 0.01 i (group g) and 0.2 + 0.001 i
// (between-group deviation), so a row's label tells its value.
inline StoredProject storedInterleavedMultilevelProject() {
  StoredProject p;
  Model_DataBase& R = p.R;
  R.model_flag = 1;
  R.model_analysis_flag = 4;
  R.Indicator_data = Value::map();
  const QStringList columns{"x1", "x2", "u", "x3", "x4", "x5", "x6", "grp"};
  for (const QString& c : columns) R.Indicator_data.insert(Value(c), Value::list());
  const QStringList names[2] = {{"x1", "x3", "x5"}, {"x2", "x4", "x6"}};
  const QString components[2] = {"A", "B"};
  for (int k = 0; k < 2; ++k) {
    Value rec = Value::list({Value(components[k]), 0, 0, 1, 3, 1, 0, -1, k + 1});
    rec.append(Value::texts(names[k]));
    R.Construct_data.append(rec);
    for (const QString& m : names[k]) R.Indicator_data[m].append(Value::list({Value(m), k, 0, 99.0, -1}));
  }
  R.Path_data.append(Value::list({0, 1, 99.0, 0}));
  R.group_var_idx = 7;
  R.Estimation_data[0] = 100;
  R.Estimation_data[1] = 50;
  R.Estimation_data[2] = 0.0001;
  R.model_run_output_var = {1.0, 2.0};
  R.model_init_name = "M01";

  const int J = 6, P = 2, C = 2;
  Value ini = Value::list();
  ini.append(Value::list({1}));
  ini.append(Value::list({Value(7.0)}));  // iterations
  for (int e = 2; e <= 4; ++e) ini.append(Value::list({Value(0.0)}));
  ini.append(storedRowsOf(1, J, 0.5, 0.01));                     // 5 R squared of indicators
  for (int e = 6; e <= 9; ++e) ini.append(storedRowsOf(1, P, 0.7, 0.1));  // PVE, Alpha, rho, dimensionality
  ini.append(storedRowsOf(P, P, 0.5, 0.1));                      // 10 Fornell-Larcker
  ini.append(storedRowsOf(1, P, 0.0, 0.3));                      // 11 R squared of components
  ini.append(storedRowsOf(P, P, 0.0, 0.1));                      // 12 f squared
  ini.append(Value::list({Value::list({1, 2, 0.6})}));           // 13 HTMT
  ini.append(storedRowsOf(P, P, 0.6, 0.0));                      // 14
  ini.append(storedRowsOf(4, J, 0.0, 0.1));                      // 15 imputed data
  ini.append(storedRowsOf(4, P, 0.0, 0.1));                      // 16 std scores
  ini.append(storedRowsOf(4, P, 0.0, 0.1));                      // 17 unstd scores
  ini.append(storedRowsOf(1, P, 0.0, 0.0));                      // 18 means
  ini.append(storedRowsOf(1, P, 1.0, 0.0));                      // 19 variances
  ini.append(Value::list({Value::list({1.0, 0.6}), Value::list({0.6, 1.0})}));  // 20 correlations
  ini.append(storedRowsOf(J, J, 0.1, 0.01));                     // 21
  ini.append(storedRowsOf(J, P, 0.5, 0.05));                     // 22
  ini.append(storedRowsOf(1, C, 0.4, 0.1));                      // 23 group paths
  ini.append(storedRowsOf(1, J * C, 0.6, 0.01));                 // 24 group loadings
  ini.append(storedRowsOf(1, 1, 0.01, 0.0));                     // 25 path variances
  ini.append(storedRowsOf(1, J, 0.04, 0.0));                     // 26 loading variances
  ini.append(storedRowsOf(P, P, 0.0, 0.0));                      // 27
  ini.append(storedRowsOf(P, J, 0.0, 0.0));                      // 28
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  Value vifM = Value::list(), vifS = Value::list();
  for (int g = 0; g < C; ++g) {
    vifM.append(storedRowsOf(J, P, NaN, 0.0));
    vifS.append(storedRowsOf(P, P, NaN, 0.0));
  }
  ini.append(vifM);  // 29
  ini.append(vifS);  // 30

  Value table = Value::list();
  for (int e = 0; e < 6; ++e) table.append(Value::list({0.5, 0.01, 0.4, 0.6}));
  table.append(Value::list({0.2, 0.3, 0.1}));                                  // 6 OPE
  table.append(Value::list({Value::list({1, 2, 0.6, 0.01, 0.5, 0.7})}));       // 7 HTMT
  Value weights = Value::list(), average = Value::list(), groupwise = Value::list(), between = Value::list();
  for (int k = 0; k < 2; ++k)
    for (int i = k + 1; i <= J; i += 2) weights.append(summaryRow(0, i, k + 1, 0.3 + 0.01 * i, 0.01, 0.2, 0.4));
  for (int i = 1; i <= J; ++i) {
    const int component = i % 2 == 1 ? 1 : 2;
    average.append(summaryRow(0, component, i, 0.5 + 0.01 * i, 0.01, 0.4, 0.6));
    between.append(summaryRow(0, component, i, 0.2 + 0.001 * i, 0.01, 0.1, 0.3));
  }
  for (int g = 1; g <= C; ++g)
    for (int i = 1; i <= J; ++i)
      groupwise.append(summaryRow(g, i % 2 == 1 ? 1 : 2, i, 0.6 + 0.1 * g + 0.01 * i, 0.01, 0.5, 0.9));
  table.append(weights);                                                        // 8
  table.append(average);                                                        // 9
  table.append(Value::list({summaryRow(0, 1, 2, 0.45, 0.05, 0.35, 0.55)}));     // 10 paths
  table.append(Value::list({summaryRow(0, 2, 1, 0.6, 0.05, 0.5, 0.7)}));        // 11
  table.append(Value::list({summaryRow(1, 1, 2, 0.4, 0.05, 0.3, 0.5),
                            summaryRow(2, 1, 2, 0.5, 0.05, 0.4, 0.6)}));         // 12 group paths
  table.append(groupwise);                                                      // 13
  table.append(Value::list({summaryRow(0, 1, 2, 0.05, 0.01, 0.03, 0.07)}));     // 14 path deviations
  table.append(between);                                                        // 15

  Control_DataBase& S = p.S;
  S.AddMdlDB(R, 0);
  S.control_name.insert(0, "study");
  S.control_run_output0.insert(0, ini);
  S.control_run_output1.insert(0, table);
  S.control_run_state.insert(0, 1);
  return p;
}
