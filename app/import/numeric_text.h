#pragma once
// The numeric test the import applies to every text cell.

#include <QStringView>

namespace data_import {

// True when the text, without surrounding blanks, is a plain decimal number:
// an optional sign, digits with at most one point (one digit at least) and an
// optional exponent. On true, *value receives the number.
bool numeric_text(QStringView text, double* value);

}  // namespace data_import
