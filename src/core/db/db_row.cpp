/*
 * Translates between typed record fields and the values that SQL and JSON work with. Each
 * conversion is a set of overloads that differ by field type, so the templates in the header can
 * call one name on whatever visitFields passes them. Writing goes through toSql; reading goes
 * through fromSql, which tests for null first, then for numbers, and treats what remains as text.
 * The parsing helpers return nullopt for input that does not fit, and that becomes a null field.
 */
#include "core/db/db_row.h"

#include <QLocale>

#include <cmath>

namespace DbRow {

namespace {

// Bool counts as an integer here, so a true value reads as 1 into a qint64 field and as "1" into a
// text field.
bool isInteger(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant &value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

QString textOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

std::optional<double> parseReal(const QString &text) {
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

std::optional<qint64> roundToInteger(double value) {
    // 9.2e18 lies just under the qint64 limit of about 9.223e18, so llround cannot overflow. The
    // few values between the two are refused as well.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<qint64>(std::llround(value));
}

std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    // The exact integer parse comes first because a double cannot hold every large integer:
    // 9007199254740993 would lose its last digit. Only text that fails here goes through a double,
    // so "12.6" gives 13 and "1e3" gives 1000.
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    if (ok)
        return parsed;
    if (const auto real = parseReal(text))
        return roundToInteger(*real);
    return std::nullopt;
}

} // namespace

QVariant toSql(const DbField<qint64> &field) {
    // A field without a value becomes a typed null variant, which is bound as NULL. Fields that
    // were not written are left out earlier, in toColumnValues.
    return field.hasValue() ? QVariant(*field.value()) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant toSql(const DbField<double> &field) {
    return field.hasValue() ? QVariant(*field.value()) : QVariant(QMetaType(QMetaType::Double));
}

QVariant toSql(const DbField<QString> &field) {
    if (!field.hasValue())
        return QVariant(QMetaType(QMetaType::QString));
    // The driver binds a null QString as NULL; a set empty text must stay text.
    if (field.value()->isNull())
        return QVariant(QStringLiteral(""));
    return QVariant(*field.value());
}

QVariant toSql(const DbField<bool> &field) {
    return field.hasValue() ? QVariant(qint64(*field.value() ? 1 : 0))
                            : QVariant(QMetaType(QMetaType::LongLong));
}

nlohmann::ordered_json toJsonValue(const DbField<qint64> &field) {
    return field.hasValue() ? nlohmann::ordered_json(*field.value()) : nlohmann::ordered_json();
}

nlohmann::ordered_json toJsonValue(const DbField<double> &field) {
    return field.hasValue() ? nlohmann::ordered_json(*field.value()) : nlohmann::ordered_json();
}

nlohmann::ordered_json toJsonValue(const DbField<QString> &field) {
    return field.hasValue() ? nlohmann::ordered_json(field.value()->toStdString())
                            : nlohmann::ordered_json();
}

nlohmann::ordered_json toJsonValue(const DbField<bool> &field) {
    return field.hasValue() ? nlohmann::ordered_json(*field.value()) : nlohmann::ordered_json();
}

void fromSql(DbField<qint64> &field, const QVariant &value) {
    // The null test must come first: a null variant of an integer type would pass isInteger and be
    // read as 0.
    if (value.isNull())
        field.setNull();
    else if (isInteger(value))
        field.set(value.toLongLong());
    else if (isReal(value))
        field.setOptional(roundToInteger(value.toDouble()));
    else
        field.setOptional(parseInteger(textOf(value)));
}

void fromSql(DbField<double> &field, const QVariant &value) {
    if (value.isNull())
        field.setNull();
    else if (isInteger(value) || isReal(value))
        field.set(value.toDouble());
    else
        field.setOptional(parseReal(textOf(value)));
}

// Numbers become their plain text: 5 gives "5", and 0.1 gives "0.1", the shortest form that reads
// back as the same double.
void fromSql(DbField<QString> &field, const QVariant &value) {
    if (value.isNull())
        field.setNull();
    else if (isInteger(value))
        field.set(QString::number(value.toLongLong()));
    else if (isReal(value))
        field.set(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    else
        field.set(textOf(value));
}

void fromSql(DbField<bool> &field, const QVariant &value) {
    if (value.isNull()) {
        field.setNull();
    } else if (isInteger(value)) {
        field.set(value.toLongLong() != 0);
    } else if (isReal(value)) {
        field.set(value.toDouble() != 0.0);
    } else {
        // The words are tried before the number: "TRUE" gives true, "0" gives false, "2" gives
        // true, and "yes" ends as null.
        const QString text = textOf(value).trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            field.set(true);
        else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            field.set(false);
        else if (const auto number = parseReal(text))
            field.set(*number != 0.0);
        else
            field.setNull();
    }
}

} // namespace DbRow
