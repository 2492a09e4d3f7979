/*
 * Drives the pages of path slots that two effect windows share, from the number typed in a slot to
 * the stored results. A confirmed number opens the slot's boxes; each pick then goes through
 * choose() to the derived window's chosen(), which can call offerNext() to fill the following box
 * from the model as it was run. For a computation the derived run() hands its request to
 * compute(), passes the returned rows on through store() and ends with finish(). slots_ and
 * pageButtons_ grow together, three slots to a button. The derived constructor has to set pattern_
 * and add the first page itself.
 */
#include "EffectSlotsWindow.h"

#include "AppShell.h"
#include "Control_DataBase.h"
#include "DataMaker.h"
#include "EffectInputs.h"
#include "MessageWindows.h"
#include "Model_DataBase.h"
#include "RunSnapshot.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QVariant>

#include <optional>

namespace {

const QString kButtonStyle = QStringLiteral("QPushButton{color:white;background:#4472C4;border:none;}");
const QString kCurrentPageStyle =
    QStringLiteral("QPushButton{color:white;background:#4472C4;border:2px solid red;}");
// kStep serves in both directions: slot frames stand 140 apart downwards, boxes 140 apart
// sideways. A box of 110 and an arrow of 20 fit into one step and leave 10 over.
constexpr int kBoxWidth = 110, kBoxHeight = 22, kStep = 140;

QPushButton* button(const QString& text, QWidget* parent, int x, int y, int w, int h) {
  auto* b = new QPushButton(text, parent);
  b->setGeometry(x, y, w, h);
  b->setStyleSheet(kButtonStyle);
  return b;
}

}  // namespace

// db, cdb and core are kept as references, so they must outlive the window.
EffectSlotsWindow::EffectSlotsWindow(Model_DataBase& db, Control_DataBase& cdb, AppShell& core,
                                     const QString& engineFolder, const Layout& layout, QWidget* parent)
    : QWidget(parent), db_(db), cdb_(cdb), core_(core), engineFolder_(engineFolder), layout_(layout) {
  setWindowTitle(layout.title);
  setFixedSize(600, 490);
  setFont(QFont("Arial", 9));
  setObjectName("effectWindow");
  // The fonts go into the style sheet: a child with a style sheet of its own
  // would otherwise keep the application's font instead of the window's.
  setStyleSheet("#effectWindow{background:#D9E2F3;}"
                "#effectWindow QWidget{font-family:Arial;font-size:9pt;}"
                "#effectWindow #modelLine{font-weight:bold;}");
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  // The run's own model, its patterns made anew: the record's patterns follow
  // the drawing only when the Model tab is drawn.
  key_ = cdb.ReturnKey(db.control_state);
  // Kept so that stillItsModel() can compare it with what the store holds under the same key later
  // on, and so notice another run.
  runModel_ = cdb.control_run_model.value(key_);
  ranModel_ = asRun(db, cdb, key_);
  DataMaker(ranModel_);
  lists_ = effectLists(ranModel_);

  auto* model = new QLabel(QString("Model : %1").arg(db.control_state + 1), this);
  model->setObjectName("modelLine");
  model->setGeometry(10, 5, 300, 20);

  addPage_ = button("Add Page", this, 10, 455, 80, 26);
  run_ = button("Run", this, 520, 455, 70, 26);
  // No page is added here: addPage() reaches the virtual slotAdded(), and while this constructor
  // runs the call would not arrive at a derived window's override.
  connect(addPage_, &QPushButton::clicked, this, &EffectSlotsWindow::addPage);
  connect(run_, &QPushButton::clicked, this, [this] { run(); });
}

// Must run before the new page's button is appended, because pageCount() then still equals the
// 0-based number of the page being built. For the second page it is 1, and the slots get the
// numbers 3 to 5.
void EffectSlotsWindow::addSlots() {
  const int page = pageCount();
  for (int p = 0; p < SlotsPerPage; ++p) {
    const int slot = int(slots_.size());
    Slot s;
    s.frame = new QFrame(this);
    s.frame->setObjectName("slotFrame");
    s.frame->setStyleSheet("#slotFrame{background:white;border:2px solid #4472C4;}");
    s.frame->setGeometry(10, 30 + p * kStep, 580, 120);
    auto* label = new QLabel("Number of Paths : ", s.frame);
    label->setGeometry(10, 8, 125, 22);
    s.field = new QLineEdit(s.frame);
    s.field->setAlignment(Qt::AlignCenter);
    s.field->setGeometry(138, 8, 40, 22);
    auto* ok = button("Confirm", s.frame, 188, 8, 70, 22);
    auto* clr = button("Clear", s.frame, 268, 8, 70, 22);
    // The handlers keep the slot's number and not a reference to it, since a later page can make
    // slots_ reallocate and would leave a reference dangling.
    connect(ok, &QPushButton::clicked, this, [this, slot] { confirm(slot); });
    connect(clr, &QPushButton::clicked, this, [this, slot] { clear(slot); });
    // Beside the buttons, above the boxes: free in both windows' layouts.
    s.reason = new QLabel(s.frame);
    s.reason->setObjectName("noNextReason");
    s.reason->setStyleSheet("#noNextReason{color:#C00000;}");
    s.reason->setWordWrap(true);
    s.reason->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    s.reason->setGeometry(348, 2, 226, 42);

    const int boxes = layout_.twoRows ? 8 : 4;
    for (int b = 0; b < boxes; ++b) {
      auto* box = new QComboBox(s.frame);
      const bool second = b >= 4;
      // The second row starts 20 further right to leave room for the arrow in front of its first
      // box: box 1 stands at 10 + 140 = 150, box 5 at 30 + 140 = 170.
      const int x = second ? 30 + (b - 4) * kStep : 10 + b * kStep;
      box->setGeometry(x, second ? 85 : 45, kBoxWidth, kBoxHeight);
      box->hide();
      // activated is emitted for the user's picks and not for setCurrentIndex(), so fill() and
      // choose() can set the item without triggering another choose().
      connect(box, QOverload<int>::of(&QComboBox::activated), this,
              [this, slot, b](int item) { choose(slot, b, item); });
      s.boxes.push_back(box);
      if (b + 1 < boxes) {
        auto* arrow = new QLabel(QString::fromUtf8("→"), s.frame);
        arrow->setAlignment(Qt::AlignCenter);
        // Arrow e leads to box e + 1: between the boxes of the first row, in
        // front of each box of the second.
        const bool before = b + 1 >= 4;
        // Arrow 0 starts at the right edge of box 0, 10 + 110 = 120. Arrow 3 leads to box 4 and so
        // opens the second row at x = 10, ending at 30 where that box begins.
        arrow->setGeometry(before ? 10 + (b - 3) * kStep : x + kBoxWidth, before ? 85 : 45, 20, kBoxHeight);
        arrow->hide();
        s.arrows.push_back(arrow);
      }
    }
    // Stored before slotAdded(), so that an override can already reach the new slot through the
    // accessors. The copy is cheap and harmless, as a Slot holds only pointers to widgets owned by
    // the frame or the window.
    slots_.push_back(s);
    slotAdded(slot, s.frame);
    // page_ starts at 0, so the first page shows at once; the slots of later pages stay hidden
    // until showPage() turns to them.
    s.frame->setVisible(page == page_);
  }
}

// Leaves the count and the derived window's nodes as they are; confirm() and clear() have to bring
// both into step.
void EffectSlotsWindow::hideBoxes(Slot& s) {
  s.reason->clear();
  for (QComboBox* b : s.boxes) {
    b->clear();
    b->hide();
  }
  for (QLabel* a : s.arrows) a->hide();
}

// The number counts segments, so n opens n + 1 boxes and n arrows: 3 shows boxes 0 to 3 and arrows
// 0 to 2. maxCount must therefore stay below the number of boxes in the layout. Anything but a
// whole number from 1 to maxCount empties the field and leaves a path confirmed earlier untouched.
void EffectSlotsWindow::confirm(int slot) {
  Slot& s = slots_[std::size_t(slot)];
  const std::optional<int> n = wholeNumber(s.field->text());
  if (!n || *n < 1 || *n > layout_.maxCount) {
    s.field->clear();
    return;
  }
  // Confirming again starts the path over, even with the same number; the old nodes go before
  // nodesStarted() sets up the new ones.
  if (s.count > 0) nodesForgotten(slot);
  hideBoxes(s);
  s.count = *n;
  // Only the first box can be used at first; each further one waits until offerNext() has filled
  // it from the pick before it.
  for (int t = 0; t <= s.count; ++t) {
    s.boxes[std::size_t(t)]->show();
    s.boxes[std::size_t(t)]->setEnabled(t == 0);
  }
  for (int e = 0; e < s.count; ++e) s.arrows[std::size_t(e)]->show();
  nodesStarted(slot, s.count);
  fill(s.boxes[0], firstChoices(lists_, layout_.firstIndicators));
}

// The field is emptied in either case, but nodesForgotten() is called only for a slot that was
// confirmed.
void EffectSlotsWindow::clear(int slot) {
  Slot& s = slots_[std::size_t(slot)];
  s.field->clear();
  if (s.count == 0) return;
  hideBoxes(s);
  s.count = 0;
  nodesForgotten(slot);
}

// Does nothing once MaxPages is reached. The page on view stays the same; the new one is only made
// reachable by its button.
void EffectSlotsWindow::addPage() {
  if (pageCount() >= MaxPages) return;
  addSlots();
  auto* b = new QPushButton(QString::number(pageCount() + 1), this);
  b->setStyleSheet(kButtonStyle);
  // Still the count before this button is appended, hence the 0-based page number: the button
  // labelled 2 calls showPage(1).
  const int page = pageCount();
  connect(b, &QPushButton::clicked, this, [this, page] { showPage(page); });
  pageButtons_.push_back(b);
  // A child added to a window that is already on screen stays hidden until it is shown explicitly.
  b->show();
  placePageButtons();
  markPage();
}

void EffectSlotsWindow::placePageButtons() {
  // Right-aligned next to "Run".
  const int n = pageCount();
  // With two pages the buttons start at 451 and 483, and the last ends at 511, just left of "Run"
  // at 520. With all eight the first starts at 259, clear of "Add Page".
  for (int k = 0; k < n; ++k) pageButtons_[std::size_t(k)]->setGeometry(515 - (n - k) * 32, 455, 28, 26);
}

void EffectSlotsWindow::markPage() {
  for (int k = 0; k < pageCount(); ++k)
    pageButtons_[std::size_t(k)]->setStyleSheet(k == page_ ? kCurrentPageStyle : kButtonStyle);
}

// Page p owns the slots p * 3 to p * 3 + 2. The old page's frames must be hidden before page_
// changes, as their numbers are worked out from it.
void EffectSlotsWindow::showPage(int page) {
  if (page == page_ || page < 0 || page >= pageCount()) return;
  for (int p = 0; p < SlotsPerPage; ++p) slots_[std::size_t(page_ * SlotsPerPage + p)].frame->hide();
  page_ = page;
  for (int p = 0; p < SlotsPerPage; ++p) {
    Slot& s = slots_[std::size_t(page * SlotsPerPage + p)];
    // Puts the confirmed number back in place of one that was typed but not confirmed. An
    // unconfirmed slot keeps its text.
    if (s.count > 0) s.field->setText(QString::number(s.count));
    s.frame->show();
  }
  markPage();
}

// Serves the user's picks and calls from code alike. An unconfirmed slot, a node past the last one
// or an item the box does not hold is ignored.
void EffectSlotsWindow::choose(int slot, int node, int item) {
  Slot& s = slots_[std::size_t(slot)];
  if (s.count == 0 || node > s.count) return;
  QComboBox* b = s.boxes[std::size_t(node)];
  if (item < 0 || item >= b->count()) return;
  b->setCurrentIndex(item);
  // A new pick at or before the node that ended the path takes its reason away.
  s.reason->clear();
  // Has to follow the clearing above, since chosen() may lead to offerNext(), which can set a
  // reason anew.
  chosen(slot, node, choiceAt(b, item));
}

// With a count of 3, a pick at node 1 fills and enables box 2 and empties and disables box 3. The
// last node has no box after it, so the call returns at once.
void EffectSlotsWindow::offerNext(int slot, int node, int kind, int index) {
  Slot& s = slots_[std::size_t(slot)];
  if (node >= s.count) return;
  QComboBox* next = s.boxes[std::size_t(node + 1)];
  next->setEnabled(true);
  const std::vector<EffectChoice> items = nextChoices(ranModel_, lists_, pattern_, kind, index);
  fill(next, items);
  // "Select" alone: the box would stand empty without a word.
  s.reason->setText(items.size() == 1 ? noNextChoiceReason(ranModel_, lists_, kind, index) : QString());
  // What these boxes offered followed from picks that no longer hold.
  for (int t = node + 2; t <= s.count; ++t) {
    s.boxes[std::size_t(t)]->clear();
    s.boxes[std::size_t(t)]->setEnabled(false);
  }
}

// Kind and index travel with each item as a QPoint, x for the kind and y for the index; choiceAt()
// unpacks them in the same order.
void EffectSlotsWindow::fill(QComboBox* box, const std::vector<EffectChoice>& items) {
  box->clear();
  for (const EffectChoice& c : items) box->addItem(c.text, QVariant::fromValue(QPoint(c.kind, c.index)));
  box->setCurrentIndex(0);
}

EffectChoice EffectSlotsWindow::choiceAt(const QComboBox* box, int item) {
  const QPoint p = box->itemData(item).toPoint();
  return {box->itemText(item), p.x(), p.y()};
}

// An index outside the list, such as the -1 of an unset node, gives an empty name.
QString EffectSlotsWindow::nodeName(int kind, int index) const {
  const QStringList& list = kind == 0 ? lists_.indicators : lists_.components;
  return index >= 0 && index < list.size() ? list[index] : QString();
}

// The states are set before initUI() because it is handed db_. With WA_DeleteOnClose, close()
// merely schedules the deletion, so the members can still be used for the call after it.
void EffectSlotsWindow::finish() {
  db_.control_all_state = 1;
  db_.menu_state = 2;
  close();
  core_.initUI(db_, cdb_);
}

QString EffectSlotsWindow::refusal(const Model_DataBase& db, const Control_DataBase& cdb) {
  return changedSinceRun(db, cdb) ? changedSinceRunMessage() : QString();
}

// The order of the checks matters: refusal() looks at the current model, so it says something
// about this window only once the keys are known to match.
bool EffectSlotsWindow::stillItsModel() {
  QString why;
  const int current = cdb_.ReturnKey(db_.control_state);
  if (current != key_) {
    const int position = cdb_.ReturnIdx(key_);
    // A negative position is taken as a deleted model; otherwise it is 0-based, and the text shows
    // it plus one.
    why = position < 0 ? QStringLiteral("The model this window was opened on was deleted; the window is closed.")
                       : QStringLiteral("This window belongs to model %1, which is no longer the current model; it is "
                                        "closed. Open it again from the model you want to analyse.")
                             .arg(position + 1);
  } else if (cdb_.control_run_model.value(key_) != runModel_) {
    why = QStringLiteral(
        "The model was run again after this window was opened; it is closed. Open it again to analyse the new run.");
  } else {
    why = refusal(db_, cdb_);
  }
  if (why.isEmpty()) return true;
  showMessage(why);
  close();
  return false;
}

void EffectSlotsWindow::showCallFailure() { showWarningFree(QStringLiteral("The internal function failed to run."), 1); }

void EffectSlotsWindow::showMessage(const QString& text) { showWarningFree(text, 0); }

// Every way out without rows has already shown the user a message, so a caller just returns. The
// model is checked first, before its inputs are gathered or the library is loaded.
std::optional<std::vector<std::vector<EffectRow>>> EffectSlotsWindow::compute(const QString& library,
                                                                            const char* symbol, bool conditional,
                                                                            const QByteArray& request, int paths,
                                                                            const QString& refused) {
  if (!stillItsModel()) return std::nullopt;
  QString why;
  std::optional<EffectCall> call = effectCall(ranModel_, cdb_, conditional, why);
  if (!call) {
    showMessage(why);
    return std::nullopt;
  }
  // Destroying a QLibrary does not unload the library, so the entry point does not depend on this
  // local object.
  QLibrary lib(engineFolder_ + "/" + library);
  auto* entry = lib.load() ? reinterpret_cast<effect_entry_t*>(lib.resolve(symbol)) : nullptr;
  if (!entry) {
    showCallFailure();
    return std::nullopt;
  }
  // Groups and samples are read here because the call is moved into callEffect() below and must
  // not be used afterwards.
  const int groups = call->groups;
  samplesNote_ = samplesUsedNote(call->samples);
  auto rows = effectRows(callEffect(entry, std::move(*call), request, paths), paths, groups);
  if (rows.empty()) {
    showMessage(refused);
    return std::nullopt;
  }
  return rows;
}

// Adds to what earlier computations left and replaces nothing. The rows of the model go under
// key_, the model the window was opened on.
void EffectSlotsWindow::store(const EffectTexts& texts, QStringList& modelResults, Value& projectRows,
                              KeyMap<Value>& modelRows) {
  cdb_.control_mdl_all_result << texts.report;
  modelResults << texts.report;
  db_.model_result_post_add << texts.report;
  const int key = key_;
  // A copy of the stored rows, which is why it is inserted again at the end. The first result of a
  // model finds no list there and starts one.
  Value rows = modelRows.value(key);
  if (!rows.isList()) rows = Value::list();
  for (std::size_t i = 0; i < texts.exports.size(); ++i) {
    projectRows.append(texts.exports[i]);
    rows.append(texts.exports[i]);
  }
  modelRows.insert(key, rows);
}
