/*
 * Converts connection records to and from their stored JSON, compares and hashes them, and judges
 * whether an account would travel unencrypted. Reading goes from fromJsonText() through fromJson()
 * to small readers that leave a default untouched when the key is missing and fail on a wrong
 * type. Writing leaves the password out; its place among the encrypted values is named by
 * passwordStorageKey(). The os text goes through setOs() on construction and on reading, so both
 * give the same spelling.
 */
#include "core/model/connection_info.h"

#include <QHashFunctions>
#include <QHostAddress>
#include <QUrl>

namespace {

using PlainJson = nlohmann::json;

// Reads an optional key; false when present with the wrong type.
bool readBool(const PlainJson &json, const char *key, bool &out) {
    auto it = json.find(key);
    if (it == json.end())
        return true;
    // A JSON null is a present value of the wrong type, so it fails the read instead of counting
    // as missing.
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool readText(const PlainJson &json, const char *key, QString &out) {
    auto it = json.find(key);
    if (it == json.end())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ConnectionInfo::ConnectionInfo(bool isInternal, bool disableSSLVerification, QString displayName,
                               QString remoteAddress, QString userName, QString password,
                               bool useAccount, QString os, QString rcloneVersion)
    : isInternal(isInternal)
    , disableSSLVerification(disableSSLVerification)
    , displayName(std::move(displayName))
    , remoteAddress(std::move(remoteAddress))
    , userName(std::move(userName))
    , password(std::move(password))
    , useAccount(useAccount)
    , rcloneVersion(std::move(rcloneVersion)) {
    // Goes through setOs() rather than the initializer list so that "darwin" is turned into
    // "macos" here as well.
    setOs(os);
}

ConnectionInfo ConnectionInfo::copy(const ConnectionInfo &other) {
    // The whole record is copied, password included; only the result of the version test is
    // dropped, since it belongs to the record that was tested.
    ConnectionInfo result = other;
    result.isConnected = false;
    return result;
}

bool ConnectionInfo::sendsAccountInClear() const {
    if (!useAccount)
        return false;
    // Surrounding blanks are trimmed first, as they would keep the scheme and host from being read
    // properly.
    const QUrl url(remoteAddress.trimmed());
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    // Without a host there is no other machine to send to, so an incomplete address gives no
    // warning.
    if (host.isEmpty())
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

void ConnectionInfo::setOs(const QString &os) {
    m_os = os == QLatin1String("darwin") ? QStringLiteral("macos") : os;
}

nlohmann::ordered_json ConnectionInfo::toJson() const {
    // ordered_json keeps keys in the order they are inserted, so the order of these lines is the
    // order in the stored text.
    nlohmann::ordered_json json;
    json["isInternal"] = isInternal;
    json["disableSSLVerification"] = disableSSLVerification;
    json["displayName"] = displayName.toStdString();
    json["remoteAddress"] = remoteAddress.toStdString();
    json["userName"] = userName.toStdString();
    json["useAccount"] = useAccount;
    json["os"] = m_os.toStdString();
    json["rcloneVersion"] = rcloneVersion.toStdString();
    return json;
}

QString ConnectionInfo::toJsonText() const {
    return QString::fromStdString(toJson().dump());
}

std::optional<ConnectionInfo> ConnectionInfo::fromJson(const nlohmann::json &json) {
    if (!json.is_object())
        return std::nullopt;
    ConnectionInfo info;
    QString os;
    // The chain stops at the first key of the wrong type; the half-filled record is then
    // discarded, so callers never get a partly read one.
    const bool ok = readBool(json, "isInternal", info.isInternal) &&
                    readBool(json, "disableSSLVerification", info.disableSSLVerification) &&
                    readText(json, "displayName", info.displayName) &&
                    readText(json, "remoteAddress", info.remoteAddress) &&
                    readText(json, "userName", info.userName) &&
                    readText(json, "password", info.password) &&
                    readBool(json, "useAccount", info.useAccount) && readText(json, "os", os) &&
                    readText(json, "rcloneVersion", info.rcloneVersion);
    if (!ok)
        return std::nullopt;
    info.setOs(os);
    // Runs after the flag has been read, so the reserved name overrides a stored "isInternal" of
    // false.
    if (info.displayName == kInternalDisplayName)
        info.isInternal = true;
    return info;
}

std::optional<ConnectionInfo> ConnectionInfo::fromJsonText(const QString &text) {
    // The last argument turns exceptions off: bad text yields a discarded value, which is tested
    // next. Valid JSON that is not an object is turned down by fromJson().
    const PlainJson json = PlainJson::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return fromJson(json);
}

bool ConnectionInfo::jsonTextHasPassword(const QString &text) {
    const PlainJson json = PlainJson::parse(text.toStdString(), nullptr, false);
    // Bad text gives a discarded value, which is not an object, so the answer is false. The type
    // of the password value is not looked at.
    return json.is_object() && json.contains("password");
}

QString ConnectionInfo::passwordStorageKey() const {
    return passwordStorageKey(displayName);
}

// The name "ab" gives "connection_password_6162". The key depends on the display name alone, so
// after a rename the password has to be stored under the new key.
QString ConnectionInfo::passwordStorageKey(const QString &displayName) {
    return QStringLiteral("connection_password_") +
           QString::fromLatin1(displayName.toUtf8().toHex());
}

QString ConnectionInfo::toString() const {
    return QStringLiteral("ConnectionInfo {isInternal: ") + boolText(isInternal) +
           QStringLiteral(", disableSSLVerification: ") + boolText(disableSSLVerification) +
           QStringLiteral(", displayName: ") + displayName + QStringLiteral(", remoteAddress: ") +
           remoteAddress + QStringLiteral(", userName: ") + userName +
           QStringLiteral(", useAccount: ") + boolText(useAccount) + QStringLiteral(", os: ") +
           m_os + QStringLiteral(", rcloneVersion: ") + rcloneVersion + QStringLiteral("}");
}

// isConnected is left out, so a version test does not make a record differ from its stored twin.
// qHash() must cover no field that is missing here, or equal records could hash differently.
bool ConnectionInfo::operator==(const ConnectionInfo &other) const {
    return isInternal == other.isInternal &&
           disableSSLVerification == other.disableSSLVerification &&
           displayName == other.displayName && remoteAddress == other.remoteAddress &&
           userName == other.userName && password == other.password &&
           useAccount == other.useAccount && m_os == other.m_os &&
           rcloneVersion == other.rcloneVersion;
}

size_t qHash(const ConnectionInfo &info, size_t seed) {
    return qHashMulti(seed, info.isInternal, info.disableSSLVerification, info.displayName,
                      info.remoteAddress, info.userName, info.password, info.useAccount, info.os(),
                      info.rcloneVersion);
}
