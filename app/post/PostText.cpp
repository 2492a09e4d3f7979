#include "PostText.h"

#include "NumberText.h"

#include <QDateTime>
#include <QLocale>

// Adding +0.0 turns a rounded -0.0 into +0.0 and leaves every other value as it is.
QString threePlaces(double x) { return QString::fromStdString(fixedNumberText(roundedNumber(x, 3) + 0.0, 3)); }

QString exportNumber(double x) { return QString::fromStdString(shortestNumberText(roundedNumber(x, 7) + 0.0)); }

QString postDate() { return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::LongFormat); }
