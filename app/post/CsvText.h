#pragma once
// One text as a CSV field: quoted, with doubled quotes, when it holds a
// comma, a quote or a line end.
#include <QString>

QString csvText(const QString& text);
