#include "PostText.h"

#include "NumberText.h"

#include <QDateTime>
#include <QLocale>

QString threePlaces(double x) { return QString::fromStdString(fixedNumberText(roundedNumber(x, 3), 3)); }

QString postDate() { return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::LongFormat); }
