/*
 * Works out an executable's flags from the text it prints and keeps them in one JSON object, keyed
 * by a fingerprint of the file. A question passes three stages: the cached entry, a learning
 * already under way for the same executable, and last a run of its own. That run stores its table
 * before those waiting are signalled, so a later question finds it in the cache. The table of
 * learnings is a static without a lock, so the coroutines have to stay on one thread.
 */
#include "core/server/rclone_flag_support.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
#include "core/platform/process_start.h"

#include <QCoro/QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// What identifies one build of the executable: a self-update or a package upgrade changes it.
QString executableFingerprint(const QString &executable) {
    const QFileInfo info(executable);
    // Links are resolved, so two links to one file share an entry. The result is empty for a file
    // that does not exist, and callers take an empty fingerprint as "no such executable".
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    // For example "/usr/bin/rclone|5000|1700000000000". The path stands first because learnFlags()
    // cuts it off again at the first '|'.
    return canonical + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

QJsonObject readFlagCache() {
    QFile file(RcloneFlagSupport::cachePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Damaged JSON parses to a null document, whose object is empty: an unreadable cache counts as
    // one without entries.
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeFlagCache(const QJsonObject &cache) {
    const QString path = RcloneFlagSupport::cachePath();
    QDir().mkpath(QFileInfo(path).path());
    // The new text goes to a temporary file that takes the old one's place at commit(), so a
    // reader meets either the old cache or the new one, not half of one. A failure goes
    // unreported, as it costs no more than another learning.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(cache).toJson(QJsonDocument::Compact));
    file.commit();
}

// Runs the executable with the arguments; its standard output, or nullopt when it did not end
// well within the time.
QCoro::Task<std::optional<QString>> outputOf(QString executable, QStringList arguments) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    // Reading from the null device gives end of file at once, so a program that asks for input
    // does not sit waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    auto starting = ProcessStart::start(&process);
    if (!co_await std::move(starting))
        co_return std::nullopt;
    auto coProcess = qCoro(process);
    // The 20 seconds count from the completed start. The coroutine is suspended meanwhile and the
    // event loop goes on.
    const bool finished = co_await coProcess.waitForFinished(std::chrono::seconds(20));
    if (!finished) {
        process.kill();
        // Unlike the wait above this one blocks, for 2 seconds at most, so that the killed child
        // is collected before the QProcess in this frame is destroyed.
        process.waitForFinished(2000);
        co_return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromUtf8(process.readAllStandardOutput());
}

// Learnings under way, by executable.
QHash<QString, QPointer<RcloneFlagLearning>> &flagLearnings() {
    // A QPointer turns null when its learning is deleted, so an entry cannot lead to a dead
    // object.
    static QHash<QString, QPointer<RcloneFlagLearning>> underWay;
    return underWay;
}

QJsonArray sortedList(const QSet<QString> &names) {
    QStringList sorted(names.cbegin(), names.cend());
    // A QSet has no fixed order; sorting gives the same flags the same text in the file.
    sorted.sort();
    return QJsonArray::fromStringList(sorted);
}

} // namespace

QString RcloneFlagSupport::cachePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("rclone-flags.json"));
}

QString RcloneFlagSupport::flagName(const QString &argument) {
    // A bare "--" fails the size test here and the letter test below, and so is no flag; nor is
    // "-5". With several '=' the name ends at the first: "--a=b=c" gives "--a".
    if (argument.startsWith(QLatin1String("--")) && argument.size() > 2)
        return argument.section(QLatin1Char('='), 0, 0);
    // A short flag, possibly repeated or with its value attached ("-vv", "-P").
    if (argument.size() >= 2 && argument.front() == QLatin1Char('-') && argument.at(1).isLetter())
        return argument.left(2);
    return {};
}

RcloneFlagTable RcloneFlagSupport::parseHelpFlags(const QString &output) {
    // "  -v, --verbose count   Print ...", "      --bwlimit BwTimetable   Bandwidth ..." and
    // "      --fast-list   Use recursive ...": a type word follows the name of a flag that takes a
    // value; a switch has none.
    static const QRegularExpression line(
        QStringLiteral("^\\s+(?:(-[A-Za-z]), )?(--[A-Za-z0-9][A-Za-z0-9-]*)(.*)$"),
        QRegularExpression::MultilineOption);
    // Matched against what follows the long name. " count   Print" yields "count", since two
    // spaces end the word. "   Use recursive" does not match, because its second character is a
    // space too, so that flag is a switch.
    static const QRegularExpression typeWord(
        QStringLiteral("^ ([A-Za-z][A-Za-z0-9]*)(?:\\s{2,}|$)"));
    RcloneFlagTable table;
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString shortName = match.captured(1);
        const QString longName = match.captured(2);
        const QRegularExpressionMatch type = typeWord.match(match.captured(3));
        // A counter ("-vv") takes no value either.
        const bool valued = type.hasMatch() && type.captured(1) != QLatin1String("count");
        // Both spellings get the same entry, so "-v" and "--verbose" can be looked up alike. The
        // short one is empty on lines that give just a long name.
        for (const QString &name : {shortName, longName}) {
            if (name.isEmpty())
                continue;
            table.names.insert(name);
            if (valued)
                table.valued.insert(name);
        }
    }
    return table;
}

QStringList RcloneFlagSupport::unknownFlags(const QStringList &flags,
                                            const RcloneFlagTable &known) {
    QStringList unknown;
    // One round covers a flag and, where it stands apart, its value. A valued short flag of two
    // characters skips the next argument; with the value attached, as in "-x4", there is nothing
    // to skip.
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const QString &flag = flags.at(i);
        const QString name = flagName(flag);
        if (name.isEmpty())
            continue;
        if (!known.knows(name)) {
            // Reported as written, with any "=value". The next argument is not skipped, since
            // nobody knows whether an unknown flag takes a value; it is tested in its own right.
            unknown.append(flag);
            continue;
        }
        // A value given as its own argument ("--transfers" "4", "--exclude" "-x") is not a flag
        // of its own.
        if (!flag.contains(QLatin1Char('=')) && known.takesValue(name) &&
            (name.startsWith(QLatin1String("--")) || flag.size() == 2))
            ++i;
    }
    return unknown;
}

std::optional<RcloneFlagTable> RcloneFlagSupport::cachedFlags(const QString &executable) {
    // Computed from the file as it is now, so a replaced executable simply finds no entry.
    const QString fingerprint = executableFingerprint(executable);
    if (fingerprint.isEmpty())
        return std::nullopt;
    const QJsonObject entry = readFlagCache().value(fingerprint).toObject();
    // An entry of an earlier version without the valued flags is learned again.
    if (!entry.contains(QStringLiteral("valued")))
        return std::nullopt;
    RcloneFlagTable table;
    for (const QJsonValue &value : entry.value(QStringLiteral("flags")).toArray())
        table.names.insert(value.toString());
    for (const QJsonValue &value : entry.value(QStringLiteral("valued")).toArray())
        table.valued.insert(value.toString());
    // An empty table would make every flag look unknown, so it counts as not learned.
    if (table.isEmpty())
        return std::nullopt;
    return table;
}

// A QCoro task starts at the call, not at the await, and the coroutine holds its own copy of the
// path. Dropping the task therefore does not stop the run.
void RcloneFlagSupport::learnAhead(const QString &executable) {
    // Not awaited: the learning runs on by itself and leaves its answer for knownFlags().
    knownFlags(executable);
}

QCoro::Task<std::optional<RcloneFlagTable>> RcloneFlagSupport::knownFlags(QString executable) {
    if (std::optional<RcloneFlagTable> cached = cachedFlags(executable))
        co_return cached;
    if (QPointer<RcloneFlagLearning> joined = flagLearnings().value(executable)) {
        auto waiting = nextSignal(joined.data(), &RcloneFlagLearning::answered);
        // Nothing may have come from the wait, or the learning may have answered that it failed;
        // the caller gets nullopt either way.
        const auto answer = co_await std::move(waiting);
        if (!answer)
            co_return std::nullopt;
        co_return *answer;
    }
    auto *learning = new RcloneFlagLearning();
    // Entered before learnFlags() is called, so that a second question arriving while it is
    // suspended finds this learning and joins it.
    flagLearnings().insert(executable, learning);
    auto learn = learnFlags(executable);
    const std::optional<RcloneFlagTable> table = co_await std::move(learn);
    // Taken out before the signal: a question asked by someone the signal wakes must not join a
    // learning that has already given its one answer.
    flagLearnings().remove(executable);
    Q_EMIT learning->answered(table);
    learning->deleteLater();
    co_return table;
}

QCoro::Task<std::optional<RcloneFlagTable>> RcloneFlagSupport::learnFlags(QString executable) {
    // Taken before the run. If the file is replaced meanwhile, the answer is filed under the old
    // identity and the new file is learned afresh.
    const QString fingerprint = executableFingerprint(executable);
    if (fingerprint.isEmpty())
        co_return std::nullopt;

    auto help = outputOf(executable, {QStringLiteral("help"), QStringLiteral("flags")});
    const std::optional<QString> output = co_await std::move(help);
    if (!output) {
        // The failure is not cached, so the next question runs the executable again.
        appLogWarning(QStringLiteral("Could not learn the flags of ") + executable);
        co_return std::nullopt;
    }
    const RcloneFlagTable table = parseHelpFlags(*output);
    if (table.isEmpty())
        co_return std::nullopt;
    appLogInfo(
        QStringLiteral("Learned the %1 flags of %2").arg(table.names.size()).arg(executable));

    // Entries of executables that are gone or have changed are dropped on the way.
    const QJsonObject cache = readFlagCache();
    // The cache was read after the await, and nothing suspends between that read and the write, so
    // overlapping learnings of two executables keep each other's entries.
    QJsonObject updated;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        const QString path = it.key().section(QLatin1Char('|'), 0, 0);
        // After an upgrade the same path gives a new size or time and no longer equals the key; a
        // removed file gives an empty fingerprint.
        if (executableFingerprint(path) == it.key())
            updated.insert(it.key(), it.value());
    }
    updated.insert(fingerprint, QJsonObject{{QStringLiteral("flags"), sortedList(table.names)},
                                            {QStringLiteral("valued"), sortedList(table.valued)}});
    writeFlagCache(updated);
    co_return table;
}
