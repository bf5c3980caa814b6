#pragma once

#include <nlohmann/json.hpp>

#include <QtGlobal>

// The operations/about answer: storage figures of a remote, -1 where the backend gives none.
// A plain mutable object; it has no value equality.
class RemoteAbout {
public:
    qint64 free = -1;
    qint64 other = -1;
    qint64 used = -1;

    // Present values must be exact integers ("total" too, though it is not kept); throws
    // RecordDecodeError otherwise.
    static RemoteAbout fromJson(const nlohmann::ordered_json &json);
    // All three figures -1: what the client returns when the request failed.
    static RemoteAbout unknown() { return RemoteAbout(); }

    bool operator==(const RemoteAbout &) const = delete;
};
