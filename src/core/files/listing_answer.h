#pragma once

#include "core/files/listing_reader.h"
#include "core/model/file_item.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <string>

// What every entry of one listing is linked to.
struct ListingEntryLinks {
    FileItemPtr parent;
    std::optional<QString> remote;
    std::shared_ptr<RemoteItem> remoteItem;
};

// The entries of an operations/list answer, read as a stream straight into entries: a folder of
// 100,000 files never exists as a document tree. Entries take the same values FileItem::fromJson
// gives them, an entry without "ID" takes its path, and each is linked to `links`; texts repeated
// across entries (type, remote, and equal neighbouring times) share one copy.
// Throws std::exception with the reason for a body that is not JSON or not of the answer's
// shape. Touches nothing but its arguments, so it may run on any thread.
QList<FileItemPtr> parseListingAnswer(const QByteArray &body, const ListingEntryLinks &links);

// The same, read from the answer's bytes as they arrive (the stream marks the names that are
// not UTF-8 when asked to: ListingStream::markNotUtf8Escapes). Waits for the bytes: run it off
// the thread that receives them. Also throws ListingAbandoned when the stream is abandoned.
QList<FileItemPtr> parseListingStream(ListingStream &stream, const ListingEntryLinks &links);

// Turns the marks ListingStream::markNotUtf8Escapes left in one text back into U+FFFD; true when
// there were any (the name is then not UTF-8 on disk).
bool unmarkNotUtf8Escapes(std::string &text);

// Marks the entries of one folder's listing that another entry shares a name with
// (FileItem::nameTwin). Quick for a listing in name order, as rclone sends one.
void markNameTwins(const QList<FileItemPtr> &entries);
