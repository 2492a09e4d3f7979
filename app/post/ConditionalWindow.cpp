/*
 * Builds paths slot by slot, takes whole-number values for the terms that moderate their edges,
 * and has the conditional effects computed and stored. Everything a slot needs sits in state_: its
 * chosen nodes, and a label and field per edge and row. nodesStarted sizes the node list, chosen
 * fills it, moderatorChanged writes typed values into it, and nodesForgotten empties it. Node t
 * also carries the moderation of edge t, which leads from node t to node t + 1. run validates the
 * confirmed slots, reads these lists and stores a result only when the computation returned one.
 */
#include "ConditionalWindow.h"

#include "Control_DataBase.h"
#include "DataMaker.h"
#include "Model_DataBase.h"
#include "ModelReading.h"
#include "PostText.h"

#include <velmora/api/effects.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

const QString kPreset = QStringLiteral("0.000");

MD_Effect_new::MD_Effect_new(Model_DataBase& db, Control_DataBase& cdb, AppShell& core, const QString& engineFolder,
                             QWidget* parent)
    : EffectSlotsWindow(db, cdb, core, engineFolder, {"Conditional Process Analysis", 3, false, true}, parent) {
  pattern_ = runmodel::slotOf(ranModel_.run_input, RunInputSlot::B).toRows();
  extended_ = runmodel::slotOf(ranModel_.run_input_add1, InteractionInputSlot::B).toRows();
  // slotAdded indexes state_ without a check, so the vector has its full size before the first
  // page is added.
  state_.resize(std::size_t(SlotsPerPage * MaxPages));
  addPage();
}

QLabel* MD_Effect_new::moderatorLabel(int slot, int edge, int j) const {
  return state_[std::size_t(slot)].moderators[std::size_t(edge)][std::size_t(j)].label;
}

QLineEdit* MD_Effect_new::moderatorField(int slot, int edge, int j) const {
  return state_[std::size_t(slot)].moderators[std::size_t(edge)][std::size_t(j)].field;
}

void MD_Effect_new::slotAdded(int slot, QFrame* frame) {
  for (int e = 0; e < Edges; ++e) {
    for (int j = 0; j < RowsPerEdge; ++j) {
      Moderator& m = state_[std::size_t(slot)].moderators[std::size_t(e)][std::size_t(j)];
      // Edges lie side by side and rows below each other: edge 2, row 1 gives x = 290 and y = 95,
      // with its field at x = 354. The frame is the parent and owns both widgets.
      const int x = 10 + e * 140, y = 72 + j * 23;
      m.label = new QLabel(frame);
      m.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m.label->setGeometry(x, y, 62, 21);
      m.label->hide();
      m.field = new QLineEdit(kPreset, frame);
      m.field->setAlignment(Qt::AlignCenter);
      m.field->setGeometry(x + 64, y, 46, 21);
      m.field->hide();
      // The lambda keeps the three indices and looks the state up again at each change, so it
      // holds no reference into state_.
      connect(m.field, &QLineEdit::textChanged, this, [this, slot, e, j] { moderatorChanged(slot, e, j); });
    }
  }
}

void MD_Effect_new::nodesStarted(int slot, int count) {
  // A path of count edges has count + 1 nodes, so three edges give nodes 0 to 3.
  state_[std::size_t(slot)].nodes.assign(std::size_t(count + 1), ModeratedNode{});
  state_[std::size_t(slot)].extraTerms.fill(false);
}

void MD_Effect_new::nodesForgotten(int slot) {
  SlotState& s = state_[std::size_t(slot)];
  // The nodes go first: setText below emits textChanged, and moderatorChanged then returns early
  // because no node is left to take the value.
  s.nodes.clear();
  s.extraTerms.fill(false);
  for (auto& edge : s.moderators)
    for (Moderator& m : edge) {
      m.label->clear();
      m.label->hide();
      m.name.clear();
      if (m.field->isVisibleTo(m.field->parentWidget())) m.field->setText(kPreset);
      m.field->hide();
    }
}

void MD_Effect_new::hideEdge(int slot, int edge) {
  // chosen passes node - 1, which is -1 for the first node of a path, as no edge leads into it.
  if (edge < 0 || edge >= Edges) return;
  for (Moderator& m : state_[std::size_t(slot)].moderators[std::size_t(edge)]) {
    m.label->hide();
    m.field->hide();
  }
}

void MD_Effect_new::chosen(int slot, int node, const EffectChoice& choice) {
  SlotState& s = state_[std::size_t(slot)];
  std::vector<ModeratedNode>& nodes = s.nodes;
  const int count = int(nodes.size()) - 1;
  const bool named = choice.kind != -1;
  if (named) nodes[std::size_t(node)] = {choice.kind, choice.index, 0, {}, {}, {}, {}};
  // The choice affects the edge into this node and makes the edges after it obsolete, so all of
  // them are hidden. The edge into the node is shown again below if it has moderating terms.
  hideEdge(slot, node - 1);
  for (int e = node; e < count; ++e) hideEdge(slot, e);

  if (node > 0 && named) {
    ModeratedNode& prev = nodes[std::size_t(node - 1)];
    // Kind 2 is kind 1 with a moderated outgoing edge. Both are accepted, because an earlier
    // choice for this node may already have turned the previous one into 2.
    if (prev.kind == 1 || prev.kind == 2) {
      const std::vector<ModeratingTerm> terms =
          choice.kind == 1 ? moderatingTerms(ranModel_, extended_, prev.index, choice.index)
                           : std::vector<ModeratingTerm>{};
      const int shown = std::min<int>(RowsPerEdge, int(terms.size()));
      s.extraTerms[std::size_t(node - 1)] = int(terms.size()) > RowsPerEdge;
      // The previous node is rebuilt from scratch, so it falls back to kind 1 when the new edge
      // has no terms. With three terms, shown is 2 and extraTerms is set, which makes run refuse
      // the path.
      prev = {terms.empty() ? 1 : 2, prev.index, shown, {}, {}, {}, {}};
      for (int j = 0; j < shown; ++j) {
        Moderator& m = s.moderators[std::size_t(node - 1)][std::size_t(j)];
        m.name = terms[std::size_t(j)].otherName;
        m.label->setText(moderatorName(m.name) + " : ");
        m.label->setToolTip(m.name);
        m.label->show();
        m.field->show();
        (j == 0 ? prev.row1 : prev.row2) = terms[std::size_t(j)].row;
        (j == 0 ? prev.value1 : prev.value2) = 0;
      }
    }
  }
  // Later nodes were picked as continuations of the old choice, so they are reset. The last node,
  // whose index equals count, has nothing to offer next.
  for (std::size_t t = std::size_t(node) + 1; t < nodes.size(); ++t) nodes[t] = ModeratedNode{};
  if (named && node < count) offerNext(slot, node, choice.kind, choice.index);
}

void MD_Effect_new::moderatorChanged(int slot, int edge, int j) {
  SlotState& s = state_[std::size_t(slot)];
  // Fields exist for all edges of a slot, even when its path is shorter or not started, so the
  // index is checked against the node list first.
  if (std::size_t(edge) >= s.nodes.size()) return;
  const std::optional<int> v = wholeNumber(moderatorField(slot, edge, j)->text());
  ModeratedNode& n = s.nodes[std::size_t(edge)];
  // Only a pair the edge has takes a value; any other text keeps the last one.
  if (!v || n.kind != 2) return;
  if (j == 0 && n.row1) n.value1 = *v;
  if (j == 1 && n.row2) n.value2 = *v;
}

// One part per moderating pair: the moderator's name, the value used and the edge.
QStringList MD_Effect_new::conditionsOf(int slot) const {
  const SlotState& s = state_[std::size_t(slot)];
  QStringList parts;
  // The last node has no outgoing edge, hence t + 1.
  for (std::size_t t = 0; t + 1 < s.nodes.size(); ++t) {
    const ModeratedNode& n = s.nodes[t];
    if (n.kind != 2) continue;
    const QString edge = box(slot, int(t))->currentText() + QString::fromUtf8(" → ") + box(slot, int(t) + 1)->currentText();
    for (int j = 0; j < n.m.value_or(0) && j < RowsPerEdge; ++j) {
      const std::optional<int>& value = j == 0 ? n.value1 : n.value2;
      // A moderator named W with value 1 on the edge from X to Y gives "W=1 in X → Y".
      parts << s.moderators[t][std::size_t(j)].name + "=" + QString::number(value.value_or(0)) + " in " + edge;
    }
  }
  return parts;
}

void MD_Effect_new::run() {
  // One entry per slot, left empty for unconfirmed ones, so the index that unfinishedPath returns
  // is also the slot number for the message.
  std::vector<std::vector<ModeratedNode>> confirmed(static_cast<std::size_t>(slotCount()));
  for (int slot = 0; slot < slotCount(); ++slot)
    if (confirmedCount(slot) > 0) confirmed[std::size_t(slot)] = state_[std::size_t(slot)].nodes;
  if (const std::optional<int> slot = unfinishedPath(confirmed)) {
    showMessage(unfinishedPathMessage(*slot, int(confirmed[std::size_t(*slot)].size())));
    return;
  }
  std::vector<std::vector<ModeratedNode>> slotNodes;
  QStringList labels;
  std::vector<QStringList> conditions;
  bool extra = false;
  for (int slot = 0; slot < slotCount(); ++slot) {
    const SlotState& s = state_[std::size_t(slot)];
    if (confirmedCount(slot) == 0) continue;
    QStringList names;
    for (const ModeratedNode& n : s.nodes)
      if (n.kind != -1) names << nodeName(n.kind, n.index);
    if (names.isEmpty()) continue;
    // A single node has no edge and therefore no effect to compute.
    if (names.size() == 1) {
      showMessage(oneNodePathMessage(slot));
      return;
    }
    for (std::size_t t = 0; t < s.nodes.size() && t < std::size_t(Edges); ++t)
      extra = extra || (s.nodes[t].kind == 2 && s.extraTerms[t]);
    // Nodes, label and conditions are added together, so that the same index means the same path
    // in all three lists. Skipped slots add to none of them.
    slotNodes.push_back(s.nodes);
    labels << pathLabel(names);
    conditions.push_back(conditionsOf(slot));
  }
  const auto paths = conditionalPaths(slotNodes);
  if (paths.empty()) {
    showMessage(noPathChosenMessage());
    return;
  }
  if (extra) {
    showMessage(
        "An edge of the chosen paths is moderated by more than two interaction terms; the analysis takes at most "
        "two per edge.");
    return;
  }
  const auto rows = compute("effects_conditional.so", MD_EFFECT_SYMBOL, true, conditionalRequest(paths),
                            int(paths.size()), "The conditional effects of the chosen paths could not be computed.");
  // Without a result nothing is stored and finish is not reached, so the choices stay as they are.
  if (!rows) return;
  store(conditionalTexts(db_.control_state + 1, labels, conditions, (*rows)[0], postDate(),
                         samplesNote_), db_.result_md_effect,
        cdb_.control_result_md_effect_row, cdb_.control_result_md_effect_div);
  finish();
}
