#pragma once
// The effect windows without widgets: the request texts of id_effect and
// md_effect built from the chosen nodes of the path slots, and the effect
// table read back from the engine's buffer.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A chosen node, taken by its kind and its 0-based position in its list
// (kind 1 component list, 0 indicator list, -1 not chosen).
struct EffectNode {
  int kind = -1;
  int index = -1;
};

// The nodes of the confirmed slots, in slot order, without unchosen nodes;
// slots left without a node are dropped.
std::vector<std::vector<EffectNode>> mediationPaths(const std::vector<std::vector<EffectNode>>& slots);

// The first slot (0-based) whose path stops before its last node after more
// than one chosen node: such a chain would be cut short. A lone first node is
// the one-node path of effect 1.
template <class Node>
std::optional<int> unfinishedPath(const std::vector<std::vector<Node>>& chains) {
  for (std::size_t s = 0; s < chains.size(); ++s) {
    int chosen = 0;
    for (const Node& n : chains[s]) chosen += n.kind != -1 && n.index != -1;
    if (chosen > 1 && chosen < int(chains[s].size())) return int(s);
  }
  return std::nullopt;
}
QString unfinishedPathMessage(int slot, int nodes);
// Run with no path chosen: there is nothing to compute, and the window stays open.
QString noPathChosenMessage();
// A conditional effect runs along an edge: a path of one node has none.
QString oneNodePathMessage(int slot);

// Per path the node count and "\n", then "kind index+1 " per node; zero-terminated.
QByteArray mediationRequest(const std::vector<std::vector<EffectNode>>& paths);

// A node of the conditional process window: kind 2 marks a component whose
// edge to the next node is moderated by m terms, each given by its 0-based
// row in the extended path pattern and a whole-number moderator value.
// A field that was never set stays empty and is sent as 0.
struct ModeratedNode {
  int kind = -1;
  int index = -1;
  std::optional<int> m, row1, value1, row2, value2;
};

std::vector<std::vector<ModeratedNode>> conditionalPaths(const std::vector<std::vector<ModeratedNode>>& slots);

// Field count f (7 with a second pair somewhere in the path, else 5 with a
// first pair, else 3) and "\n", node count and "\n", then the f fields of
// every node each followed by a blank; index and rows 1-based; zero-terminated.
QByteArray conditionalRequest(const std::vector<std::vector<ModeratedNode>>& paths);

// A moderator as the window's narrow label shows it: the name cut to five characters
// followed by "..". The report and the export take the whole name.
QString moderatorName(const QString& name);

struct EffectRow {
  double estimate = 0, se = 0, lower = 0, upper = 0;
};

// The S * G rows of the engine's buffer, grouped: result[g][s]. Empty when the
// engine refused the request (row 1 keeps group 0).
std::vector<std::vector<EffectRow>> effectRows(const std::vector<double>& out, int paths, int groups);

// The node names joined by " → ".
QString pathLabel(const QStringList& names);
