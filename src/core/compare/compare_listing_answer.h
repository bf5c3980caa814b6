#pragma once

#include "core/compare/compact_file_item.h"
#include "core/compare/compare_side_tree.h"

#include <QByteArray>
#include <QList>

class ListingStream;

// The entries of an operations/list answer read straight into compact entries, without a
// document tree and without the explorer's full entries: a recursive listing of 100,000 files is
// read in one pass. ParentPath is left empty (the caller knows the folders). An entry without
// "ID" takes its path; texts an entry repeats (its name at the end of its path, a time equal to
// its neighbour's) share one copy. A name that is not UTF-8 is kept with U+FFFD in place of its
// bad bytes and marked (nameNotUtf8).
// Throws std::exception with the reason for a body that is not JSON or not of the answer's
// shape. Touches nothing but its arguments, so it may run on any thread.
QList<CompactFileItem> parseCompareListing(QByteArray body);

// A recursive listing of `root` read from its bytes as they arrive, straight into the side's
// tree; names not UTF-8 are known where the stream marks them (ListingStream::markNotUtf8Escapes,
// set by its receiving side before the first byte). Throws as above, and ListingAbandoned once the
// stream is abandoned.
CompareSideTree readCompareSide(ListingStream &stream, const QString &root);
