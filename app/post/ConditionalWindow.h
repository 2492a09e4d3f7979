#pragma once
// The "Conditional Process Analysis" window: paths of up to three segments
// through a run model with interaction terms; an edge moderated by a term
// gets a whole-number value of the term's other component, and md_effect of
// effects_conditional computes the conditional effects.

#include "EffectRequests.h"
#include "EffectSlotsWindow.h"

#include <array>

class MD_Effect_new : public EffectSlotsWindow {
  Q_OBJECT
 public:
  static constexpr int Edges = 3;
  static constexpr int RowsPerEdge = 2;

  // engineFolder: the folder holding effects_conditional.so.
  MD_Effect_new(Model_DataBase& db, Control_DataBase& cdb, AppShell& core, const QString& engineFolder,
                QWidget* parent = nullptr);

  const std::vector<ModeratedNode>& nodes(int slot) const { return state_[std::size_t(slot)].nodes; }
  QLabel* moderatorLabel(int slot, int edge, int j) const;
  QLineEdit* moderatorField(int slot, int edge, int j) const;
  void moderatorChanged(int slot, int edge, int j);
  void run() override;

 protected:
  void slotAdded(int slot, QFrame* frame) override;
  void nodesStarted(int slot, int count) override;
  void nodesForgotten(int slot) override;
  void chosen(int slot, int node, const EffectChoice& choice) override;

 private:
  struct Moderator {
    QLabel* label = nullptr;
    QLineEdit* field = nullptr;
    QString name;  // the other member's name, whole: the label alone shows it cut
  };
  struct SlotState {
    std::vector<ModeratedNode> nodes;
    std::array<std::array<Moderator, RowsPerEdge>, Edges> moderators;
    std::array<bool, Edges> extraTerms{};  // an edge with more terms than rows
  };
  void hideEdge(int slot, int edge);
  QStringList conditionsOf(int slot) const;
  Rows extended_;
  std::vector<SlotState> state_;
};
