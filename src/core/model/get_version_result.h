#pragma once

#include <QString>

#include <optional>

// The outcome of a connection's version test. A connection works when success is true and
// statusCode is 200. os and rcloneVersion are what the tested connection should now hold
// ("N/A" after a failure); the caller applies them to its record (ConnectionInfo::setOs).
struct GetVersionResult {
    bool success = false;           // the server answered, whatever the status
    int statusCode = 0;             // 0 when no answer came
    std::optional<QString> message; // the failure text; absent on status 200
    QString os;
    QString rcloneVersion;

    bool isWorking() const { return success && statusCode == 200; }
    bool operator==(const GetVersionResult &other) const = default;
};
