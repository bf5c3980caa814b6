#pragma once

#include "core/model/connection_info.h"
#include "core/rc/api.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// rclone matches a folder's entries by their names in composed Unicode form (NFC): of two
// entries of one folder whose names differ only in that form ("café" written with "é" or with
// "e" and a combining accent), a copy or move of the folder takes the first and passes over the
// other, with no error. These find such pairs before a folder is sent.
namespace UnicodeTwins {

struct Finding {
    // The folder could be walked; false with the reason otherwise.
    bool walked = false;
    QString error;
    // Each passed-over entry once, by its path below the walked folder as the user reads it
    // (composed form), folders with a trailing "/"; in path order.
    QStringList paths;
};

// Walks `path` on the remote `fs` ("/" for the local disk) with one recursive listing, read on the
// listing thread as it arrives. Never throws.
QCoro::Task<Finding> find(QString fs, QString path, std::optional<ConnectionInfo> connection);

// The same over an answer already in memory (tests and benchmarks); throws std::exception for
// an answer that is no listing.
QStringList findInAnswer(QByteArrayView answer, QString path);

// The text that names what a transfer of `folder` left out.
QString notTransferredText(const QString &folder, const QStringList &paths);

// What a transfer of `path` on `fs` leaves out, as notTransferredText tells it with `shownAs` for
// the folder; empty when nothing is, or when the folder cannot be walked (the transfer meets that
// fault itself and says so).
QCoro::Task<QString> leftOut(QString fs, QString path, QString shownAs,
                             std::optional<ConnectionInfo> connection);

// What a saved job's run of the folder `srcFs` ("/data/x" on the local disk, "remote:path"
// elsewhere) with these options leaves out: only what the run's filter and depth limit let it see
// counts.
QCoro::Task<QString> leftOutOfRun(QString srcFs, ApiSyncOptions options,
                                  std::optional<ConnectionInfo> connection);

} // namespace UnicodeTwins
