#include "core/rc/api_support.h"

#include "core/base/json_fields.h"

namespace apisupport {

QByteArray encode(const nlohmann::ordered_json &body) {
    const std::string text =
        body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

nlohmann::ordered_json decodeObject(const API::Reply &reply) {
    if (!reply.answered())
        throw std::runtime_error(reply.error.toStdString());
    nlohmann::ordered_json json = jsonfields::parse(reply.body);
    if (!json.is_object())
        throw RecordDecodeError("The answer is not a JSON object");
    return json;
}

QString errorText(const API::Reply &reply, const std::exception &e) {
    if (!reply.answered())
        return reply.error;
    // A parser's message may quote what it read: a short excerpt of it.
    return API::bodyExcerpt(QByteArray(e.what()));
}

API::RequestOptions requestOptions(const API::Connection &connection, bool headTimeLimit) {
    API::RequestOptions options;
    options.connection = connection;
    options.headTimeLimit = headTimeLimit;
    return options;
}

bool isLocalRoot(const QString &root) {
    return root == QLatin1String("/") ||
           (root.size() == 3 && root.mid(1, 2) == QLatin1String(":/"));
}

constexpr qint64 kWholeBoundFrom = 1 << 20;

void roomForMore(QByteArray &body, qsizetype more, qint64 bound) {
    const qsizetype needed = body.size() + more;
    if (needed <= body.capacity())
        return;
    // Past a megabyte the whole bound is set aside at once: its pages are taken only as they
    // are written, and no copy of a large body is made, nor kept freed beside it.
    const qint64 room =
        needed > kWholeBoundFrom
            ? bound
            : std::min(std::max<qint64>(qint64(body.capacity()) * 2, needed), bound);
    body.reserve(qsizetype(std::max<qint64>(needed, room)));
}

} // namespace apisupport
