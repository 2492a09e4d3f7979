#pragma once
// The text forms that the post-analysis results share.
#include <QString>

// Three decimals, as the result tables show a number.
QString threePlaces(double x);

// The date and time that date a post-analysis result.
QString postDate();
