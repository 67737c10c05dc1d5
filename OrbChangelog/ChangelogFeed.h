#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>

namespace orb {

// A changelog feed as the maker publishes it: the released versions, newest first, each with its
// sections of changes written in inline Markdown.
struct ChangelogFeed {
    struct Section {
        QString name;
        QString type; // "new", "improved" and "fixed" have colours of their own
        QStringList items;

        bool operator==(const Section&) const = default;
    };

    struct Entry {
        QString version;
        qint64 build = 0;
        QString date; // "yyyy-MM-dd"
        QList<Section> sections;

        // The date as the locale's abbreviated date ("Mar 4, 2025" in en_US) when it reads as
        // yyyy-MM-dd, else the text unchanged.
        QString displayDate(const QLocale& locale = QLocale()) const;

        bool operator==(const Entry&) const = default;
    };

    qint64 schema = 0;
    QString app;
    QList<Entry> versions;

    // Strict: every key present with its JSON type ("build" and "schema" whole numbers); other
    // keys ignored. The error says what could not be read.
    static std::expected<ChangelogFeed, QString> decode(const QByteArray& bytes);

    bool operator==(const ChangelogFeed&) const = default;
};

} // namespace orb
