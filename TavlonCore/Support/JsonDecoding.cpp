/*
 * Reads typed values out of parsed JSON and returns either the value or an error naming the key,
 * without throwing. The keyed readers look the key up, treat undefined and null alike, check the
 * JSON type and only then convert, because Qt's toString, toBool and similar calls quietly return
 * a default on a mismatch. Required and optional readers differ in the absent case: the first
 * report keyNotFound, the second succeed with an empty optional. Failures become text only when
 * description is called.
 */
#include "Support/JsonDecoding.h"

#include <QtCore/QJsonArray>

#include <cmath>

namespace tavlon {

QString JsonDecodeError::description() const
{
    // A message set by the caller wins over kind, as with requiredRawValue, which names the
    // rejected text as well as the key.
    if (!message.isEmpty())
        return message;
    switch (kind) {
    case Kind::keyNotFound:
        return QStringLiteral("The key \"%1\" is missing.").arg(key);
    case Kind::typeMismatch:
        return QStringLiteral("The key \"%1\" holds a value of the wrong type.").arg(key);
    case Kind::dataCorrupted:
        return QStringLiteral("The key \"%1\" holds a value that cannot be read.").arg(key);
    }
    // Reached only when kind holds none of the three enumerators above.
    return {};
}

namespace json {

namespace {

JsonDecodeError missing(const QString& key) { return {JsonDecodeError::Kind::keyNotFound, key}; }
JsonDecodeError mismatch(const QString& key) { return {JsonDecodeError::Kind::typeMismatch, key}; }

// Qt reports JSON numbers as doubles, so being whole is tested by value: 3.0 passes, 3.5 and the
// string "3" do not.
bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // 2^53 bounds the integers a double holds exactly.
    return std::isfinite(number) && std::floor(number) == number && std::fabs(number) <= 9007199254740992.0;
}

} // namespace

JsonDecoded<QJsonObject> object(const QJsonValue& value, const QString& key)
{
    if (!value.isObject())
        return std::unexpected(mismatch(key));
    return value.toObject();
}

JsonDecoded<QString> requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!value.isString())
        return std::unexpected(mismatch(key));
    return value.toString();
}

JsonDecoded<bool> requiredBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!value.isBool())
        return std::unexpected(mismatch(key));
    return value.toBool();
}

JsonDecoded<qint64> requiredInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!isWholeNumber(value))
        return std::unexpected(mismatch(key));
    // The cast is exact: isWholeNumber has ruled out fractions and anything beyond 2^53, which
    // fits well within qint64.
    return static_cast<qint64>(value.toDouble());
}

JsonDecoded<double> requiredDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!value.isDouble())
        return std::unexpected(mismatch(key));
    return value.toDouble();
}

JsonDecoded<QJsonArray> requiredArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!value.isArray())
        return std::unexpected(mismatch(key));
    return value.toArray();
}

JsonDecoded<std::optional<QString>> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // An empty optional is a success here, so callers must test the result first and the optional
    // inside it second.
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>{};
    if (!value.isString())
        return std::unexpected(mismatch(key));
    return std::optional<QString>{value.toString()};
}

JsonDecoded<std::optional<bool>> optionalBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<bool>{};
    if (!value.isBool())
        return std::unexpected(mismatch(key));
    return std::optional<bool>{value.toBool()};
}

JsonDecoded<std::optional<qint64>> optionalInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<qint64>{};
    if (!isWholeNumber(value))
        return std::unexpected(mismatch(key));
    return std::optional<qint64>{static_cast<qint64>(value.toDouble())};
}

JsonDecoded<std::optional<QStringList>> optionalStringList(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QStringList>{};
    if (!value.isArray())
        return std::unexpected(mismatch(key));
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        // One element of another type, null included, fails the whole list; ["a", 1] gives a type
        // mismatch naming the array's key, not the position.
        if (!element.isString())
            return std::unexpected(mismatch(key));
        list.append(element.toString());
    }
    // An empty array gives an engaged optional holding an empty list, distinct from a missing key.
    return std::optional<QStringList>{std::move(list)};
}

} // namespace json

} // namespace tavlon
