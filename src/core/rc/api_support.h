#pragma once

#include "core/rc/api.h"

// Small pieces the client's source files share; not for use outside the client.
namespace apisupport {

// JSON text of a request body; invalid UTF-8 is replaced rather than thrown on.
QByteArray encode(const nlohmann::ordered_json &body);
// The answer's body as a JSON object; throws when there was no usable answer or it is no object.
nlohmann::ordered_json decodeObject(const API::Reply &reply);
// The error text of a failed exchange: the transport's text when no answer came, else the
// exception's.
QString errorText(const API::Reply &reply, const std::exception &e);
// The frame's options for a connection (the selected one when absent).
API::RequestOptions requestOptions(const API::Connection &connection, bool headTimeLimit = true);
// "/" or a drive root such as C:/.
bool isLocalRoot(const QString &root);
// Makes room for `more` bytes at the end of an answer's body, never more than its bound: Qt
// rounds a growing array up to a power of two and copies it, so a body that reached its bound
// took twice that for a moment.
void roomForMore(QByteArray &body, qsizetype more, qint64 bound);

} // namespace apisupport
