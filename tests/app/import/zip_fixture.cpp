/*
 * Builds the zip archives that the import tests read. workbook_parts returns the XML of a small
 * two-sheet workbook as a map from part name to content; a test may change, add or remove entries
 * before write_zip packs the map into a file.
 */
#include "zip_fixture.h"

#include <zip.h>

#include <QFile>

bool write_zip(const QString& path, const std::map<std::string, std::string>& parts, bool stored) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [name, body] : parts) {
    // The last argument 0 leaves the buffer with the caller: libzip does not copy it and reads it
    // only in zip_close, so parts must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, body.data(), body.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || (stored && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0)) {
      // Once zip_file_add succeeds the archive owns the source, so it is freed here only if adding
      // failed.
      if (index < 0) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// The sheet listed first has the higher ids and an absolute target, the second a relative one, so
// order and both path forms matter.
std::map<std::string, std::string> workbook_parts(const std::string& first, const std::string& second) {
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string sheet = rel_ns + "/worksheet";
  // The first sheet's part is deliberately not sheet1.xml: the reader must
  // follow the relationships, not guess the name.
  return {
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel_ns + "/officeDocument\" Target=\"xl/book.xml\"/></Relationships>"},
      {"xl/book.xml",
       "<?xml version=\"1.0\"?><workbook " + ns + " xmlns:r=\"" + rel_ns + "\"><sheets>"
       "<sheet name=\"Data\" sheetId=\"2\" r:id=\"rId9\"/><sheet name=\"Other\" sheetId=\"1\" r:id=\"rId1\"/>"
       "</sheets></workbook>"},
      {"xl/_rels/book.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + sheet + "\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId9\" Type=\"" + sheet + "\" Target=\"/xl/worksheets/data.xml\"/></Relationships>"},
      {"xl/worksheets/data.xml", "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + first +
                                     "</sheetData></worksheet>"},
      {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + second +
                                       "</sheetData></worksheet>"},
  };
}
