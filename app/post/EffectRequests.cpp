/*
 * Converts chosen nodes into the text request of the effect engine, and the engine's flat result
 * back into rows. mediationPaths and conditionalPaths first drop unfilled nodes and empty slots;
 * the matching request function then writes what is left. Positions are 0-based here and 1-based
 * in the request, where 0 in a moderator field means none.
 */
#include "EffectRequests.h"

#include <fmt/format.h>

#include <string>

// Dropping an empty slot moves the later ones up: slots 0 and 2 become paths 0 and 1, so labels
// and path counts must come from the result, not from the slots.
std::vector<std::vector<EffectNode>> mediationPaths(const std::vector<std::vector<EffectNode>>& slots) {
  std::vector<std::vector<EffectNode>> paths;
  for (const auto& slot : slots) {
    std::vector<EffectNode> kept;
    for (const EffectNode& n : slot)
      if (n.kind != -1 && n.index != -1) kept.push_back(n);
    if (!kept.empty()) paths.push_back(kept);
  }
  return paths;
}

QString unfinishedPathMessage(int slot, int nodes) {
  return QStringLiteral("Path %1 is not finished: choose all of its %2 nodes, or confirm a smaller number of paths.")
      .arg(slot + 1)
      .arg(nodes);
}

QString noPathChosenMessage() {
  return QStringLiteral("No path is chosen: type a Number of Paths, press Confirm and choose the nodes of the path, then Run.");
}

QString oneNodePathMessage(int slot) {
  return QStringLiteral("Path %1 has one node: a conditional effect needs a path of two nodes or more.").arg(slot + 1);
}

QByteArray mediationRequest(const std::vector<std::vector<EffectNode>>& paths) {
  std::string text;
  for (const auto& path : paths) {
    // A path from component 0 to component 2 gives a line "2" and then "1 1 1 3 ".
    text += fmt::format("{}\n", path.size());
    for (const EffectNode& n : path) text += fmt::format("{} {} ", n.kind, n.index + 1);
  }
  QByteArray bytes = QByteArray::fromStdString(text);
  bytes.append('\0');
  return bytes;
}

std::vector<std::vector<ModeratedNode>> conditionalPaths(const std::vector<std::vector<ModeratedNode>>& slots) {
  std::vector<std::vector<ModeratedNode>> paths;
  for (const auto& slot : slots) {
    std::vector<ModeratedNode> kept;
    for (const ModeratedNode& n : slot)
      if (n.kind != -1) kept.push_back(n);
    if (!kept.empty()) paths.push_back(kept);
  }
  return paths;
}

QByteArray conditionalRequest(const std::vector<std::vector<ModeratedNode>>& paths) {
  std::string text;
  auto field = [](const std::optional<int>& v) { return v ? *v : 0; };
  for (const auto& path : paths) {
    bool first = false, second = false;
    for (const ModeratedNode& n : path) {
      first = first || n.row1.has_value();
      second = second || n.row2.has_value();
    }
    // The widest node sets the field count for its whole path, since the count is written once
    // ahead of the nodes; nodes without a moderator fill up with 0. With 5 fields, a node of kind
    // 1, index 1, no m, row1 4 and value1 2 becomes "1 2 0 5 2 ".
    const int f = second ? 7 : first ? 5 : 3;
    text += fmt::format("{}\n{}\n", f, path.size());
    for (const ModeratedNode& n : path) {
      text += fmt::format("{} {} {} ", n.kind, n.index + 1, field(n.m));
      if (f >= 5) text += fmt::format("{} {} ", n.row1 ? *n.row1 + 1 : 0, field(n.value1));
      if (f == 7) text += fmt::format("{} {} ", n.row2 ? *n.row2 + 1 : 0, field(n.value2));
    }
  }
  QByteArray bytes = QByteArray::fromStdString(text);
  bytes.append('\0');
  return bytes;
}

// "Quality" becomes "Quali..", while a name of 5 characters stays whole.
QString moderatorName(const QString& name) { return name.size() > 5 ? name.left(5) + ".." : name; }

std::vector<std::vector<EffectRow>> effectRows(const std::vector<double>& out, int paths, int groups) {
  const size_t rows = size_t(paths) * size_t(groups);
  // A short table or a first value of 0 counts as no result and gives an empty list.
  if (rows == 0 || out.size() < rows * 6 || out[0] == 0) return {};
  std::vector<std::vector<EffectRow>> result(groups, std::vector<EffectRow>(paths));
  for (int g = 0; g < groups; ++g) {
    for (int s = 0; s < paths; ++s) {
      // The table is stored column by column, with the paths of a group together. For 2 groups of
      // 3 paths, the last path of the second group has i = 5, so its estimate is out[17] and its
      // SE out[23].
      const size_t i = size_t(g) * paths + s;
      result[g][s] = {out[2 * rows + i], out[3 * rows + i], out[4 * rows + i], out[5 * rows + i]};
    }
  }
  return result;
}

QString pathLabel(const QStringList& names) { return names.join(QString::fromUtf8(" → ")); }
