/*
 * Rebuilds the history of rclone's asynchronous jobs from its -vv log text. loggedJobs() reads the
 * log twice: first for the replies that gave a job id to the wanted command, then for the
 * job/status replies that say how those jobs ended. maxConcurrentJobs() takes that list and sweeps
 * over the starts and ends to find the largest overlap.
 */
#include "support/rclone_log.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace nimbara::test {

namespace {

// rclone writes times with nanoseconds; Qt reads at most milliseconds.
QDateTime logTime(QString text) {
    // Cuts ".123456789" to ".123" and leaves the zone suffix after it alone.
    static const QRegularExpression fraction(QStringLiteral("\\.(\\d{3})\\d*"));
    text.replace(fraction, QStringLiteral(".\\1"));
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString field(const QString &map, const QString &name) {
    // The name must follow a space or the start, so "id" does not match inside "jobid:7". The
    // value ends at the next white space, and a missing name gives an empty string.
    const QRegularExpression re(QStringLiteral("(?:^| )%1:(\\S*)").arg(name));
    return re.match(map).captured(1);
}

} // namespace

QList<LoggedJob> loggedJobs(const QString &logText, const QString &command) {
    QList<LoggedJob> jobs;
    QHash<qint64, int> positions;
    const QRegularExpression started(QStringLiteral("rc: \"%1\": reply map\\[jobid:(\\d+)\\]")
                                         .arg(QRegularExpression::escape(command)));
    for (auto it = started.globalMatch(logText); it.hasNext();) {
        const qint64 id = it.next().captured(1).toLongLong();
        positions.insert(id, int(jobs.size()));
        jobs.append(LoggedJob{id, {}, {}, false, {}});
    }
    static const QRegularExpression status(
        QStringLiteral("rc: \"job/status\": reply map\\[(.*)\\]: <nil>"));
    for (auto it = status.globalMatch(logText); it.hasNext();) {
        const QString map = it.next().captured(1);
        if (field(map, QStringLiteral("finished")) != QLatin1String("true"))
            continue;
        // The log also holds the status of jobs that other commands started; their ids are not in
        // the table.
        const auto position = positions.constFind(field(map, QStringLiteral("id")).toLongLong());
        if (position == positions.constEnd())
            continue;
        LoggedJob &job = jobs[*position];
        job.start = logTime(field(map, QStringLiteral("startTime")));
        job.end = logTime(field(map, QStringLiteral("endTime")));
        job.success = field(map, QStringLiteral("success")) == QLatin1String("true");
        // The message can contain spaces, where field() would stop, so it is cut out between the
        // two keys. For "error: finished:true" the length is 6 - 0 - 6 = 0, an empty message.
        const qsizetype error = map.indexOf(QStringLiteral("error:"));
        const qsizetype finished = map.indexOf(QStringLiteral(" finished:"));
        if (error >= 0 && finished > error)
            job.error = map.mid(error + 6, finished - error - 6);
    }
    return jobs;
}

int maxConcurrentJobs(const QList<LoggedJob> &jobs) {
    QList<std::pair<QDateTime, int>> edges;
    for (const LoggedJob &job : jobs) {
        if (!job.start.isValid())
            continue;
        edges.append({job.start, +1});
        // A job without a logged end counts as running to the last moment seen.
        edges.append(
            {job.end.isValid() ? job.end : QDateTime::fromMSecsSinceEpoch(LLONG_MAX / 2), -1});
    }
    // An end and a start at the same moment do not overlap.
    std::sort(edges.begin(), edges.end(), [](const auto &a, const auto &b) {
        // With -1 sorted before +1, jobs running 10:00 to 10:05 and 10:05 to 10:06 give the counts
        // 1, 0, 1, 0, so the most is 1.
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    int running = 0;
    int most = 0;
    for (const auto &edge : edges) {
        running += edge.second;
        most = std::max(most, running);
    }
    return most;
}

} // namespace nimbara::test
