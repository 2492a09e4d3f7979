#pragma once
// Workbook number formats: which ones show a number as a date or time.

#include <QString>

namespace data_import {

bool is_date_format(int format_id, const QString& format_code);

// The date (and time, when it has one) of a workbook serial number.
QString serial_date_text(double serial, bool date1904);

}  // namespace data_import
