/*
 * Divides by 1024 until the value is smaller or the unit is TB; 1536 gives "1.5 KB".
 */
#include "SizeText.h"

QString sizeText(double bytes, int decimals) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  int u = 0;
  while (bytes >= 1024 && u < 4) {
    bytes /= 1024;
    ++u;
  }
  return u == 0 ? QStringLiteral("%1 bytes").arg(qint64(bytes))
                : QStringLiteral("%1 %2").arg(bytes, 0, 'f', decimals).arg(units[u]);
}
