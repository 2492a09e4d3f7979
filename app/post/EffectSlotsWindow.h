#pragma once
// The common frame of the two effect windows: pages of three path slots,
// each with its count field, Confirm and Clear, its choice boxes and arrows;
// "Add Page", the page buttons and "Run". The windows fill the boxes and keep
// the chosen nodes.

#include "EffectChoices.h"
#include "EffectReports.h"
#include "KeyMap.h"
#include "Model_DataBase.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class AppShell;
class Control_DataBase;

class EffectSlotsWindow : public QWidget {
  Q_OBJECT
 public:
  // Why an effect window cannot be opened on the current model, or an empty text.
  static QString refusal(const Model_DataBase& db, const Control_DataBase& cdb);

  static constexpr int SlotsPerPage = 3;
  static constexpr int MaxPages = 8;

  int pageCount() const { return int(pageButtons_.size()); }
  int currentPage() const { return page_; }
  int confirmedCount(int slot) const { return slots_[std::size_t(slot)].count; }
  QLineEdit* countField(int slot) const { return slots_[std::size_t(slot)].field; }
  QComboBox* box(int slot, int node) const { return slots_[std::size_t(slot)].boxes[std::size_t(node)]; }
  QLabel* arrow(int slot, int edge) const { return slots_[std::size_t(slot)].arrows[std::size_t(edge)]; }
  QFrame* slotFrame(int slot) const { return slots_[std::size_t(slot)].frame; }
  // Why the slot's next box offers nothing; empty while it offers something.
  QLabel* noNextReason(int slot) const { return slots_[std::size_t(slot)].reason; }
  QPushButton* pageButton(int page) const { return pageButtons_[std::size_t(page)]; }
  QPushButton* runButton() const { return run_; }

  void confirm(int slot);
  void clear(int slot);
  void addPage();
  void showPage(int page);
  // As when the user picks item `item` of the box of node `node` (0-based).
  void choose(int slot, int node, int item);
  virtual void run() = 0;

 protected:
  struct Layout {
    QString title;
    int maxCount;   // segments of a path
    bool twoRows;   // eight boxes in two rows, else four in one
    bool firstIndicators;  // the first box offers the indicators too
  };
  EffectSlotsWindow(Model_DataBase& db, Control_DataBase& cdb, AppShell& core, const QString& engineFolder,
                    const Layout& layout, QWidget* parent);

  // Called once per new slot, so a window can add widgets of its own to the frame.
  virtual void slotAdded(int slot, QFrame* frame) { (void)slot, (void)frame; }
  virtual void nodesStarted(int slot, int count) = 0;   // confirmed: count + 1 unset nodes
  virtual void nodesForgotten(int slot) = 0;            // cleared
  // A pick in the box of node `node`; `choice` is the picked item.
  virtual void chosen(int slot, int node, const EffectChoice& choice) = 0;

  // Fills the box after `node` with the nodes a path can go on to, enables
  // it, and disables and empties the boxes after it.
  void offerNext(int slot, int node, int kind, int index);
  void fill(QComboBox* box, const std::vector<EffectChoice>& items);
  static EffectChoice choiceAt(const QComboBox* box, int item);
  int slotCount() const { return int(slots_.size()); }
  // The name a path label shows for a node (kind 0 an indicator, else a component).
  QString nodeName(int kind, int index) const;
  // Closes the window and shows the result tab with the project's report lines.
  void finish();
  // Whether the window's model is still the current one, with the run it was
  // opened on and no edit since; otherwise the user is told why and the
  // window closes.
  bool stillItsModel();
  // The "Error" window: the library failed to load or its entry point is missing.
  void showCallFailure();
  void showMessage(const QString& text);
  // Loads the library, calls its entry point with the model's inputs and
  // returns rows[g][s]; on a failure the user is told why and nothing is
  // returned. `samplesNote_` then says how many samples the summaries used.
  std::optional<std::vector<std::vector<EffectRow>>> compute(const QString& library, const char* symbol,
                                                             bool conditional, const QByteArray& request, int paths,
                                                             const QString& refused);
  // Appends the report lines and export entries to the project's, the model's
  // (`modelResults`, `modelRows` of this key) and the export lists.
  void store(const EffectTexts& texts, QStringList& modelResults, Value& projectRows, KeyMap<Value>& modelRows);

  Model_DataBase& db_;
  Control_DataBase& cdb_;
  // The model as it was run, the run's drawing that the choices follow:
  // never the current drawing, which may have been edited since.
  Model_DataBase ranModel_;
  int key_ = -1;  // the store key of the model the window was opened on
  Value runModel_;  // that model's kept run model when the window opened
  AppShell& core_;
  QString engineFolder_;
  EffectLists lists_;
  Rows pattern_;  // the path pattern the choices follow
  QString samplesNote_;  // of the last computation; empty when every sample counted

 private:
  struct Slot {
    QFrame* frame = nullptr;
    QLineEdit* field = nullptr;
    std::vector<QComboBox*> boxes;
    std::vector<QLabel*> arrows;  // arrow e stands before box e + 1
    QLabel* reason = nullptr;
    int count = 0;                // confirmed segments, 0 while unconfirmed
  };
  void addSlots();
  static void hideBoxes(Slot& s);  // emptied and hidden, with their arrows
  void placePageButtons();
  void markPage();
  Layout layout_;
  std::vector<Slot> slots_;
  std::vector<QPushButton*> pageButtons_;
  QPushButton* addPage_ = nullptr;
  QPushButton* run_ = nullptr;
  int page_ = 0;
};
