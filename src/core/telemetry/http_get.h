#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

// The answer to one plain GET: the status (0 when none came), the body and its declared type,
// or the network error's text.
struct HttpGetResult {
    int status = 0;
    QByteArray body;
    QString contentType;
    QString error;

    // The body as text in the charset the content type names; a JSON answer without one is
    // UTF-8, any other answer without a known charset Latin-1.
    QString bodyText() const;
};

// One GET without extra headers. A request that takes longer than the time limit ends with an
// error, so no screen waits forever on a silent server.
QCoro::Task<HttpGetResult> httpGet(QUrl url, std::chrono::milliseconds timeout);
