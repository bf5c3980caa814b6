#pragma once

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One rclone remote-control server the program can talk to: the embedded server (internal) or a
// server the user registered. The password never appears in the stored JSON form nor in the text
// form; it is kept with the encrypted values under passwordStorageKey().
class ConnectionInfo {
public:
    static inline const QString kInternalDisplayName = QStringLiteral("Embedded Rclone");
    static inline const QString kDefaultRemoteAddress = QStringLiteral("http://127.0.0.1:5572");

    ConnectionInfo() = default;
    ConnectionInfo(bool isInternal, bool disableSSLVerification, QString displayName,
                   QString remoteAddress = kDefaultRemoteAddress, QString userName = {},
                   QString password = {}, bool useAccount = true, QString os = {},
                   QString rcloneVersion = {});

    // A record with the stored fields of `other` and isConnected false.
    static ConnectionInfo copy(const ConnectionInfo &other);

    bool isInternal = false;
    // In memory only: the last version test of this record answered 200.
    bool isConnected = false;
    bool disableSSLVerification = false;
    QString displayName;
    QString remoteAddress = kDefaultRemoteAddress;
    QString userName;
    QString password;
    bool useAccount = true;
    QString rcloneVersion;

    const QString &os() const { return m_os; }
    // "darwin" is kept as "macos".
    void setOs(const QString &os);

    // Stored form, without the password; keys in a fixed order.
    nlohmann::ordered_json toJson() const;
    QString toJsonText() const;

    // Missing keys take their defaults; a value of the wrong type gives nullopt. A "password" key
    // (older stored data) is still read. "Embedded Rclone" is always internal.
    static std::optional<ConnectionInfo> fromJson(const nlohmann::json &json);
    // Also nullopt when the text is not a JSON object.
    static std::optional<ConnectionInfo> fromJsonText(const QString &text);
    // Whether the stored text carries its own password (older stored data).
    static bool jsonTextHasPassword(const QString &text);

    // Key of this connection's password among the encrypted values. The display name is
    // hex-encoded so that any name yields a plain key.
    QString passwordStorageKey() const;
    static QString passwordStorageKey(const QString &displayName);

    // Whether requests would carry the user name and password unencrypted to another machine:
    // an account over plain http:// to a host that is not this one's loopback.
    bool sendsAccountInClear() const;

    // For logs: every stored field except the password.
    QString toString() const;

    bool operator==(const ConnectionInfo &other) const;
    bool operator!=(const ConnectionInfo &other) const { return !(*this == other); }

private:
    QString m_os;
};

size_t qHash(const ConnectionInfo &info, size_t seed = 0);

Q_DECLARE_METATYPE(ConnectionInfo)
