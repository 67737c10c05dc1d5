/*
 * Keeps a list of recent openings in memory and mirrors it in the settings as JSON. The recording
 * and removing methods edit a copy of the list, pass it to setItems, which swaps it in and
 * notifies, and then save, so directly connected listeners run before the settings are written.
 * Entries are matched by request alone, so a repeated opening replaces the earlier date, labels
 * and flag. The constructor loads the stored list without a signal.
 */
#include "Sessions/RecentComparisons.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>

#include "Support/ReferenceDate.h"

namespace tavlon {

RecentComparison RecentComparison::make(const ComparisonRequest& request, const QDateTime& date,
    const std::optional<ComparisonLabels>& labels, bool isSnapshot)
{
    // Empty labels and no labels would otherwise make unequal entries and different JSON for the
    // same opening.
    std::optional<ComparisonLabels> kept = labels;
    if (kept && kept->isEmpty())
        kept.reset();
    return { request, date, kept, isSnapshot };
}

QJsonObject RecentComparison::toJson() const
{
    QJsonObject object {
        { QStringLiteral("request"), request.toJson() },
        { QStringLiteral("date"), secondsSinceReferenceDate(date) },
        { QStringLiteral("isSnapshot"), isSnapshot },
    };
    if (labels)
        object.insert(QStringLiteral("labels"), labels->toJson());
    return object;
}

JsonDecoded<RecentComparison> RecentComparison::fromJson(const QJsonObject& object)
{
    const QJsonValue requestValue = object.value(QStringLiteral("request"));
    if (requestValue.isUndefined() || requestValue.isNull())
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::keyNotFound, QStringLiteral("request") });
    auto requestObject = json::object(requestValue, QStringLiteral("request"));
    if (!requestObject)
        return std::unexpected(requestObject.error());
    auto request = ComparisonRequest::fromJson(*requestObject);
    if (!request)
        return std::unexpected(request.error());
    auto seconds = json::requiredDouble(object, QStringLiteral("date"));
    if (!seconds)
        return std::unexpected(seconds.error());
    auto isSnapshot = json::requiredBool(object, QStringLiteral("isSnapshot"));
    if (!isSnapshot)
        return std::unexpected(isSnapshot.error());
    std::optional<ComparisonLabels> labels;
    const QJsonValue labelsValue = object.value(QStringLiteral("labels"));
    // Absent or null labels are fine, but labels that are present and malformed fail the whole
    // entry.
    if (!labelsValue.isUndefined() && !labelsValue.isNull()) {
        auto labelsObject = json::object(labelsValue, QStringLiteral("labels"));
        if (!labelsObject)
            return std::unexpected(labelsObject.error());
        auto decoded = ComparisonLabels::fromJson(*labelsObject);
        if (!decoded)
            return std::unexpected(decoded.error());
        labels = *decoded;
    }
    return RecentComparison { *request, fromSecondsSinceReferenceDate(*seconds), labels, *isSnapshot };
}

size_t qHash(const RecentComparison& recent, size_t hashSeed)
{
    // Every field that equality compares takes part; set labels add their own hash on top of the
    // flag.
    hashSeed = qHashMulti(hashSeed, recent.request, recent.date, recent.isSnapshot, recent.labels.has_value());
    return recent.labels ? qHash(*recent.labels, hashSeed) : hashSeed;
}

RecentComparisons::RecentComparisons(QSettings& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , items_(load(defaults))
{
}

// Changes memory only; a caller that wants the list kept must call save.
void RecentComparisons::setItems(const QList<RecentComparison>& items)
{
    if (items == items_)
        return;
    items_ = items;
    emit itemsChanged();
}

void RecentComparisons::recordRecent(
    const ComparisonRequest& request, const ComparisonLabels& labels, bool isSnapshot, const QDateTime& now)
{
    // A copy, because setItems compares against items_ and would see no change after an edit in
    // place; it also keeps `request` valid when it refers to an entry of items_.
    QList<RecentComparison> items = items_;
    items.removeIf([&](const RecentComparison& entry) { return entry.request == request; });
    items.prepend(RecentComparison::make(request, now, labels, isSnapshot));
    // A new request on a full list makes eleven entries and drops the last; a repeated one was
    // removed first, so the count stays.
    if (items.size() > capacity)
        items.resize(capacity);
    setItems(items);
    save();
}

void RecentComparisons::recordRecentMadeAt(
    const ComparisonRequest& request, const ComparisonLabels& labels, bool isSnapshot, const QDateTime& date)
{
    QList<RecentComparison> items = items_;
    // Strictly later, so an entry with the same date ends up below the new one; an entry without a
    // valid date does not count as later.
    const auto isLater = [&](const RecentComparison& entry) { return entry.date.isValid() && entry.date > date; };
    if (std::any_of(items.begin(), items.end(),
            [&](const RecentComparison& entry) { return entry.request == request && isLater(entry); }))
        return;
    items.removeIf([&](const RecentComparison& entry) { return entry.request == request; });
    qsizetype at = 0;
    // For 12:02 among 12:05, 12:03 and 12:00 this stops at index 2, between the last two.
    while (at < items.size() && isLater(items[at]))
        ++at;
    // Ten later entries fill the list; returning here discards only the local copy, so nothing is
    // changed or saved.
    if (at >= capacity)
        return;
    items.insert(at, RecentComparison::make(request, date, labels, isSnapshot));
    if (items.size() > capacity)
        items.resize(capacity);
    setItems(items);
    save();
}

void RecentComparisons::remove(const ComparisonRequest& request)
{
    QList<RecentComparison> items = items_;
    if (items.removeIf([&](const RecentComparison& entry) { return entry.request == request; }) == 0)
        return;
    setItems(items);
    save();
}

void RecentComparisons::clear()
{
    // Raised before the signal, and even for an empty list, so that a caller who noted the count
    // at an opening can tell; recordRecentMadeAt does not compare it itself.
    ++clearCount_;
    setItems({});
    save();
}

void RecentComparisons::save()
{
    // Stored as bytes, since load accepts no other type.
    defaults_.setValue(key, encode(items_));
}

QByteArray RecentComparisons::encode(const QList<RecentComparison>& items)
{
    QJsonArray array;
    for (const RecentComparison& entry : items)
        array.append(entry.toJson());
    // A "/" can only stand inside a JSON string, so escaping every one keeps the text valid.
    return QJsonDocument(array).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

QList<RecentComparison> RecentComparisons::load(QSettings& defaults)
{
    const QVariant stored = defaults.value(key);
    // A missing key gives an invalid variant, which ends here too.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    if (!document.isArray())
        return {};
    QList<RecentComparison> items;
    for (const QJsonValue& value : document.array()) {
        // One unreadable entry costs only itself, not the whole list.
        if (!value.isObject())
            continue;
        if (auto entry = RecentComparison::fromJson(value.toObject()))
            items.append(*entry);
    }
    return items;
}

} // namespace tavlon
