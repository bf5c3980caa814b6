/*
 * Keeps one small JSON file per running transfer in the program's local data folder, so that a
 * later start can find transfers whose program ended early. A record is written, possibly written
 * over as more becomes known, and removed by the path that write returned. Reading back drops
 * unreadable records and passes over those of this process or of another running copy of the
 * program. The set of own records and the name counter are shared without a lock, so calls must
 * not overlap between threads.
 */
#include "core/files/unfinished_transfers.h"

#include "core/base/app_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Only names the folder: write creates it, and reading a missing one finds no entries.
QString recordsFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("unfinished-transfers"));
}

// Whole numbers up to 2^53 pass a JSON double unchanged; nanosecond times since 1970 are below.
qint64 numberOf(const QJsonValue &value, qint64 otherwise = -1) {
    // A missing, null or text value is no double and gives the fallback.
    return value.isDouble() ? qint64(value.toDouble()) : otherwise;
}

// Each key here must be read under the same name in fromJson. The record's own path is not stored;
// it is set from where the file is found.
QJsonObject toJson(const UnfinishedTransfer &t) {
    QJsonObject o;
    o[QStringLiteral("pid")] = double(t.pid);
    o[QStringLiteral("jobId")] = double(t.jobId);
    o[QStringLiteral("registeredAt")] = double(t.registeredAt);
    // Stored as the enum's number, so renumbering JobGroupType would change what records already
    // on disk mean.
    o[QStringLiteral("kind")] = int(t.kind);
    o[QStringLiteral("names")] = QJsonArray::fromStringList(t.names);
    o[QStringLiteral("target")] = t.target;
    o[QStringLiteral("paths")] = QJsonArray::fromStringList(t.paths);
    o[QStringLiteral("dst")] = t.dst;
    o[QStringLiteral("src")] = t.src;
    o[QStringLiteral("srcPath")] = t.srcPath;
    o[QStringLiteral("dstRemote")] = t.dstRemote;
    o[QStringLiteral("dstPath")] = t.dstPath;
    o[QStringLiteral("isDir")] = t.isDir;
    o[QStringLiteral("srcSize")] = double(t.srcSize);
    o[QStringLiteral("srcFs")] = t.srcFs;
    // Nanoseconds lose their last digits in a double: kept as text.
    o[QStringLiteral("startAt")] =
        t.startAt ? QJsonValue(QString::number(*t.startAt)) : QJsonValue();
    o[QStringLiteral("ownTick")] = t.ownTick;
    // Null keeps "not known" apart from false.
    o[QStringLiteral("heldBefore")] = t.heldBefore ? QJsonValue(*t.heldBefore) : QJsonValue();
    o[QStringLiteral("keptDstFs")] = t.keptDstFs;
    o[QStringLiteral("keptFolderFs")] = t.keptFolderFs;
    o[QStringLiteral("keptSrcFs")] = t.keptSrcFs;
    o[QStringLiteral("keptSrcFile")] = t.keptSrcFile;
    o[QStringLiteral("movesSource")] = t.movesSource;
    o[QStringLiteral("movedFrom")] =
        t.movedFrom ? QJsonValue(QJsonArray::fromStringList(*t.movedFrom)) : QJsonValue();
    return o;
}

QStringList textsOf(const QJsonValue &value) {
    QStringList texts;
    for (const QJsonValue &item : value.toArray())
        texts.append(item.toString());
    return texts;
}

// Refuses a record without a job id, a registration time or a kind; other missing fields fall back
// to empty or default values.
std::optional<UnfinishedTransfer> fromJson(const QJsonObject &o) {
    UnfinishedTransfer t;
    t.pid = numberOf(o.value(QStringLiteral("pid")), 0);
    t.jobId = numberOf(o.value(QStringLiteral("jobId")));
    t.registeredAt = numberOf(o.value(QStringLiteral("registeredAt")), 0);
    // Job id 0 passes, as it stands for a start whose answer had not come; a missing id reads as
    // -1 and does not.
    if (t.jobId < 0 || t.registeredAt <= 0)
        return std::nullopt;
    // A missing kind becomes -1 and is refused, instead of passing for the kind numbered 0.
    const int kind = o.value(QStringLiteral("kind")).toInt(-1);
    if (kind < 0)
        return std::nullopt;
    t.kind = JobGroupType(kind);
    t.names = textsOf(o.value(QStringLiteral("names")));
    t.target = o.value(QStringLiteral("target")).toString();
    t.paths = textsOf(o.value(QStringLiteral("paths")));
    t.dst = o.value(QStringLiteral("dst")).toString();
    t.src = o.value(QStringLiteral("src")).toString();
    t.srcPath = o.value(QStringLiteral("srcPath")).toString();
    t.dstRemote = o.value(QStringLiteral("dstRemote")).toString();
    t.dstPath = o.value(QStringLiteral("dstPath")).toString();
    t.isDir = o.value(QStringLiteral("isDir")).toBool();
    t.srcSize = numberOf(o.value(QStringLiteral("srcSize")));
    t.srcFs = o.value(QStringLiteral("srcFs")).toString();
    // A null startAt reads as empty text, which fails to convert and leaves the field unset. As a
    // double, 1700000000123456789 would be rounded to a multiple of 256.
    bool ok = false;
    const qint64 startAt = o.value(QStringLiteral("startAt")).toString().toLongLong(&ok);
    if (ok)
        t.startAt = startAt;
    t.ownTick = o.value(QStringLiteral("ownTick")).toBool();
    if (o.value(QStringLiteral("heldBefore")).isBool())
        t.heldBefore = o.value(QStringLiteral("heldBefore")).toBool();
    t.keptDstFs = o.value(QStringLiteral("keptDstFs")).toString();
    t.keptFolderFs = o.value(QStringLiteral("keptFolderFs")).toString();
    t.keptSrcFs = o.value(QStringLiteral("keptSrcFs")).toString();
    t.keptSrcFile = o.value(QStringLiteral("keptSrcFile")).toString();
    t.movesSource = o.value(QStringLiteral("movesSource")).toBool();
    // Null is no array and stays unset, while an empty array gives a list that is set but empty.
    if (o.value(QStringLiteral("movedFrom")).isArray())
        t.movedFrom = textsOf(o.value(QStringLiteral("movedFrom")));
    return t;
}

// The records this process wrote and has not removed: an earlier program that had the same
// process id left the others.
QSet<QString> &ownRecords() {
    // Holds the paths as write returned them; leftByEndedPrograms looks them up by exact text.
    static QSet<QString> files;
    return files;
}

// The same program still runs under that process id: a window of its own whose transfers are
// its to follow.
bool programRuns(qint64 pid) {
    // A record with this process's own id that reaches this check is from an earlier program,
    // since the caller has already passed over the own ones.
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    // The link is empty when the process is gone or cannot be read, and differs when another
    // program now has the id; both count as not running.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return !exe.isEmpty() && exe == QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

namespace UnfinishedTransfers {

// Pass the returned path as `over` to update the same record; an empty `over` makes a new one.
QString write(const UnfinishedTransfer &transfer, const QString &over) {
    const QString folder = recordsFolder();
    if (!QDir().mkpath(folder)) {
        appLogError(QStringLiteral("The record of a running transfer could not be written: ") +
                    folder);
        return {};
    }
    // Named once per transfer: its job id is not known when it is first written.
    static qint64 written = 0;
    // Process 4242 at 1700000000000 ms names its first record "4242-1700000000000-1.json". The
    // time tells apart programs that had the same id, the counter two records of one millisecond.
    const QString file = !over.isEmpty()
                             ? over
                             : QDir(folder).filePath(QStringLiteral("%1-%2-%3.json")
                                                         .arg(transfer.pid)
                                                         .arg(QDateTime::currentMSecsSinceEpoch())
                                                         .arg(++written));
    // The content goes to a temporary file that replaces the record only on commit, so a program
    // killed midway leaves the former record whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        appLogError(QStringLiteral("The record of a running transfer could not be written: ") +
                    out.errorString());
        return {};
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(toJson(transfer)).toJson(QJsonDocument::Compact));
    // A failed write above also shows up here, as commit then refuses. The record written before,
    // if there was one, stays on disk though nothing is returned.
    if (!out.commit()) {
        appLogError(QStringLiteral("The record of a running transfer could not be written: ") +
                    out.errorString());
        return {};
    }
    ownRecords().insert(file);
    return file;
}

void remove(const QString &file) {
    // Write returns an empty path on failure, so its result can be passed here unchecked.
    if (file.isEmpty())
        return;
    QFile::remove(file);
    ownRecords().remove(file);
}

// The records returned stay on disk, with `file` set, until the caller removes them or writes over
// them.
QList<UnfinishedTransfer> leftByEndedPrograms() {
    QList<UnfinishedTransfer> found;
    const QDir folder(recordsFolder());
    for (const QFileInfo &info :
         folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile in(info.filePath());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // Reads at most 1048576 bytes; a longer record is cut short, fails to parse and is removed
        // as unreadable.
        const QJsonDocument document = QJsonDocument::fromJson(in.read(1 << 20));
        std::optional<UnfinishedTransfer> transfer =
            document.isObject() ? fromJson(document.object()) : std::nullopt;
        if (!transfer) {
            appLogWarning(QStringLiteral("A transfer record that cannot be read is removed: ") +
                          info.filePath());
            QFile::remove(info.filePath());
            continue;
        }
        // Has to come before the process check, which answers false for this process: its running
        // transfers would otherwise be returned as left behind.
        if (ownRecords().contains(info.filePath()))
            continue;
        if (programRuns(transfer->pid)) {
            appLogInfo(QStringLiteral("The record of a transfer of program %1, which still runs, "
                                      "is left to it: ")
                           .arg(transfer->pid) +
                       info.fileName());
            continue;
        }
        transfer->file = info.filePath();
        found.append(*transfer);
    }
    // The folder is read in name order, which starts with the process id, so age has to be sorted
    // for separately.
    std::sort(found.begin(), found.end(),
              [](const UnfinishedTransfer &a, const UnfinishedTransfer &b) {
                  return a.registeredAt < b.registeredAt;
              });
    return found;
}

} // namespace UnfinishedTransfers
