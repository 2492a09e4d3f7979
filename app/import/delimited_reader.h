#pragma once
// Delimited text files (.csv, .txt): UTF-8 with or without a byte-order mark,
// line ends LF, CRLF or CR, fields quoted with '"' as in RFC 4180.

#include <QByteArray>

#include "read_budget.h"
#include "row_reader.h"

namespace data_import {

// The file's bytes and the line in hand are counted against `budget`, which
// the visitor shares for what it keeps; past it the file is too large.
ReadStatus read_delimited_file(const QString& path, char delimiter, const RowVisitor& visit, ReadBudget& budget);
// The file's first `lines` lines handed to `visit`, reading no more of the
// file than they take: a prefix that doubles from 64 KiB until the line after
// them has begun in it, or the whole file. What the prefix holds is counted
// as the whole file is by read_delimited_file.
ReadStatus read_delimited_lines(const QString& path, char delimiter, qint64 lines, const RowVisitor& visit,
                                ReadBudget& budget);
ReadStatus read_delimited_bytes(const QByteArray& bytes, char delimiter, const RowVisitor& visit,
                                ReadBudget& budget);

}  // namespace data_import
