#pragma once
// The text forms that the post-analysis results share.
#include <QString>

// One text as a CSV field: quoted, with doubled quotes, when it holds a
// comma, a quote or a line end.
QString csvText(const QString& text);

// Three decimals, as the result tables show a number.
QString threePlaces(double x);

// The date and time that date a post-analysis result.
QString postDate();
