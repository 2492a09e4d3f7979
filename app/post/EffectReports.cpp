/*
 * Writes each finished effect analysis twice from the same rows: as report lines with rendered
 * tables and as export entries that keep the rows as lists. Both functions fill the two forms side
 * by side in one pass, so a row has the same position in each. The title, the optional samples
 * note and the tables follow in the same order, while the date and the closing line go to the
 * export alone.
 */
#include "EffectReports.h"

#include "PostText.h"
#include "ReportTemplates.h"


namespace {

const QString kStars(74, '*');
const QString kClosing = QString(39, '=') + "\n";
const QStringList kInterval{"95%CI"};

// A line break inside a table cell: the cell texts are escaped when the table
// is rendered, so the break is carried by a character no name keeps and put
// in afterwards.
const QChar kBreak(0x1F);

// Strips the marker from names, so that replacing it later touches just the breaks put between
// conditions.
QString cellText(const QString& s) {
  QString t = s;
  return t.remove(kBreak);
}

// The order must match the table heads: estimate, SE, then the two bounds under the interval head.
QStringList numbers(const EffectRow& r, QString (*form)(double)) {
  return {form(r.estimate), form(r.se), form(r.lower), form(r.upper)};
}

void addNote(EffectTexts& t, const QString& note) {
  if (note.isEmpty()) return;
  t.report << note;
  t.exports.append(Value(note));
}

}  // namespace

EffectTexts mediationTexts(int model, const QStringList& labels, const std::vector<std::vector<EffectRow>>& rows,
                           const QString& date, const QString& samplesNote) {
  EffectTexts t;
  t.exports = Value::list();
  const QString title = QString("Mediation analysis (Model : %1)\n").arg(model);
  t.report << kStars << title;
  t.exports.append(Value("Date : " + date));
  t.exports.append(Value(title));
  addNote(t, samplesNote);
  // A single group needs no heading; with two or more, each table is preceded by its line in both
  // forms.
  const bool groupLines = rows.size() != 1;
  for (std::size_t g = 0; g < rows.size(); ++g) {
    const QString groupLine = QString("[Group %1]").arg(g + 1);
    TableRows shown;
    Value exported = Value::list();
    for (std::size_t s = 0; s < rows[g].size(); ++s) {
      // A row beyond the labels gets an empty label, so no result is dropped.
      const QString label = s < std::size_t(labels.size()) ? labels[int(s)] : QString();
      shown.push_back(QStringList{cellText(label)} + numbers(rows[g][s], threePlaces));
      exported.append(Value::texts(QStringList{label} + numbers(rows[g][s], exportNumber)));
    }
    if (groupLines) {
      t.report << groupLine;
      t.exports.append(Value(groupLine));
    }
    t.report << table2({"Paths", "Estimate", "SE"}, kInterval, shown) << QString();
    t.exports.append(std::move(exported));
  }
  t.exports.append(Value(kClosing));
  return t;
}

EffectTexts conditionalTexts(int model, const QStringList& labels, const std::vector<QStringList>& conditions,
                             const std::vector<EffectRow>& rows, const QString& date,
                             const QString& samplesNote) {
  EffectTexts t;
  t.exports = Value::list();
  const QString title = QString("Conditional Process Analysis (Model : %1)\n").arg(model);
  TableRows shown;
  Value exported = Value::list();
  for (std::size_t s = 0; s < rows.size(); ++s) {
    const QString label = s < std::size_t(labels.size()) ? labels[int(s)] : QString();
    QStringList parts = s < conditions.size() ? conditions[s] : QStringList();
    // Cleaned in place before both uses, so the exported conditions lack the marker too, while the
    // exported label stays as given.
    for (QString& p : parts) p = cellText(p);
    const QString index = QString::number(s + 1);
    shown.push_back(QStringList{index, cellText(label), parts.join(kBreak)} + numbers(rows[s], threePlaces));
    // The export list is not rendered here, so its parts can be joined with the tag directly.
    exported.append(Value::texts(QStringList{index, label, parts.join("<br>")} + numbers(rows[s], exportNumber)));
  }
  QString table = table2({"Index", "Paths", "Conditions", "Estimate", "SE"}, kInterval, shown);
  // Must follow table2: a tag inserted earlier would be escaped and shown as text.
  table.replace(kBreak, "<br>");
  t.report << kStars << title;
  t.exports.append(Value("Date : " + date));
  t.exports.append(Value(title));
  addNote(t, samplesNote);
  t.report << table;
  t.exports.append(std::move(exported));
  t.exports.append(Value(kClosing));
  return t;
}
