#pragma once
// Hand-made workbook packages for what a workbook writer library never
// produces (inline rich text, cells without references, broken parts).

#include <map>
#include <string>

#include <QString>

// Writes a zip archive holding the given parts; false on failure. Stored
// parts are not compressed, so that a test can alter their bytes in place.
bool write_zip(const QString& path, const std::map<std::string, std::string>& parts, bool stored = false);

// The package parts of a one- or two-sheet workbook around the given sheet
// XML bodies (the text inside <sheetData>).
std::map<std::string, std::string> workbook_parts(const std::string& first_sheet_rows,
                                                  const std::string& second_sheet_rows = "");
