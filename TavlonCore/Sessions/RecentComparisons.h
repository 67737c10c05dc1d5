#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSettings>

#include <optional>

#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Support/JsonDecoding.h"

namespace tavlon {

// One remembered opening.
struct RecentComparison {
    ComparisonRequest request;
    QDateTime date;
    std::optional<ComparisonLabels> labels;
    // The request names copies the history store made, not the inputs first opened.
    bool isSnapshot = false;

    // Labels with nothing set are kept as no labels.
    static RecentComparison make(const ComparisonRequest& request, const QDateTime& date,
        const std::optional<ComparisonLabels>& labels, bool isSnapshot);

    // {"request", "date" (seconds since 2001-01-01 00:00:00 UTC), "labels" (only when set), "isSnapshot"}.
    QJsonObject toJson() const;
    static JsonDecoded<RecentComparison> fromJson(const QJsonObject& object);

    bool operator==(const RecentComparison&) const = default;
};

size_t qHash(const RecentComparison& recent, size_t hashSeed = 0);

// The ten comparisons recorded most recently, newest first, kept in the user's settings under
// "dev.hollowmere.tavlon.recentComparisons" as compact JSON bytes. One object serves the whole
// application; main thread only.
class RecentComparisons : public QObject {
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("dev.hollowmere.tavlon.recentComparisons");
    static constexpr qsizetype capacity = 10;

    // Reads the stored list; the settings object must outlive this one.
    explicit RecentComparisons(QSettings& defaults, QObject* parent = nullptr);

    const QList<RecentComparison>& items() const { return items_; }
    // Notifies only when the list differs from the current one.
    void setItems(const QList<RecentComparison>& items);

    // Moves the request to the front with the given date, labels and flag, keeps the 10 newest
    // and saves.
    void recordRecent(const ComparisonRequest& request, const ComparisonLabels& labels, bool isSnapshot,
        const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Records an opening made at `date` whose entry comes late (its copy was made off the main
    // thread): it goes below every entry dated later, where it would have stood had it been
    // recorded at once, and falls off a full list of later ones. An equal request dated later
    // stays as it is.
    void recordRecentMadeAt(const ComparisonRequest& request, const ComparisonLabels& labels, bool isSnapshot,
        const QDateTime& date);
    // How many times the list was cleared: an entry that comes late for an opening made before a
    // clear is not recorded.
    quint64 clearCount() const { return clearCount_; }
    // Removes every entry of an equal request; saves only when something was removed.
    void remove(const ComparisonRequest& request);
    // Empties the list and saves "[]".
    void clear();
    void save();

    // The stored list, taken as stored (neither trimmed nor cleaned of duplicates). A value that
    // is missing, not bytes, or not a JSON array gives an empty list; an entry that cannot be
    // read is left out and the others stay.
    static QList<RecentComparison> load(QSettings& defaults);

    // The compact JSON of a list, every "/" written as "\/".
    static QByteArray encode(const QList<RecentComparison>& items);

signals:
    void itemsChanged();

private:
    QSettings& defaults_;
    QList<RecentComparison> items_;
    quint64 clearCount_ = 0;
};

} // namespace tavlon
