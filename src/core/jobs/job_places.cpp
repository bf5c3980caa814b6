/*
 * Compares and displays places after reducing remote and path to plain keys, so that extra colons
 * or outer slashes make no difference.
 */
#include "core/jobs/job_places.h"

#include "core/base/path_helpers.h"

namespace {

// Every local root gets the one key "/", so two local places always compare by path.
QString remoteKey(const QString &remote) {
    if (isLocalFs(remote))
        return QStringLiteral("/");
    QString key = remote;
    while (key.endsWith(QLatin1Char(':')))
        key.chop(1);
    return key;
}

QString pathKey(const QString &path) {
    QString key = path;
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

// The added slash keeps "docs2" from counting as inside "docs", while "docs/a" does. An empty
// outer path is the root and holds everything.
bool holds(const QString &outer, const QString &inner) {
    return outer.isEmpty() || inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

} // namespace

bool JobPlace::overlap(const JobPlace &a, const JobPlace &b) {
    if (!a.remote || !b.remote || remoteKey(*a.remote) != remoteKey(*b.remote))
        return false;
    const QString first = pathKey(a.path);
    const QString second = pathKey(b.path);
    return holds(first, second) || holds(second, first);
}

QString JobPlace::shown() const {
    const QString key = remote ? remoteKey(*remote) : QString();
    if (key == QLatin1String("/"))
        return QLatin1Char('/') + pathKey(path);
    return key + QLatin1Char(':') + pathKey(path);
}
