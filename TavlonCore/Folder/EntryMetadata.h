#pragma once

#include <QtCore/QDateTime>

#include <optional>

namespace tavlon {

// What is known of one side of a folder-comparison entry.
struct EntryMetadata {
    qint64 size = 0;
    std::optional<QDateTime> modificationDate; // absent when unknown

    bool operator==(const EntryMetadata&) const = default;
};

} // namespace tavlon
