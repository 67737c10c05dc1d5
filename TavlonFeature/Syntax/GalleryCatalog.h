#pragma once

#include "Support/JsonDecoding.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QColor>

#include <optional>
#include <vector>

namespace tavlon {

// A catalog of the online theme and language gallery: one JSON file per kind. Decoding is
// strict: a required key missing or any value of the wrong type rejects the whole catalog; keys
// it does not know are ignored, and null reads as absent.
struct GalleryCatalog {
    enum class Kind { themes, languages };

    struct Item {
        // Hex colours of a row's swatches.
        struct Preview {
            std::optional<QString> background;
            std::optional<QString> foreground;
            std::optional<QString> keyword;
            std::optional<QString> string;
            std::optional<QString> comment;
            std::optional<QString> function;

            // keyword, string, function, comment and foreground, those that are readable.
            QList<QColor> swatchColors() const;
            friend bool operator==(const Preview&, const Preview&) = default;
        };

        QString id;
        QString name;
        QString summary;
        std::optional<QString> author;
        std::optional<QString> license;
        // Only an http or https address; any other scheme reads as absent.
        std::optional<QUrl> homepage;
        // The item's file, relative to the gallery's base or an absolute address.
        QString file;
        std::optional<qint64> bytes;
        std::optional<QString> appearance;
        std::optional<Preview> preview;
        std::optional<QStringList> extensions;
        std::optional<QString> basedOn;

        // Name, summary, id, author, basedOn and the extensions, space-separated, lower-cased.
        QString searchText() const;
        friend bool operator==(const Item&, const Item&) = default;
    };

    qint64 schema = 0;
    Kind kind = Kind::themes;
    std::optional<QString> updated;
    std::vector<Item> items;

    static QString rawValue(Kind kind);
    static JsonDecoded<GalleryCatalog> decode(const QByteArray& bytes);
    // Every item without an appearance asked; otherwise those whose appearance is exactly it.
    std::vector<Item> itemsForAppearance(const std::optional<QString>& appearance) const;
};

} // namespace tavlon
