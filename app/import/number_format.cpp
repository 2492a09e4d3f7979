#include "number_format.h"

#include <cmath>

#include <QDate>
#include <QTime>

namespace data_import {

bool is_date_format(int id, const QString& code) {
  // Built-in formats: 14-22 dates and times, 45-47 times; 27-36 and 50-58
  // are the dates of the East Asian built-in sets.
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  if (code.isEmpty()) return false;

  // Look at the first section only, outside quoted text, [colour]/[locale]
  // brackets and escaped characters; a date or time part is left then.
  bool in_quote = false, in_bracket = false;
  const int n = code.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = code[i];
    if (in_quote) {
      if (c == u'"') in_quote = false;
      continue;
    }
    if (in_bracket) {
      if (c == u']') in_bracket = false;
      continue;
    }
    switch (c.unicode()) {
      case u'"': in_quote = true; break;
      case u'[': {
        // An elapsed-time bracket such as [h] or [mm] is a time.
        const int close = code.indexOf(u']', i);
        const QString inner = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
        if (!inner.isEmpty() && inner.count(inner[0]) == inner.size() &&
            (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's'))
          return true;
        in_bracket = true;
        break;
      }
      case u'\\': case u'_': case u'*': ++i; break;
      case u';': return false;
      default: {
        const QChar l = c.toLower();
        if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's') return true;
      }
    }
  }
  return false;
}

QString serial_date_text(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) return QString::number(serial);
  double whole = std::floor(serial);
  const qint64 seconds = std::llround((serial - whole) * 86400.0);
  const qint64 day_seconds = seconds % 86400;
  whole += double(seconds / 86400);
  const qint64 day = qint64(whole);

  QString date;
  if (date1904) {
    date = QDate(1904, 1, 1).addDays(day).toString(Qt::ISODate);
  } else if (day == 60) {
    date = QStringLiteral("1900-02-29");  // the day the 1900 system counts but never was
  } else if (day > 0) {
    date = (day < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30)).addDays(day).toString(Qt::ISODate);
  }
  if (day_seconds == 0) return date.isEmpty() ? QStringLiteral("00:00:00") : date;
  const QString time = QTime(0, 0).addSecs(int(day_seconds)).toString(QStringLiteral("HH:mm:ss"));
  return date.isEmpty() ? time : date + u' ' + time;
}

}  // namespace data_import
