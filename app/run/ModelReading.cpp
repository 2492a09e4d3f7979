/*
 * Reads shared facts out of a model record without changing it: member lists, column names, the
 * columns in use and the sizes of its construct tables. Unexpected shapes give null or an empty
 * result.
 */
#include "ModelReading.h"

namespace runmodel {

namespace {
// Callers get a reference, so the null they receive must outlive the call; one static serves them
// all.
const Value& nullValue() {
  static const Value v;
  return v;
}
}  // namespace

const Value& memberList(const Value& record) {
  if (!record.isList() || record.size() < 10) return nullValue();
  const Value& last = record[int(record.size()) - 1];
  return last.isList() ? last : nullValue();
}

bool hasMemberList(const Value& record) { return memberList(record).isList(); }

QStringList dataColumns(const Model_DataBase& record) { return record.RealInd(); }

// Unassigned entries still advance the position: lists [x], [], [y] give 0 and 2.
std::vector<int> usedColumns(const Model_DataBase& record) {
  std::vector<int> out;
  if (!record.Indicator_data.isMap()) return out;
  int position = 0;
  for (const auto& entry : record.Indicator_data.asMap()) {
    if (entry.second.isList() && !entry.second.isEmpty()) out.push_back(position);
    ++position;
  }
  return out;
}

QStringList usedColumnNames(const Model_DataBase& record) {
  const QStringList all = dataColumns(record);
  QStringList out;
  // Positions counted over Indicator_data index the RealInd() list, so both must keep the same
  // order.
  for (int p : usedColumns(record)) out << all[p];
  return out;
}

int componentCount(const Model_DataBase& r) { return int(r.Construct_data.size()); }
int factorCount(const Model_DataBase& r) { return int(r.Factor_data.size()); }
int higherCount(const Model_DataBase& r) { return int(r.Higher_Construct_data.size()); }
int interactionCount(const Model_DataBase& r) { return int(r.Interaction_data.size()); }

QString engineName(const QString& name) {
  QString out = name;
  out.replace(' ', '_');
  return out;
}

}  // namespace runmodel
