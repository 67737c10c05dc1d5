#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tavlon {

// Everything that changes how a pane's rows wrap; identifies one measurement.
struct MeasureKey {
    std::int64_t textHash = 0;
    std::int64_t textCount = 0; // UTF-16 code units
    std::int64_t rowCount = 0;
    double containerWidth = 0;
    double fontSize = 0;
    std::optional<QString> fontFamily; // none: the system monospaced font
    double lineHeight = 0;
    std::int64_t tabWidth = 0;

    bool operator==(const MeasureKey&) const = default;
};

size_t qHash(const MeasureKey& key, size_t hashSeed = 0) noexcept;

// The most recent wrapped-row measurements (fragment count per row), least recently used
// dropped first. Safe to use from any thread; the lock is never held while measuring.
class MeasureCache {
public:
    static constexpr std::int64_t limit = 12;

    static MeasureCache& shared();

    // The stored counts, when the key is known and was stored for this very text (a guard
    // against two texts with the same hash and length).
    std::optional<std::vector<std::int64_t>> counts(const MeasureKey& key, const QString& text);
    void store(const MeasureKey& key, const QString& text, std::vector<std::int64_t> counts);
    // Drops the measurements of texts that nothing outside the cache holds any more (their panes
    // are gone): each entry keeps its text, so a closed comparison's texts would stay in memory.
    void dropUnheldTexts();

private:
    struct Entry {
        QString text;
        std::vector<std::int64_t> counts;
    };

    void touch(const MeasureKey& key); // with the lock held

    std::mutex lock_;
    QHash<MeasureKey, Entry> entries_;
    std::vector<MeasureKey> order_; // least to most recently used
};

} // namespace tavlon
