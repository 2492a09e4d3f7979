/*
 * Guesses from the first line of a data file that another delimiter than the chosen one separates
 * its columns, and words the advice to switch; firstLineOf supplies that line, and a file that
 * cannot be opened gives an empty one and so no hint.
 */
#include "DelimiterHint.h"

#include <QFile>

namespace {
struct Delimiter {
  char c;
  const char* name;  // as the New Model window's list names it
  const char* shown;
};
// Spaces are no candidate: a column's name may hold them.
constexpr Delimiter kDelimiters[] = {
    {',', "Comma", "\",\""}, {';', "Semicolon", "\";\""}, {'\t', "Tab", "tabs"}, {' ', "Space", "spaces"}};
// Leaves out the last entry of the table, so Space must stay last; the search for the chosen
// delimiter's wording still covers all four.
constexpr int kCandidates = 3;
}  // namespace

QString delimiterHint(const QString& firstLine, char chosen) {
  if (firstLine.contains(QChar(chosen))) return {};
  const Delimiter* found = nullptr;
  for (int k = 0; k < kCandidates; ++k) {
    const Delimiter& d = kDelimiters[k];
    if (d.c == chosen || !firstLine.contains(QChar(d.c))) continue;
    if (found) return {};  // two candidates: no guess
    found = &d;
  }
  const Delimiter* now = nullptr;
  for (const Delimiter& d : kDelimiters)
    if (d.c == chosen) now = &d;
  if (!found) return {};
  // A chosen character outside the table still gets a readable hint.
  const QString none = now ? QString(now->shown) : QStringLiteral("chosen delimiter");
  return QStringLiteral("The first line of the file holds %1 and no %2: the file seems to use %1 as its delimiter. "
                        "Choose \"%3\" under \"Delimiter option\".")
      .arg(found->shown, none, found->name);
}

QString firstLineOf(const QString& path, qint64 limit) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray line = f.readLine(limit);
  if (line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
  return QString::fromUtf8(line).trimmed();
}
