#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <expected>
#include <optional>

namespace orb {

// The catalog of the maker's other applications as the maker publishes it.
struct AppsFeed {
    struct Entry {
        QString slug; // compared without regard to letter case when an application leaves itself out
        QString name;
        QString tagline;
        QString description;
        QUrl url;
        std::optional<QUrl> icon;
        QString color; // six hexadecimal digits, with or without "#"

        // The tagline, else the description.
        QString subtitle() const { return tagline.isEmpty() ? description : tagline; }
        bool operator==(const Entry&) const = default;
    };

    qint64 schema = 0;
    QList<Entry> apps;

    // Strict: "slug", "name" and "url" required; "tagline", "description" and "color" absent or
    // null read as empty, "icon" as none; any other JSON type, or a "url"/"icon" that forms no
    // URL, refuses the whole feed. Other keys are ignored.
    static std::expected<AppsFeed, QString> decode(const QByteArray& bytes);

    // The entries without every one whose slug, lower-cased, equals `slug` lower-cased; in order.
    static QList<Entry> excluding(const QList<Entry>& apps, const QString& slug);

    bool operator==(const AppsFeed&) const = default;
};

} // namespace orb
