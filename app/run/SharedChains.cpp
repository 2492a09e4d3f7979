/*
 * Decides, before a model runs, whether it can take its bootstrap samples from a comparable model
 * that was run earlier, and keeps the parent and child links of such models. prepareChain comes
 * first: it digests the run's inputs, looks for a partner, then links the model into that chain or
 * starts a new one, and returns a ChainPlan. formChainSamples fills the plan from the head's draws
 * where the head keeps draws, and writeBackChain settles the stored arrays once the outputs are
 * in. Links, flags, arrays and draws all live in the Control_DataBase under the model's key.
 */
#include "SharedChains.h"

#include "DataMaker.h"
#include "EngineBuffers.h"
#include "ModelReading.h"
#include "OutputStore.h"
#include "StoredDraws.h"

#include <QCryptographicHash>

#include <algorithm>

using namespace runmodel;

// Nonlinear counts as Basic here, so a model of one type can partner a model of the other; any
// other type matches only itself.
int samplingEngine(int type) { return type == AnalysisType::Nonlinear ? AnalysisType::Basic : type; }

namespace {

// Flattens to doubles: single precision is widened, nested lists are joined one after another, and
// a value that is neither array nor list gives an empty vector.
std::vector<double> storedValues(const Value& v) {
  std::vector<double> out;
  if (v.kind() == Value::Kind::Float64Array) out = v.asF64().data;
  else if (v.kind() == Value::Kind::Float32Array)
    for (float f : v.asF32().data) out.push_back(double(f));
  else if (v.isList())
    for (const Value& e : v.asList()) {
      if (e.isList())
        for (double x : e.toNumbers()) out.push_back(x);
      else out.push_back(e.toDouble());
    }
  return out;
}

std::vector<std::int64_t> storedShape(const Value& v) {
  if (v.kind() == Value::Kind::Float64Array) return v.asF64().shape;
  if (v.kind() == Value::Kind::Float32Array) return v.asF32().shape;
  return {std::int64_t(v.size())};
}

// A key without stored outputs yields a shared default Value, so callers get a valid reference
// without checking first.
const Value& etcEntry(const Control_DataBase& S, int key, int position) {
  static const Value none;
  if (!S.control_run_output2.contains(key)) return none;
  return slotOf(S.control_run_output2.at(key), position);
}

// Slot 0 is the parent and slot 1 the child, with -1 for none; a key that has no entry reads as
// unlinked.
ChainLink links(const Control_DataBase& S, int key) { return S.control_pnc.value(key, ChainLink{-1, -1}); }

// One row per component: its name and a mark per used column, sorted by name.
std::vector<std::pair<QString, std::vector<int>>> componentRows(const Value& constructs, const Value& wData) {
  std::vector<std::pair<QString, std::vector<int>>> rows;
  const Rows w = wData.toRows();
  if (!constructs.isList()) return rows;
  for (std::size_t k = 0; k < constructs.size(); ++k) {
    std::vector<int> marks;
    // Only whether a weight is nonzero counts, not its size. Rows {1, 0}, {0.5, 0}, {0, 1} give
    // the first component the marks 1, 1, 0 and the second 0, 0, 1. A row too short for k counts
    // as 0.
    for (const auto& r : w) marks.push_back(k < r.size() && r[k] != 0 ? 1 : 0);
    rows.emplace_back(slotOf(constructs[k], 0).toText(), marks);
  }
  // Sorting lets two models match when they list the same components in a different order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Slot 2 is where prepareChain puts the used columns; they are sorted because findPartner compares
// them with a sorted list.
std::vector<int> usedPositions(const Value& flags) {
  std::vector<int> out;
  for (double x : slotOf(flags, 2).toNumbers()) out.push_back(int(x));
  std::sort(out.begin(), out.end());
  return out;
}

// The sampling frame rides in the post-analysis flags after the seven slots they always had.
constexpr std::size_t FrameSlot = 7;

// Flags with no frame slot give an empty string, which findPartner never accepts as a match.
QString frameOf(const Control_DataBase& S, int key) {
  const Value flags = S.control_post_ana_flag.value(key);
  return flags.isList() && flags.size() > FrameSlot ? flags[FrameSlot].toText() : QString();
}

// The sampling frame of a run, as a digest.
QString samplingFrame(const RunInputs& in, int groupColumn) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  auto bytes = [&h](const void* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {  // the hash takes int-sized pieces
      const std::size_t n = std::min<std::size_t>(size - done, std::size_t(1) << 30);
      h.addData(static_cast<const char*>(data) + done, int(n));
      done += n;
    }
  };
  auto add = [&](const auto& x) { bytes(&x, sizeof x); };
  auto addAll = [&](const auto& values) {
    // The length goes in before the contents, so that values moving from one array to the next
    // cannot give the same byte stream.
    add(std::int64_t(values.size()));
    bytes(values.data(), values.size() * sizeof values[0]);
  };
  // Without a group input the engine sees one group, whatever the column holds.
  add(std::int64_t(in.hasGroups ? groupColumn : -1));
  add(in.moption);
  add(in.missing_value);
  add(in.Z.rows);
  add(in.Z.cols);
  addAll(in.Z.data);
  addAll(in.rowsKept);
  if (in.hasGroups) addAll(in.G.data);
  return QString::fromLatin1(h.result().toHex());
}

// One above the largest id in slot 1 of any stored flags: ids 1 and 4 give 5, and a store without
// flags gives 1.
int nextChainId(const Control_DataBase& S) {
  int most = 0;
  for (const auto& [key, flags] : S.control_post_ana_flag)
    if (flags.isList() && flags.size() > 1) most = std::max(most, flags[1].toInt());
  return most + 1;
}

}  // namespace

bool storedArrayEmpty(const Value& stored) {
  const std::vector<double> v = storedValues(stored);
  if (v.empty()) return true;
  for (std::size_t i = 0; i < v.size() && i < 5; ++i)
    if (v[i] != 0) return false;
  return true;
}

// Entry k of the old type's positions goes to entry k of the destination, so the two types may
// keep the same array at different places. If either model has no stored outputs nothing moves,
// the draws included.
void EtcChanger(Control_DataBase& S, int oldKey, int newKey, const std::array<int, 5>& destination) {
  if (!S.control_run_output2.contains(oldKey) || !S.control_run_output2.contains(newKey)) return;
  const std::array<int, 5> source = storedSamplePositions(S.control_analysis_flag.value(oldKey, 0));
  Value& from = S.control_run_output2[oldKey];
  Value& to = S.control_run_output2[newKey];
  for (int k = 0; k < 5; ++k) {
    const int s = source[std::size_t(k)], d = destination[std::size_t(k)];
    // A position beyond the end of either list is skipped, and the source entry then stays where
    // it was.
    if (s >= int(from.size()) || d >= int(to.size())) continue;
    to[d] = from[s];
    from[s] = emptyStoredArray();
  }
  // Draws stand for the arrays of their run: they go with them.
  if (S.control_run_draws.contains(oldKey)) {
    S.control_run_draws.insert(newKey, S.control_run_draws.at(oldKey));
    S.control_run_draws.remove(oldKey);
  }
}

// Follows parent links up to the member that has none. The step limit exceeds the hops an intact
// chain can need, so only a circular one reaches it, and then some member of the circle is
// returned.
int chainHead(const Control_DataBase& S, int key) {
  int head = key;
  // A damaged chain must not loop for ever.
  for (std::size_t steps = 0; steps <= S.control_pnc.size(); ++steps) {
    const int parent = links(S, head)[0];
    if (parent < 0) break;
    head = parent;
  }
  return head;
}

// Returns the first match in the order of control_name, not the best one. The match may be any
// member of a chain, so its own settings are compared first and the samples are then looked for at
// its head.
int findPartner(const Model_DataBase& R, const Control_DataBase& S, int key, const QString& frame) {
  const Value& E = R.Estimation_data;
  const int type = R.model_analysis_flag, nbt = slotOf(E, EstimationSlot::nbt).toInt(),
            moption = slotOf(E, EstimationSlot::moption).toInt();
  std::vector<int> used = usedColumns(R);
  std::sort(used.begin(), used.end());
  const auto rows = componentRows(R.Construct_data, R.W_data);
  if (moption == 3) return -1;
  for (const auto& [other, name] : S.control_name) {
    (void)name;
    if (other == key || S.control_run_state.value(other, 0) != 1) continue;
    const Value oe = S.control_Estimation_data.value(other);
    if (slotOf(oe, EstimationSlot::ModelComparison).toInt() != 1) continue;
    const int otherNbt = slotOf(oe, EstimationSlot::nbt).toInt();
    // Needed apart from the nbt comparison below, which would let two models with nbt 0 match.
    if (otherNbt == 0) continue;
    const Value flags = S.control_post_ana_flag.value(other);
    if (usedPositions(flags) != used) continue;
    if (componentRows(S.control_Construct_data.value(other), S.control_W_data.value(other)) != rows) continue;
    // The same rows, grouping and group codes; where either frame is unknown, no.
    if (frame.isEmpty() || frameOf(S, other) != frame) continue;
    const int otherType = S.control_analysis_flag.value(other, 0);
    if (samplingEngine(otherType) != samplingEngine(type)) continue;
    if (otherNbt != nbt || slotOf(oe, EstimationSlot::moption).toInt() != moption) continue;
    const int head = chainHead(S, other);
    // The samples come from the head, so its frame has to agree as well as the matching member's.
    if (frameOf(S, head) != frame) continue;
    bool empty = false;
    for (int p : storedSamplePositions(otherType)) empty = empty || storedArrayEmpty(etcEntry(S, head, p));
    // One empty array among the five rules the chain out, unless the head keeps draws from which
    // the arrays can be formed again.
    if (empty && !S.control_run_draws.contains(head)) continue;
    return other;
  }
  return -1;
}

void leaveChain(Control_DataBase& S, int key) {
  const ChainLink own = links(S, key);
  const int parent = own[0], child = own[1];
  // Only a head with a child has samples to hand on; a middle member is just bridged. When B
  // leaves A-B-C, A's child becomes C and C's parent becomes A.
  if (parent < 0 && child >= 0)
    EtcChanger(S, key, child, storedSamplePositions(S.control_analysis_flag.value(child, 0)));
  if (parent >= 0 && S.control_pnc.contains(parent)) S.control_pnc[parent][1] = child;
  if (child >= 0 && S.control_pnc.contains(child)) S.control_pnc[child][0] = parent;
  if (S.control_pnc.contains(key)) S.control_pnc[key] = {-1, -1};
}

// Changes the store as well as the plan: links, flags and possibly another model's samples. It has
// to run while the head's old outputs are still stored, because a rerun head is given them back
// from `held`.
ChainPlan prepareChain(Model_DataBase& R, Control_DataBase& S, int key, const RunInputs& inputs) {
  ChainPlan plan;
  if (!S.control_pnc.contains(key)) S.control_pnc.insert(key, {-1, -1});
  const Value& E = R.Estimation_data;
  const bool comparison = slotOf(E, EstimationSlot::ModelComparison).toInt() == 1;
  const QString frame = samplingFrame(inputs, R.group_var_idx);
  const int partner = comparison ? findPartner(R, S, key, frame) : -1;

  Value positions = Value::list();
  for (int p : usedColumns(R)) positions.append(p);
  Value flags = Value::list({0, 0, positions, R.model_analysis_flag, R.group_var_idx,
                             slotOf(E, EstimationSlot::nbt).toInt(), slotOf(E, EstimationSlot::moption).toInt(),
                             frame});

  if (partner >= 0) {
    // A model already linked keeps its place when it runs again; only an unlinked one is added, at
    // the tail. With chain 2-5, partner 2 and key 9, the walk ends at 5, which becomes the parent
    // of 9.
    if (links(S, key) == ChainLink{-1, -1}) {
      int last = partner;
      for (std::size_t steps = 0; steps <= S.control_pnc.size(); ++steps) {
        const int child = links(S, last)[1];
        if (child < 0) break;
        last = child;
      }
      S.control_pnc[last][1] = key;
      S.control_pnc[key][0] = last;
    }
    const int head = chainHead(S, partner);
    plan.reusing = true;
    plan.partnerType = S.control_analysis_flag.value(partner, 0);
    const std::array<int, 5> at = storedSamplePositions(plan.partnerType);
    for (int k = 0; k < 5; ++k) {
      const Value& stored = etcEntry(S, head, at[std::size_t(k)]);
      // Only the head gets its samples back after the run: a copy for any other member would be wasted memory.
      if (head == key) plan.held[std::size_t(k)] = stored;
    }
    if (S.control_run_draws.contains(head)) {
      plan.drawsHead = head;  // formed by formChainSamples, once the run is known to fit
    } else {
      for (int k = 0; k < 5; ++k) {
        const Value& stored = etcEntry(S, head, at[std::size_t(k)]);
        EngineArray& a = plan.sb.arrays[std::size_t(k)];
        a.data = storedValues(stored);
        a.size.clear();
        if (a.data.empty()) {
          a.data.push_back(0.0);  // the engine reads an absent array as a single zero
        } else {
          for (std::int64_t d : storedShape(stored)) a.size.push_back(std::int32_t(d));
        }
        // Missing extents are filled with 1: the first three arrays get three, the last two get
        // two. A count array of shape [100] becomes {100, 1}, and an absent first array, now a
        // single zero, becomes {1, 1, 1}.
        a.size.resize(k < 3 ? 3 : 2, 1);  // a count array kept as [EST] goes with {EST, 1}
      }
    }
    flags[0] = 1;
    // A reusing model takes over the chain id of the head, so all it shares samples with can be
    // told by slot 1.
    flags[1] = slotOf(S.control_post_ana_flag.value(head), 1).toInt();
  } else {
    flags[1] = nextChainId(S);
    // With no partner the model cannot stay in its old chain. If it was the head, its child
    // receives the samples here, before this run's outputs take their place.
    leaveChain(S, key);
    if (comparison) {
      // Samples are kept for later members only when moption is 0, either as whole arrays or as
      // draws depending on the type, never both.
      const bool stores = slotOf(E, EstimationSlot::moption).toInt() == 0;
      const bool whole = storesWholeArrays(R.model_analysis_flag);
      plan.sb = whole ? SharedBootstrap::storeMode() : SharedBootstrap::storeDrawsMode();
      plan.storeSamples = stores && whole;
      plan.storeDraws = stores && !whole;
    }
  }
  R.model_post_ana_flag = flags;
  // Later runs read these flags from the store to compare used columns and frames and to choose
  // the next chain id.
  S.control_post_ana_flag.insert(key, flags);
  return plan;
}

// A drawsHead of -1 covers both a run that reuses nothing and one whose arrays prepareChain has
// already copied; neither needs further room.
double chainSampleBytes(const ChainPlan& plan, const Control_DataBase& S, const RunInputs& inputs) {
  if (plan.drawsHead < 0) return 0;
  if (!storesWholeArrays(inputs.type)) return replayDrawsBytes(inputs.counts);
  return replayArrayBytes(S.control_run_draws.at(plan.drawsHead), inputs, S.control_analysis_flag.value(plan.drawsHead, 0),
                          storedSamplePositions(plan.partnerType));
}

// Call it after prepareChain and before the engine; it does nothing unless the plan names a head
// with draws. Draws that do not fit this run raise RunPreparationError instead of reaching the
// engine.
void formChainSamples(ChainPlan& plan, const Control_DataBase& S, const RunInputs& inputs) {
  if (plan.drawsHead < 0) return;
  const int head = plan.drawsHead;
  const SampleDraws& draws = S.control_run_draws.at(head);
  // The engine forms each sample from the draws on this run's data (its
  // frame is the head's), in its worker, as the head formed it.
  if (!storesWholeArrays(inputs.type)) {
    // This branch checks the fit itself, whereas formReplayArrays below makes the same check on
    // its own.
    if (!drawsFitFrame(draws, inputs, S.control_analysis_flag.value(head, 0)))
      throw RunPreparationError("the stored draws do not fit the run's groups");
    plan.sb = SharedBootstrap::replayDrawsMode(draws);
    return;
  }
  // Formed for this run alone, from the head's draws on this run's data (its
  // frame is the head's); the project keeps the draws.
  if (!formReplayArrays(S.control_run_draws.at(head), inputs, S.control_analysis_flag.value(head, 0),
                        storedSamplePositions(plan.partnerType), plan.sb))
    throw RunPreparationError("the stored draws do not form the samples");
}

// Does nothing for a run that reused no samples, so a new head keeps what its own run stored.
void writeBackChain(const ChainPlan& plan, Control_DataBase& S, int key) {
  if (!plan.reusing || !S.control_run_output2.contains(key)) return;
  // The links are read after prepareChain has set them, so a newly added member already has a
  // parent and is given empty arrays.
  const bool head = links(S, key)[0] < 0;
  const std::array<int, 5> at = storedSamplePositions(plan.partnerType);
  Value& etc = S.control_run_output2[key];
  for (int k = 0; k < 5; ++k) {
    const int p = at[std::size_t(k)];
    if (p < int(etc.size())) etc[p] = head ? plan.held[std::size_t(k)] : emptyStoredArray();
  }
}
