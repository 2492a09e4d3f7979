#include "PostText.h"

#include "NumberText.h"

#include <QDateTime>
#include <QLocale>

QString csvText(const QString& text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
    return text;
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

QString threePlaces(double x) { return QString::fromStdString(fixedNumberText(roundedNumber(x, 3), 3)); }

QString postDate() { return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::LongFormat); }
