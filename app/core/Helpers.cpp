/*
 * Tests and formats numbers, reshapes lists and rows, blanks out random cells and takes paths
 * apart. The functions keep no changing state between calls; DataRandomNan draws from the
 * generator its caller passes in. IsNum decides what IsAlphabetInList takes for a number, and
 * ParsingPath gives ChangeDir both the folder and the bare file names. NormalArr, DeleteDic and
 * DataRandomNan change their argument in place, while CSVSaver and ChangeDir write to disk.
 */
#include "Helpers.h"

#include "NumberText.h"

#include <QFile>
#include <QRegularExpression>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

bool IsNum(const Value& v) {
  if (v.isNumber()) return true;
  if (!v.isText()) return false;
  return IsNum(v.toText());
}

bool IsNum(const QString& raw) {
  const QString t = raw.trimmed();
  if (t.isEmpty()) return false;
  int dots = 0, minus = 0, plus = 0, other = 0;
  for (const QChar c : t) {
    if (c == '.') ++dots;
    else if (c == '-') ++minus;
    else if (c == '+') ++plus;
    else if (c.isDigit() && c.unicode() < 128) ++other;
    else if (c == 'e' || c == 'E') ++other;
    else return false;
  }
  if (dots > 1 || minus > 2 || plus > 2 || other == 0) return false;
  // The counts above still let "1-2" and "e5" through; the pattern refuses them and accepts "5.",
  // ".5" and "-1e-3".
  static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  return decimal.match(t).hasMatch();
}

QString TrNum(double x) {
  if (x == 0) return "0";
  std::string s = fmt::format("{:.12f}", x);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (s == "0." || s == "-0.") return NumText(x);  // below the 12th decimal: keep it readable
  // The test of s[0] matters for 0.9999999999999, which rounds to "1." and must keep its digit. A
  // negative fraction keeps its zero: -0.5 stays "-0.5".
  if (x > 0 && x < 1 && s[0] == '0') s.erase(0, 1);
  return QString::fromStdString(s);
}

Value AllValueInDic(const Value& map) {
  Value out = Value::list();
  if (!map.isMap()) return out;
  for (const auto& e : map.asMap())
    if (e.second.isList())
      for (const Value& v : e.second.asList()) out.append(v);
  return out;
}

Value TP(const Value& rows) {
  if (!rows.isList() || rows.isEmpty() || !rows[0].isList()) return rows;
  const std::size_t n = rows[0].size();
  Value out = Value::list();
  for (std::size_t j = 0; j < n; ++j) {
    Value col = Value::list();
    // The first row sets the number of columns: a shorter row, or an entry that is no list, is
    // filled up with default Values, and cells beyond that width are dropped.
    for (const Value& r : rows.asList()) col.append(r.isList() && j < r.size() ? r[j] : Value());
    out.append(std::move(col));
  }
  return out;
}

Rows TP(const Rows& rows) {
  if (rows.empty()) return rows;
  const std::size_t n = rows[0].size();
  // Sized by the first row, as in the Value version, but a cell that a short row lacks becomes
  // NaN.
  Rows out(n, std::vector<double>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < n; ++j)
      out[j][i] = j < rows[i].size() ? rows[i][j] : std::numeric_limits<double>::quiet_NaN();
  return out;
}

Rows& NormalArr(Rows& m) {
  const std::size_t cols = m.empty() ? 0 : m[0].size();
  // NaN differs from 0 and so becomes 1 too; entries beyond the first row's width stay as they
  // are.
  for (auto& row : m)
    for (std::size_t j = 0; j < std::min(cols, row.size()); ++j)
      if (row[j] != 0) row[j] = 1;
  return m;
}

void DeleteDic(Value& map, const Value& key) {
  if (map.isMap()) map.remove(key);
}

QString TimePrinter(double s, int flag) {
  // Hours and minutes are whole parts, so 3725.5 splits into 1 hour, 2 minutes and 5.5 seconds.
  // Flag 1 prints hours and minutes even when they are 0.
  const long long h = (long long)std::trunc(s / 3600);
  const long long m = (long long)std::trunc(s / 60) - 60 * h;
  QString out;
  if (flag == 1 || h != 0) out += QString::number(h) + " hour ";
  if (flag == 1 || m != 0) out += QString::number(m) + " minute ";
  const double sec = std::fmod(s, 60.0);
  out += NumText(std::round((sec < 0 ? sec + 60 : sec) * 1000) / 1000) + " sec";
  return out;
}

QString ReturnDigit(double x, int d) {
  const std::string full = fmt::format("{:.60f}", x);
  const std::size_t dot = full.find('.');
  // Digits are cut off, not rounded: 2.789 with d 2 gives "2.78", and d 0 or below leaves "2.".
  return QString::fromStdString(full.substr(0, dot + 1) + full.substr(dot + 1, std::size_t(std::max(d, 0))));
}

Value ArrSize(const Value& v) {
  if (!v.isList()) return -1;
  Value out = Value::list();
  // Only the first element of each level is followed, so [[1, 2, 3], [4]] gives [2, 3] whatever
  // the later rows hold.
  const Value* level = &v;
  for (int depth = 0; depth < 4; ++depth) {
    out.append(int(level->size()));
    if (level->isEmpty() || !(*level)[0].isList()) return out;
    level = &(*level)[0];
  }
  return -1;  // a fifth level of lists
}

void DataRandomNan(Value& data, int dimensions, double percent, std::mt19937& random) {
  if (!data.isList()) return;
  const std::size_t rowLen = dimensions == 2 && !data.isEmpty() ? data[0].size() : 1;
  const std::size_t cells = dimensions == 2 ? data.size() * rowLen : data.size();
  // The share is truncated and held between 0 and all cells: 10 percent of 10 rows of 5 marks 5
  // cells.
  const std::size_t k = std::min(cells, std::size_t(std::max(0.0, std::trunc(double(cells) / 100 * percent))));
  std::vector<std::size_t> order(cells);
  std::iota(order.begin(), order.end(), 0);
  // Taking the first k of a shuffled numbering marks k different cells, with no repeated draws.
  std::shuffle(order.begin(), order.end(), random);
  for (std::size_t n = 0; n < k; ++n) {
    const std::size_t i = order[n];
    if (dimensions == 2) {
      // Cells are numbered row by row: with rows of 5, cell 13 is row 2, column 3, both from 0. A
      // cell missing from a short row is skipped but still uses up one of the k.
      Value& row = data[i / rowLen];
      if (row.isList() && i % rowLen < row.size()) row[i % rowLen] = std::numeric_limits<double>::quiet_NaN();
    } else {
      data[i] = -1;
    }
  }
}

bool CSVSaver(const Rows& rows, const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::string text;
  for (const auto& row : rows) {
    // Values are rounded to three decimals, and a comma follows the last one of a row too.
    for (double v : row) text += shortestNumberText(std::round(v * 1000) / 1000) + ",";
    text += "\n";
  }
  return f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

Value ParseData(const QString& path) {
  const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  // A separator at position 0 counts as none: "/a.txt" gives 0, while "d/a.txt" gives "a.txt".
  if (cut <= 0) return 0;
  return path.mid(cut + 1);
}

int IsAlphabetInList(const QStringList& items) {
  for (const QString& s : items) {
    const QString lower = s.toLower();
    // An empty text is no number either, so a blank entry makes the result 1.
    if (!IsNum(s) && lower != "inf" && lower != "nan" && lower != "na") return 1;
  }
  return 0;
}

int DivData(double a, double b) {
  if (!(b > 0)) return a == 0 ? 1 : 0;  // a step that never lowers a would loop for ever
  constexpr int walked = 1 << 16;
  // Steps b down from a and asks whether it lands on 0: 1 by 0.2 does, 1 by 0.3 passes from 0.1 to
  // -0.2. Rounding each step to thousandths keeps binary error from missing the 0.
  for (int k = 0; k < walked && a > 0; ++k) a = std::round((a - b) * 1000) / 1000;
  if (!(a > 0)) return a == 0 ? 1 : 0;
  // Still above 0: a number far larger than the step, which from here on
  // comes down in whole thousandths, the step rounded to them; a step below
  // half a thousandth rounds to no move and never reaches 0.
  const double step = std::round(b * 1000);
  if (!(step >= 1) || !std::isfinite(a)) return 0;
  // The rest is settled by remainder: 100000 by 1 is at 34464 after the 65536 steps, and 34464000
  // thousandths divide by 1000.
  return std::fmod(std::round(a * 1000), step) == 0 ? 1 : 0;
}

Value ParsingPath(const QString& path, int flag) {
  const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut <= 0) return 0;
  return flag == 1 ? path.mid(cut + 1) : path.left(cut);
}

bool ChangeDir(const QString& indexPath) {
  QFile f(indexPath);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  f.close();
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  // The checks on the contents come before the file is reopened with Truncate, so an index refused
  // by them stays as it was.
  if (lines.size() < 2) return false;
  const Value folderValue = ParsingPath(indexPath, -1);
  if (!folderValue.isText()) return false;
  const QString folder = folderValue.toText();
  auto last = [](const QString& line) {
    const Value v = ParsingPath(line.trimmed(), 1);
    return v.isText() ? v.toText() : line.trimmed();
  };
  QStringList out{lines[0], "File=" + folder + "/" + last(lines[1])};
  for (int i = 2; i < lines.size(); ++i) {
    const QString name = last(lines[i]);
    // Drops a four-character ending such as ".txt": in folder "/p", the line "old/m1.txt" becomes
    // "/p/m1/m1.txt".
    const QString n = name.left(std::max(0, int(name.size()) - 4));
    out << folder + "/" + n + "/" + n + ".txt";
  }
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write((out.join('\n') + '\n').toUtf8()) > 0;
}
