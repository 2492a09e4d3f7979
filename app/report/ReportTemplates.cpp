/*
 * Builds HTML tables from mustache templates. Each table function stores its texts under the keys
 * its template names, joins style block, header row and shared body template into one string, and
 * renders it. The double-brace tags do the escaping, so a name holding < or & must reach the
 * template through the data and not by string joining.
 */
#include "ReportTemplates.h"

#include <kainjow/mustache.hpp>

namespace {

namespace mu = kainjow::mustache;

// The extra rule goes in before the closing brace, so it applies to td and th only.
std::string styleBlock(bool middle) {
  return std::string("<style>table {font-family: Arial, Arial; border-collapse: collapse; width: 500px;} "
                     "td, th {border: 2px solid #dddddd; text-align: center; padding: 2px;") +
         (middle ? " vertical-align: middle;" : "") + "}</style>";
}

const std::string plainTable = "<table border=\"0\" width=\"300px\">";
const std::string whiteTable = "<table border=\"0\" width=\"300px\" color=\"white\">";
// The outer section repeats per row, the inner one per cell, and the dot is the current text. The
// keys must match those set by rowsData and its callers.
const std::string bodyRows = "{{#rows}}<tr>{{#cells}}<td>{{.}}</td>{{/cells}}</tr>{{/rows}}";

// The explicit list type matters for empty input: an empty list makes its section render nothing.
mu::data texts(const QStringList& items) {
  mu::data list{mu::data::type::list};
  for (const QString& s : items) list.push_back(mu::data(s.toStdString()));
  return list;
}

mu::data rowsData(const TableRows& rows) {
  mu::data list{mu::data::type::list};
  for (const QStringList& row : rows) {
    mu::data r;
    r.set("cells", texts(row));
    list.push_back(r);
  }
  return list;
}

QString render(const std::string& templ, const mu::data& d) {
  mu::mustache m(templ);
  return QString::fromStdString(m.render(d));
}

}  // namespace

QString table1(const QStringList& headers, const TableRows& rows) {
  mu::data d;
  d.set("headers", texts(headers));
  d.set("rows", rowsData(rows));
  return render(styleBlock(false) + plainTable + "<tr>{{#headers}}<th>{{.}}</th>{{/headers}}</tr>" + bodyRows +
                    "</table>",
                d);
}

QString table_headless(const TableRows& rows) {
  mu::data d;
  d.set("rows", rowsData(rows));
  return render(styleBlock(false) + plainTable + bodyRows + "</table>", d);
}

// An `ads` header covers two body columns, so one header and two ads need rows of 5 cells.
QString table2(const QStringList& headers, const QStringList& ads, const TableRows& rows) {
  mu::data d;
  d.set("headers", texts(headers));
  d.set("ads", texts(ads));
  d.set("rows", rowsData(rows));
  return render(styleBlock(true) + whiteTable +
                    "<tr>{{#headers}}<th colspan=\"1\">{{.}}</th>{{/headers}}"
                    "{{#ads}}<th colspan=\"2\">{{.}}</th>{{/ads}}</tr>" +
                    bodyRows + "</table>",
                d);
}

QString table3(const QStringList& ads2, const QStringList& headers, const QStringList& ads, const TableRows& rows) {
  mu::data d;
  d.set("ads2", texts(ads2));
  d.set("headers", texts(headers));
  d.set("ads", texts(ads));
  d.set("rows", rowsData(rows));
  return render(styleBlock(false) + whiteTable +
                    "<tr>{{#ads2}}<th colspan=\"2\">{{.}}</th>{{/ads2}}"
                    "{{#headers}}<th colspan=\"1\">{{.}}</th>{{/headers}}"
                    "{{#ads}}<th colspan=\"2\">{{.}}</th>{{/ads}}</tr>" +
                    bodyRows + "</table>",
                d);
}

QString table1_low(const QStringList& headers, const TableRows& rows, int cnt, const QString& tail) {
  mu::data d;
  d.set("headers", texts(headers));
  d.set("rows", rowsData(rows));
  // Passed as text because it lands in the colspan attribute; the tail spans the full width when
  // it equals the number of columns.
  d.set("cnt", std::to_string(cnt));
  d.set("tail", tail.toStdString());
  return render(styleBlock(false) + plainTable + "<tr>{{#headers}}<th>{{.}}</th>{{/headers}}</tr>" + bodyRows +
                    "<tr><td colspan=\"{{cnt}}\" style=\"text-align: left;\">{{tail}}</td></tr></table>",
                d);
}
