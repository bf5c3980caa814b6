/*
 * Performs a single GET as a coroutine and turns the answer's bytes into text. httpGet() fills an
 * HttpGetResult, and bodyText() later picks the decoder from the stored content type.
 */
#include "core/telemetry/http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

// Deletes through the event loop, because httpGet() may resume inside the reply's finished signal,
// where deleting the reply at once would destroy the object still emitting.
struct DeleteLaterHttp {
    void operator()(QObject *object) const {
        if (object)
            object->deleteLater();
    }
};

// Finds the charset parameter in any letter case and strips one pair of quotes: text/html;
// Charset="utf-8" gives utf-8. Without the parameter the result is empty.
QString charsetOf(const QString &contentType) {
    for (const QString &part : contentType.split(QLatin1Char(';'))) {
        const QString item = part.trimmed();
        if (item.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            QString value = item.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

} // namespace

QString HttpGetResult::bodyText() const {
    const QString charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        // A charset name Qt has no decoder for falls through to the choice by MIME type below.
        if (decoder.isValid())
            return decoder.decode(body);
    }
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (mime == QLatin1String("application/json") || mime.endsWith(QLatin1String("+json")))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

// The parameters are taken by value so that they live in the coroutine frame while it is
// suspended.
QCoro::Task<HttpGetResult> httpGet(QUrl url, std::chrono::milliseconds timeout) {
    std::unique_ptr<QNetworkAccessManager, DeleteLaterHttp> nam(new QNetworkAccessManager());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply, DeleteLaterHttp> reply(nam->get(request));
    QNetworkReply *raw = reply.get();
    if (!raw->isFinished()) {
        // named wrapper and task: GCC 12 destroys temporaries in a co_await expression twice
        auto wrapper = qCoro(raw);
        auto finished = wrapper.waitForFinished();
        co_await std::move(finished);
    }
    HttpGetResult result;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.status = status.toInt();
    result.body = raw->readAll();
    result.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toString();
    // An HTTP failure such as 404 has a status, so error stays empty and the body is kept for the
    // caller.
    if (result.status == 0)
        result.error = raw->errorString();
    co_return result;
}
