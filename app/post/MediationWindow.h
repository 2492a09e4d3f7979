#pragma once
// The "Mediation Analysis" window: up to 24 paths of up to eight nodes
// through a run model, their indirect effects computed by id_effect of
// effects_indirect and stored as report lines and export rows.

#include "EffectRequests.h"
#include "EffectSlotsWindow.h"

class ID_Effect_new : public EffectSlotsWindow {
  Q_OBJECT
 public:
  // engineFolder: the folder holding effects_indirect.so.
  ID_Effect_new(Model_DataBase& db, Control_DataBase& cdb, AppShell& core, const QString& engineFolder,
                QWidget* parent = nullptr);

  const std::vector<EffectNode>& nodes(int slot) const { return nodes_[std::size_t(slot)]; }
  void run() override;

 protected:
  void nodesStarted(int slot, int count) override;
  void nodesForgotten(int slot) override;
  void chosen(int slot, int node, const EffectChoice& choice) override;

 private:
  std::vector<std::vector<EffectNode>> nodes_;
};
