#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "Support/JsonDecoding.h"

namespace tavlon {

// Captions a caller may give a comparison: one per side and a title. They travel next to the
// request and are not part of it, so the same files opened with other captions are the same request.
struct ComparisonLabels {
    std::optional<QString> left;
    std::optional<QString> right;
    std::optional<QString> title;

    // Trims each text of white space and line breaks at both ends; a text left empty becomes absent.
    static ComparisonLabels make(const std::optional<QString>& left = std::nullopt,
        const std::optional<QString>& right = std::nullopt, const std::optional<QString>& title = std::nullopt);

    bool isEmpty() const { return !left && !right && !title; }
    // "left .. right", or the one side that is present.
    std::optional<QString> sideSummary() const;
    // "title  side summary", or whichever of the two is present.
    std::optional<QString> summary() const;
    // Left and right exchanged, made again through make().
    ComparisonLabels swapped() const;

    // Present captions only; nothing set gives {}.
    QJsonObject toJson() const;
    // Takes texts as stored (not trimmed): {"left":""} keeps an empty left caption.
    static JsonDecoded<ComparisonLabels> fromJson(const QJsonObject& object);

    // Texts compare under canonical equivalence.
    bool operator==(const ComparisonLabels& other) const;
};

size_t qHash(const ComparisonLabels& labels, size_t hashSeed = 0);

} // namespace tavlon
