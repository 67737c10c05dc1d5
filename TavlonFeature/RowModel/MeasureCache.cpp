/*
 * Keeps wrapped-row counts in a hash and, beside it, a list of the same keys from least to most
 * recently used. A successful look-up and a store both move their key to the back of the list, and
 * a store that passes the limit drops keys from the front. One mutex guards the hash and the list
 * together, so the two stay in step.
 */
#include "RowModel/MeasureCache.h"

#include <algorithm>
#include <utility>

namespace tavlon {

size_t qHash(const MeasureKey& key, size_t hashSeed) noexcept
{
    return qHashMulti(hashSeed, key.textHash, key.textCount, key.rowCount, key.containerWidth, key.fontSize,
        key.fontFamily.has_value(), key.fontFamily.value_or(QString()), key.lineHeight, key.tabWidth);
}

MeasureCache& MeasureCache::shared()
{
    static MeasureCache cache;
    return cache;
}

std::optional<std::vector<std::int64_t>> MeasureCache::counts(const MeasureKey& key, const QString& text)
{
    const std::lock_guard guard(lock_);
    const auto found = entries_.constFind(key);
    // A text that differs counts as a miss and leaves the key's place in the order as it was.
    if (found == entries_.constEnd() || found->text != text)
        return std::nullopt;
    touch(key);
    return found->counts;
}

void MeasureCache::store(const MeasureKey& key, const QString& text, std::vector<std::int64_t> counts)
{
    const std::lock_guard guard(lock_);
    entries_.insert(key, Entry { text, std::move(counts) });
    // The key goes to the back before the trim below, so the entry just stored is not the one
    // dropped: a thirteenth key pushes out the front one.
    touch(key);
    while (std::int64_t(order_.size()) > limit) {
        entries_.remove(order_.front());
        order_.erase(order_.begin());
    }
}

void MeasureCache::dropUnheldTexts()
{
    const std::lock_guard guard(lock_);
    // The entries of one text (measured at several widths) share its buffer. With every copy in the
    // cache let go but one, that one is alone exactly when no pane holds the text any more.
    QHash<const QChar*, QList<MeasureKey>> keysByText;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        keysByText[it->text.constData()].append(it.key());
    for (const QList<MeasureKey>& keys : std::as_const(keysByText)) {
        QString text = std::exchange(entries_[keys.first()].text, QString());
        for (const MeasureKey& key : keys)
            entries_[key].text = QString();
        // The local `text` is now the cache's sole reference to the buffer, so a buffer still
        // shared is held outside and its entries get it back.
        if (text.isEmpty() || !text.isDetached()) {
            for (const MeasureKey& key : keys)
                entries_[key].text = text;
            continue;
        }
        for (const MeasureKey& key : keys) {
            entries_.remove(key);
            if (const auto used = std::find(order_.begin(), order_.end(), key); used != order_.end())
                order_.erase(used);
        }
    }
}

void MeasureCache::touch(const MeasureKey& key)
{
    const auto found = std::find(order_.begin(), order_.end(), key);
    if (found != order_.end())
        order_.erase(found);
    order_.push_back(key);
}

} // namespace tavlon
