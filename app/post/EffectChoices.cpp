/*
 * Turns a run model's records into the entries of choice boxes and explains or lists what the path
 * pattern says about a chosen node. effectLists sets the numbering, and nextChoices,
 * noNextChoiceReason and factorOffset depend on it: a component's list position is also its row
 * and column in the path pattern. The functions keep no state between calls, so the lists and the
 * pattern given to one call must come from the same model.
 */
#include "EffectChoices.h"

#include "DataMaker.h"
#include "Helpers.h"
#include "ModelReading.h"

#include <cmath>
#include <limits>

using namespace runmodel;

namespace {

const QString kSelect = QStringLiteral("Select");
const QString kSeparator = QStringLiteral("======");

QString nameOf(const Value& record) { return slotOf(record, 0).toText(); }

QStringList names(const Value& records) {
  QStringList out;
  if (records.isList())
    for (const Value& r : records.asList()) out << nameOf(r);
  return out;
}

// A record whose member slot is not a list counts as holding nothing.
bool holds(const Value& record, const QString& indicator) {
  const Value& members = memberList(record);
  return members.isList() && members.toTexts().contains(indicator);
}

// A cell outside the pattern reads as 0, the same as "no path", so an empty pattern or a short row
// yields no choices.
double entry(const Rows& m, int r, int c) {
  if (r < 0 || c < 0 || std::size_t(r) >= m.size() || std::size_t(c) >= m[std::size_t(r)].size()) return 0.0;
  return m[std::size_t(r)][std::size_t(c)];
}

// Position in the component list where the common factors start.
int factorOffset(const Model_DataBase& m) {
  // With 4 components and 2 2nd-order ones, the factors start at 6 for the 2nd-order type and at 4
  // for the other types.
  return componentCount(m) + (m.model_analysis_flag == AnalysisType::SecondOrder ? higherCount(m) : 0);
}

// A separator stands between items: a list never ends at one.
std::vector<EffectChoice> trimmed(std::vector<EffectChoice> items) {
  while (items.size() > 1 && items.back().kind == -1 && items.back().text == kSeparator) items.pop_back();
  return items;
}

}  // namespace

EffectLists effectLists(const Model_DataBase& m) {
  EffectLists l;
  // The append order must agree with factorOffset; swapping two groups would pair names with the
  // wrong pattern rows.
  l.components = names(m.Construct_data);
  if (m.model_analysis_flag == AnalysisType::SecondOrder) l.components << names(m.Higher_Construct_data);
  l.components << names(m.Factor_data);
  l.indicators = usedColumnNames(m);
  return l;
}

std::vector<EffectChoice> firstChoices(const EffectLists& l, bool withIndicators) {
  // Entries built from a text alone keep kind and index -1, which sets them apart from nodes.
  std::vector<EffectChoice> out{{kSelect}, {kSeparator}};
  for (int k = 0; k < l.components.size(); ++k) out.push_back({l.components[k], 1, k});
  out.push_back({kSeparator});
  if (withIndicators)
    for (int i = 0; i < l.indicators.size(); ++i) out.push_back({l.indicators[i], 0, i});
  return trimmed(std::move(out));
}

std::vector<EffectChoice> nextChoices(const Model_DataBase& m, const EffectLists& l, const Rows& pattern, int kind,
                                      int index) {
  std::vector<EffectChoice> out{{kSelect}, {kSeparator}};
  const int P1 = componentCount(m), F0 = factorOffset(m);
  if (kind == 1) {
    // The chosen node is the pattern's row and the target its column, so this walks the paths that
    // leave the node.
    for (int q = 0; q < l.components.size(); ++q)
      if (entry(pattern, index, q) != 0) out.push_back({l.components[q], 1, q});
    out.push_back({kSeparator});
    const int type = m.model_analysis_flag;
    const Value* record = nullptr;
    if (type != AnalysisType::SecondOrder && index < P1) record = &m.Construct_data[std::size_t(index)];
    if (type == AnalysisType::Ravod && index >= F0 && index - F0 < factorCount(m))
      record = &m.Factor_data[std::size_t(index - F0)];
    if (record) {
      for (const QString& name : memberList(*record).toTexts()) {
        // The choice carries the position in the indicator list, not among the members; a member
        // absent from that list is skipped.
        const int i = int(l.indicators.indexOf(name));
        if (i >= 0) out.push_back({name, 0, i});
      }
    }
    // Without targets or indicators the list is "Select" and two separators, and trimming leaves
    // "Select" alone.
    return trimmed(std::move(out));
  }
  if (kind == 0 && index >= 0 && index < l.indicators.size()) {
    const QString name = l.indicators[index];
    // The search stops at the first holder, components before factors, so an indicator assigned
    // twice leads to one node.
    for (int k = 0; k < P1; ++k)
      if (holds(m.Construct_data[std::size_t(k)], name)) {
        out.push_back({l.components[k], 1, k});
        return out;
      }
    for (int f = 0; f < factorCount(m); ++f)
      if (holds(m.Factor_data[std::size_t(f)], name) && F0 + f < l.components.size()) {
        out.push_back({l.components[F0 + f], 1, F0 + f});
        return out;
      }
  }
  return trimmed(std::move(out));
}

QString noNextChoiceReason(const Model_DataBase& m, const EffectLists& l, int kind, int index) {
  const QStringList& names = kind == 0 ? l.indicators : l.components;
  if (index < 0 || index >= names.size()) return {};
  const QString name = names[index];
  // The 2nd-order component is found by the name of its member; a 1st-order component that belongs
  // to none gets the general message below.
  if (kind == 1 && m.model_analysis_flag == AnalysisType::SecondOrder && index < componentCount(m)) {
    for (int h = 0; h < higherCount(m); ++h) {
      const Value& higher = m.Higher_Construct_data[std::size_t(h)];
      if (!memberList(higher).toTexts().contains(name)) continue;
      return QStringLiteral("No path leaves \"%1\", a 1st-order component of \"%2\": its paths start at \"%2\".")
          .arg(name, nameOf(higher));
    }
  }
  return QStringLiteral("No path leaves \"%1\": end the path there with a smaller Number of Paths.").arg(name);
}

std::vector<ModeratingTerm> moderatingTerms(const Model_DataBase& m, const Rows& extended, int from, int to) {
  std::vector<ModeratingTerm> out;
  const int P = componentCount(m) + factorCount(m);
  for (int t = 0; t < interactionCount(m); ++t) {
    const Value& term = m.Interaction_data[std::size_t(t)];
    // Interaction rows follow the components and factors: with 3 components and 1 factor, term 0
    // is row 4.
    if (entry(extended, P + t, to) == 0) continue;
    const std::vector<double> members = memberList(term).toNumbers();
    if (members.size() != 2) continue;
    const int a = int(members[0]), b = int(members[1]);
    if (a != from && b != from) continue;
    const int other = a == from ? b : a;
    // The other member gets a name only when it is a component; otherwise the term is still
    // listed, with an empty name.
    out.push_back({P + t, other >= 0 && other < componentCount(m) ? nameOf(m.Construct_data[std::size_t(other)])
                                                                  : QString()});
  }
  return out;
}

Rows choicePattern(const Model_DataBase& m) {
  if (m.model_analysis_flag == AnalysisType::SecondOrder)
    return slotOf(m.run_input_add0, HigherInputSlot::B).toRows();
  return slotOf(m.run_input, RunInputSlot::B).toRows();
}

std::optional<int> wholeNumber(const QString& text) {
  const QString t = text.trimmed();
  if (!IsNum(t)) return std::nullopt;
  const double x = t.toDouble();
  // 3.5 fails the floor test, and the range test keeps the cast to int defined.
  if (!std::isfinite(x) || x != std::floor(x) || std::fabs(x) > double(std::numeric_limits<int>::max()))
    return std::nullopt;
  return int(x);
}
