#pragma once
// The texts a finished effect analysis leaves: the report lines (HTML tables)
// and the export entries (texts and lists of rows) of the mediation and the
// conditional process analysis.

#include "EffectRequests.h"
#include "Value.h"

#include <QString>
#include <QStringList>

#include <vector>

struct EffectTexts {
  QStringList report;  // appended to the report lines of the project and the model
  Value exports;       // entries appended to the export lists
};

// Model `model` (1-based); rows[g][s] for group g and path s; with more than
// one group every table gets its group line. A `samplesNote` (the samples
// the summaries used, where some were left out) follows the title.
EffectTexts mediationTexts(int model, const QStringList& pathLabels, const std::vector<std::vector<EffectRow>>& rows,
                           const QString& date, const QString& samplesNote = QString());

// One table of the paths of group 1; `conditions` holds per path its parts
// ("W=1 in A → B"), shown one per line.
EffectTexts conditionalTexts(int model, const QStringList& pathLabels, const std::vector<QStringList>& conditions,
                             const std::vector<EffectRow>& rows, const QString& date,
                             const QString& samplesNote = QString());
