#include "ProgressText.h"

#include <QRegularExpression>

ProgressReading readProgress(const QString& content) {
  ProgressReading r;
  if (content.isEmpty() || !content.endsWith('\n')) return r;
  r.complete = true;
  r.text = content;
  static const QRegularExpression counts(QStringLiteral("\\(\\s*(\\d+)\\s*/\\s*(\\d+)\\s*\\)"));
  const QRegularExpressionMatch m = counts.match(content);
  if (m.hasMatch()) {
    r.sample = m.captured(1).toLongLong();
    r.samples = m.captured(2).toLongLong();
  } else {
    r.observedOnly = content.contains(QStringLiteral("Elapsed time for original sample"));
  }
  return r;
}
