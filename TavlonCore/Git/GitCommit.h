#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <optional>

namespace tavlon {

// One commit as the log, blame and the commit views describe it. Equal and hashed over all eight
// fields; identified by `sha`.
struct GitCommit {
    QString sha; // the full 40-character hash
    QString shortSHA; // at least 8 characters from the log, exactly the first 8 from blame
    QString authorName;
    QString authorEmail; // without angle brackets
    QDateTime authorDate; // UTC
    QString subject; // the first line of the message
    QString body; // the rest of the message, trimmed at both ends
    QStringList parents; // full hashes in git's order; empty for a root commit

    // git's hash of the empty tree: the old side of a root commit's changes.
    static constexpr const char* emptyTreeSHA = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

    bool isMerge() const { return parents.size() > 1; }
    std::optional<QString> firstParent() const;

    // The first characters of the first two words of the author's name, upper-cased; "?" when the
    // name has no words.
    QString initials() const;

    // A hue in [0, 1) for the author's monogram, from the lower-cased e-mail address, so one author
    // keeps one colour whatever the letter case of the address.
    double avatarHue() const;

    // Whether the text is a full commit hash: exactly 40 ASCII hexadecimal digits, either case.
    static bool isFullSHA(QStringView text);

    // A decimal number of seconds since 1970-01-01 00:00 UTC as a date; text that is not a number
    // gives that instant itself.
    static QDateTime dateFromSeconds(QStringView text);

    bool operator==(const GitCommit&) const = default;
};

size_t qHash(const GitCommit& commit, size_t hashSeed = 0);

} // namespace tavlon
