#pragma once
// What the choice boxes of the two effect windows offer, taken from a run
// model: the component and indicator lists and, after a chosen node, the
// nodes a path can go on to. A choice carries its node's kind and position,
// so an indicator and a component of the same name stay apart.

#include "Model_DataBase.h"
#include "Value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct EffectChoice {
  QString text;
  int kind = -1;   // 1 component, 0 indicator, -1 "Select" or a separator
  int index = -1;  // 0-based position in its list
};

struct EffectLists {
  // Components in creation order, then (2nd-order type) the 2nd-order
  // components, then the common factors; a node's index is its row in the
  // path pattern.
  QStringList components;
  // Every indicator with an assignment, once, in data-column order: its row
  // in the weight pattern.
  QStringList indicators;
};

EffectLists effectLists(const Model_DataBase& model);

// The first box: "Select", "======", the components, "======" and, unless
// leaving them out, the indicators.
std::vector<EffectChoice> firstChoices(const EffectLists& lists, bool withIndicators);

// The box after a chosen node: after a component the components its row of
// `pathPattern` reaches, "======" and (not for the 2nd-order type) its
// indicators in member order (a common factor's only for RAVOD); after an
// indicator the first component, else the first factor, that holds it.
std::vector<EffectChoice> nextChoices(const Model_DataBase& model, const EffectLists& lists, const Rows& pathPattern,
                                      int kind, int index);

// Why the box after a chosen node offers nothing but "Select": no arrow of the
// run model leaves the node. A 1st-order component of a 2nd-order component
// is named as such, since its paths are drawn from the 2nd-order component.
QString noNextChoiceReason(const Model_DataBase& model, const EffectLists& lists, int kind, int index);

// The interaction terms that moderate the edge from component `from` to
// component `to` in the extended pattern: terms with an entry into `to` that
// have `from` among their members, in row order.
struct ModeratingTerm {
  int row = 0;        // 0-based row in the extended pattern
  QString otherName;  // the term's member other than `from`
};
std::vector<ModeratingTerm> moderatingTerms(const Model_DataBase& model, const Rows& extendedPattern, int from,
                                            int to);

// The path pattern of the model's choices: the extended one for the 2nd-order type.
Rows choicePattern(const Model_DataBase& model);

// The trimmed text as a whole number, when it is a number without a fraction.
std::optional<int> wholeNumber(const QString& text);
