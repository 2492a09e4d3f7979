#pragma once
// Models built in code, the way the editor leaves them in the record.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QStringList>

#include <cmath>

struct Project {
  Model_DataBase R;
  Control_DataBase S;
};

// A project whose one model has no constructs yet; the data rows hold every column.
inline Project makeProject(const QStringList& columns, const Rows& data) {
  Project p;
  Model_DataBase& R = p.R;
  R.model_flag = 1;
  R.model_name = "fixture";
  R.model_file_upper_data_all = columns;
  R.model_file_upper_data = columns;
  R.model_file_lower_data_all = *DataMatrix::fromRows(data);
  R.Indicator_data = Value::map();
  for (const QString& c : columns) R.Indicator_data.insert(Value(c), Value::list());
  R.Basic_data[BasicSlot::Rows] = int(data.size());
  R.Basic_data[BasicSlot::Columns] = int(columns.size());
  p.S.control_raw_data = R.model_file_lower_data_all;
  p.S.AddMdlDB(R, 0);
  p.S.control_pnc.insert(0, {-1, -1});
  return p;
}

// A component record with its members (indicator names); each member gets an assignment.
inline int addComponent(Model_DataBase& R, const QString& name, const QStringList& members, int loadtype = 1,
                        double constraint = 99.0, int vartype = 0) {
  const int k = int(R.Construct_data.size());
  Value rec = Value::list({Value(name), 10 * k, 10, loadtype, int(members.size()), 1, 0, -1, k + 1});
  rec.append(Value::texts(members));
  R.Construct_data.append(rec);
  for (const QString& m : members)
    R.Indicator_data[m].append(Value::list({Value(m), k, vartype, constraint, -1}));
  R.Additional_Construct_data.append(Value(-1));
  R.Ravod_data.append(Value(0));
  R.Basic_data[BasicSlot::Components] = int(R.Construct_data.size());
  return k;
}

inline int addFactor(Model_DataBase& R, const QString& name, const QStringList& members) {
  const int f = int(R.Factor_data.size());
  Value rec = Value::list({Value(name), 10 * f, 40, 1, int(members.size()), 1, 0, -1, f + 1});
  rec.append(Value::texts(members));
  R.Factor_data.append(rec);
  for (const QString& m : members) R.Indicator_data[m].append(Value::list({Value(m), -1, 0, 99.0, f}));
  R.Additional_Construct_data.append(Value(-1));
  R.Ravod_data.append(Value(1));
  R.Basic_data[BasicSlot::Factors] = int(R.Factor_data.size());
  return f;
}

inline int addHigher(Model_DataBase& R, const QString& name, const QStringList& components, int loadtype = 1) {
  const int h = int(R.Higher_Construct_data.size());
  Value rec = Value::list({Value(name), 10 * h, 0, loadtype, int(components.size()), 1, 0, -1, h});
  rec.append(Value::texts(components));
  R.Higher_Construct_data.append(rec);
  R.Additional_Higher_Construct_data.append(Value(-1));
  R.Basic_data[BasicSlot::HigherComponents] = int(R.Higher_Construct_data.size());
  return h;
}

// An interaction term of the given components (0, 1 or 2 of them).
inline int addInteraction(Model_DataBase& R, const std::vector<int>& components) {
  const int t = int(R.Interaction_data.size());
  QStringList names;
  Value members = Value::list();
  for (int k : components) {
    names << R.Construct_data[k][0].toText();
    members.append(k);
  }
  const QString name = names.isEmpty() ? QStringLiteral("x") : names.size() == 1 ? names[0] + " x " : names.join(" x ");
  R.Interaction_data.append(Value::list({Value(name), 0, 0, 1, 0, 1, 0, -1, t, members}));
  R.Basic_data[BasicSlot::Interactions] = int(R.Interaction_data.size());
  return t;
}

inline void addPath(Model_DataBase& R, int from, int to, double constraint = 99.0, int pathType = 0) {
  R.Path_data.append(Value::list({from, to, constraint, pathType}));
  R.Basic_data[BasicSlot::Paths] = int(R.Path_data.size());
}

inline void setGroupColumn(Model_DataBase& R, int column) {
  R.group_var_idx = column;
  R.Basic_data[BasicSlot::GroupColumn] = column;
}

// Rows of four indicators a, b, c, d: a and b measure one factor with the
// given noise, c and d half of it beside a common part of their own. The
// frequencies set the factor's pattern over the rows.
inline Rows oneFactorRows(int rows, double frequency, double secondFrequency, double noise) {
  Rows d;
  for (int i = 0; i < rows; ++i) {
    const double f = std::sin(frequency * i) + 0.4 * std::cos(secondFrequency * i);
    d.push_back({f + noise * std::sin(3.1 * i), f + noise * std::cos(4.3 * i), 0.5 * f + std::cos(1.1 * i),
                 0.5 * f + std::cos(1.1 * i) + noise * std::sin(7.7 * i)});
  }
  return d;
}
