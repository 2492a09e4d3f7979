/*
 * Quotes a text for CSV only where needed: a"b becomes "a""b", while ab stays ab.
 */
#include "CsvText.h"

QString csvText(const QString& text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
    return text;
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}
