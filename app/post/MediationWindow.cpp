/*
 * Keeps the chosen nodes of the mediation window and turns them into indirect effects. The base
 * window reports confirmed counts, picks and clearing through the overrides, which keep nodes_ in
 * step with the boxes. run() checks the paths, has compute() call the engine, labels the paths and
 * stores the texts before it closes the window.
 */
#include "MediationWindow.h"

#include "Control_DataBase.h"
#include "DataMaker.h"
#include "Model_DataBase.h"
#include "PostText.h"
#include "RunSnapshot.h"

#include <velmora/api/effects.h>

// Seven segments make eight nodes, as many as the two rows have boxes. The last entry asks
// runSpecification() because ranModel_ is not filled until the base constructor has run.
ID_Effect_new::ID_Effect_new(Model_DataBase& db, Control_DataBase& cdb, AppShell& core, const QString& engineFolder,
                             QWidget* parent)
    : EffectSlotsWindow(db, cdb, core, engineFolder,
                        {"Mediation Analysis", 7, true,
                         runSpecification(db, cdb).model_analysis_flag != AnalysisType::SecondOrder},
                        parent) {
  pattern_ = choicePattern(ranModel_);
  // Sized for all 3 * 8 = 24 slots at once, so adding a page never has to touch it.
  nodes_.resize(std::size_t(SlotsPerPage * MaxPages));
  addPage();
}

void ID_Effect_new::nodesStarted(int slot, int count) {
  nodes_[std::size_t(slot)].assign(std::size_t(count + 1), EffectNode{});
}

void ID_Effect_new::nodesForgotten(int slot) { nodes_[std::size_t(slot)].clear(); }

void ID_Effect_new::chosen(int slot, int node, const EffectChoice& choice) {
  std::vector<EffectNode>& nodes = nodes_[std::size_t(slot)];
  const bool named = choice.kind != -1;
  if (named) nodes[std::size_t(node)] = {choice.kind, choice.index};
  // A changed node makes the picks after it void, just as offerNext() empties their boxes.
  for (std::size_t t = std::size_t(node) + 1; t < nodes.size(); ++t) nodes[t] = EffectNode{};
  if (!named || node + 1 >= int(nodes.size())) return;
  offerNext(slot, node, choice.kind, choice.index);
}

void ID_Effect_new::run() {
  // Must come before mediationPaths(), which drops unchosen nodes: a path of four nodes with two
  // chosen would otherwise pass as a finished path of two.
  if (const std::optional<int> slot = unfinishedPath(nodes_)) {
    showMessage(unfinishedPathMessage(*slot, int(nodes_[std::size_t(*slot)].size())));
    return;
  }
  const auto paths = mediationPaths(nodes_);
  if (paths.empty()) {
    showMessage(noPathChosenMessage());
    return;
  }
  const int S = int(paths.size());
  const auto rows = compute("effects_indirect.so", ID_EFFECT_SYMBOL, false, mediationRequest(paths), S,
                            "The indirect effects of the chosen paths could not be computed.");
  if (!rows) return;
  // Labels follow the order of paths, which is also the order of the rows within each group.
  QStringList labels;
  for (const auto& path : paths) {
    QStringList names;
    for (const EffectNode& n : path) names << nodeName(n.kind, n.index);
    labels << pathLabel(names);
  }
  store(mediationTexts(db_.control_state + 1, labels, *rows, postDate(), samplesNote_), db_.result_id_effect,
        cdb_.control_result_id_effect_row, cdb_.control_result_id_effect_div);
  finish();
}
