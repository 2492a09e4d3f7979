/*
 * Turns one whole progress text into counts and flags: the bootstrap pair wins over the
 * cross-validation counts, and the original sample's line is looked for only when neither matches.
 */
#include "ProgressText.h"

#include <QRegularExpression>

ProgressReading readProgress(const QString& content) {
  ProgressReading r;
  if (content.isEmpty() || !content.endsWith('\n')) return r;
  r.complete = true;
  r.text = content;
  // Only the bootstrap line's pair counts: the cross-validation's counts
  // reach their end long before the run does.
  static const QRegularExpression counts(QStringLiteral("Bootstrap sample #:\\s*\\(\\s*(\\d+)\\s*/\\s*(\\d+)\\s*\\)"));
  static const QRegularExpression grid(QStringLiteral("Cross-validation:\\s*(\\d+) of (\\d+) fits"));
  const QRegularExpressionMatch m = counts.match(content);
  const QRegularExpressionMatch g = grid.match(content);
  if (m.hasMatch()) {
    r.sample = m.captured(1).toLongLong();
    r.samples = m.captured(2).toLongLong();
    // Set only beside a bootstrap pair: with (20356/65535) final() is false, and this flag alone
    // makes over() true.
    r.stopped = content.contains(QStringLiteral("Stopped by the user"));
  } else if (g.hasMatch()) {
    r.fits = g.captured(1).toLongLong();
    r.allFits = g.captured(2).toLongLong();
  } else {
    r.observedOnly = content.contains(QStringLiteral("Elapsed time for original sample"));
  }
  return r;
}
