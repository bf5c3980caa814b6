/*
 * Two process-wide sets under one mutex decide whether a request may go out: known credentials,
 * and address-credential pairs that are open. A credential in neither set passes anywhere; a known
 * one passes only with its exact pair open. Opening fills both sets, remembering only the first.
 */
#include "core/rc/rc_server_gate.h"

#include <QMutex>
#include <QSet>

namespace {

struct GateState {
    QMutex mutex;
    QSet<QByteArray> ours;
    // "scheme://host:port" + " " + credential of each server of ours that listens now.
    QSet<QByteArray> open;
};

GateState &state() {
    static GateState gate;
    return gate;
}

// Path and user info are left out and a missing port is filled in, so https on host Box without a
// port gets port 443 and matches the same address with 443 written out.
QByteArray gateServerKey(const QUrl &url) {
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return (url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() +
            QLatin1Char(':') + QString::number(url.port(secure ? 443 : 80)))
        .toUtf8();
}

QByteArray entry(const QUrl &url, const QByteArray &authorization) {
    return gateServerKey(url) + ' ' + authorization;
}

} // namespace

QByteArray RcServerGate::authorization(const QString &user, const QString &password) {
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void RcServerGate::remember(const QByteArray &authorization) {
    GateState &gate = state();
    const QMutexLocker lock(&gate.mutex);
    gate.ours.insert(authorization);
}

void RcServerGate::open(const QUrl &address, const QByteArray &authorization) {
    GateState &gate = state();
    const QMutexLocker lock(&gate.mutex);
    gate.ours.insert(authorization);
    gate.open.insert(entry(address, authorization));
}

void RcServerGate::close(const QUrl &address, const QByteArray &authorization) {
    GateState &gate = state();
    const QMutexLocker lock(&gate.mutex);
    // The credential stays in `ours`: without it there, allows() would let it go to any address.
    gate.open.remove(entry(address, authorization));
}

bool RcServerGate::allows(const QUrl &url, const QByteArray &authorization) {
    GateState &gate = state();
    const QMutexLocker lock(&gate.mutex);
    if (!gate.ours.contains(authorization))
        return true;
    return gate.open.contains(entry(url, authorization));
}

void RcServerGate::reset() {
    GateState &gate = state();
    const QMutexLocker lock(&gate.mutex);
    // With `ours` empty, allows() returns true for every credential.
    gate.ours.clear();
    gate.open.clear();
}
