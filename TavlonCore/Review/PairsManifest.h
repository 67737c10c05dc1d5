#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <expected>
#include <optional>

#include "Support/JsonDecoding.h"

namespace tavlon {

// Why a review manifest could not be used; the texts are shown to the user.
struct PairsManifestError {
    enum class Kind { unreadable, malformed, unsupportedSchema, relativePath };
    Kind kind = Kind::unreadable;
    QString text; // the file name, the reader's description, or the relative path
    qint64 schema = 0;

    QString errorDescription() const;
    std::optional<QString> recoverySuggestion() const;

    bool operator==(const PairsManifestError&) const = default;
};

// A review manifest (JSON, schema 1): file pairs to review together, written by the patch
// review and by outside tools.
struct PairsManifest {
    struct Pair {
        QString left;  // absolute path of the older side
        QString right; // absolute path of the newer side
        std::optional<QString> name;   // display path in the review
        std::optional<QString> status; // a raw value of GitChangeStatus; any other text counts as none
        std::optional<QString> path;   // group path for grouped and tree lists

        bool operator==(const Pair&) const = default;
    };

    qint64 schema = 1;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> labelA;
    std::optional<QString> labelB;
    QList<Pair> pairs;

    // Optional keys only when set; "schema" and "pairs" always.
    QJsonObject toJson() const;
    // Strict on types; a missing or null "left"/"right" fails; absent or null "schema" and
    // "pairs" mean 1 and none.
    static JsonDecoded<PairsManifest> fromJson(const QJsonObject& object);

    // The title when it holds more than spaces and tabs, else the manifest's file name without
    // its extension.
    static QString displayTitle(const std::optional<QString>& title, const QString& manifestPath);
    QString displayTitle(const QString& manifestPath) const { return displayTitle(title, manifestPath); }

    bool operator==(const PairsManifest&) const = default;
};

// Reads and checks a manifest: unreadable, then malformed, then a schema above 1, then the
// first relative path (left before right, pair by pair).
std::expected<PairsManifest, PairsManifestError> loadManifest(const QString& manifestPath);

// The text when it holds a character other than space separators and tabs (line breaks count
// as content), unchanged; none otherwise.
std::optional<QString> nonBlank(const std::optional<QString>& text);

} // namespace tavlon
