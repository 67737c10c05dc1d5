#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

#include "Support/RawValueEnum.h"

namespace tavlon {

// Why a persisted JSON value could not be decoded: a required key is missing, a key holds
// a value of the wrong JSON type, or a value of the right type holds text that means nothing
// (an unknown case name, an unparsable URL). The store of the enclosing document decides what to do.
struct JsonDecodeError {
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };
    Kind kind = Kind::keyNotFound;
    QString key;
    // When set, description() returns this text instead of the generic one.
    QString message = {};

    QString description() const;
    bool operator==(const JsonDecodeError&) const = default;
};

template <class T>
using JsonDecoded = std::expected<T, JsonDecodeError>;

namespace json {

// The object itself, or a type mismatch named after `key` when the value is not an object.
JsonDecoded<QJsonObject> object(const QJsonValue& value, const QString& key = {});

// Required keys: missing (or null) gives keyNotFound, another JSON type gives typeMismatch.
JsonDecoded<QString> requiredString(const QJsonObject& object, const QString& key);
JsonDecoded<bool> requiredBool(const QJsonObject& object, const QString& key);
// A whole number: a string holding digits, or a number with a fraction, is a type mismatch.
JsonDecoded<qint64> requiredInteger(const QJsonObject& object, const QString& key);
JsonDecoded<double> requiredDouble(const QJsonObject& object, const QString& key);
JsonDecoded<QJsonArray> requiredArray(const QJsonObject& object, const QString& key);

// A required string that must be one of the raw values of E; any other text is dataCorrupted.
template <class E> JsonDecoded<E> requiredRawValue(const QJsonObject& object, const QString& key)
{
    auto text = requiredString(object, key);
    if (!text)
        return std::unexpected(text.error());
    if (auto value = fromRawValue<E>(*text))
        return *value;
    return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, key,
        QStringLiteral("\"%1\" is not a valid value of \"%2\".").arg(*text, key) });
}

// Optional keys: missing or null gives an empty optional; another JSON type gives typeMismatch.
JsonDecoded<std::optional<QString>> optionalString(const QJsonObject& object, const QString& key);
JsonDecoded<std::optional<bool>> optionalBool(const QJsonObject& object, const QString& key);
JsonDecoded<std::optional<qint64>> optionalInteger(const QJsonObject& object, const QString& key);
// An array whose every element is a string.
JsonDecoded<std::optional<QStringList>> optionalStringList(const QJsonObject& object, const QString& key);

} // namespace json

} // namespace tavlon
