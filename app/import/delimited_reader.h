#pragma once
// Delimited text files (.csv, .txt): UTF-8 with or without a byte-order mark,
// line ends LF, CRLF or CR, fields quoted with '"' as in RFC 4180.

#include <QByteArray>

#include "row_reader.h"

namespace data_import {

ReadStatus read_delimited_file(const QString& path, char delimiter, const RowVisitor& visit);
ReadStatus read_delimited_bytes(const QByteArray& bytes, char delimiter, const RowVisitor& visit);

}  // namespace data_import
