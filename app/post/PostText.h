#pragma once
// The text forms that the post-analysis results share.
#include <QString>

// Three decimals, as the result tables show a number; a value that rounds to
// zero is "0.000", never "-0.000".
QString threePlaces(double x);
// A number of an export file: rounded to 7 places, as the result file writes
// it, a zero without a sign.
QString exportNumber(double x);

// The date and time that date a post-analysis result.
QString postDate();
