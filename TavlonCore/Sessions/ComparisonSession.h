#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Sessions/SideOrigin.h"
#include "Sessions/TabAccent.h"

namespace tavlon {

// What one tab shows: a request and how it is presented. Only the session store makes and
// changes sessions; a new opening or a replacement always gets a new id, so two sessions of
// equal requests are still different sessions. Never written to disk.
struct ComparisonSession {
    QUuid id;
    ComparisonRequest request;
    ComparisonLabels labels;
    // Live updating starts on; set only by a job ticket that asks for watching.
    bool startsWatching = false;
    SideOrigins origins;
    std::optional<QString> customName; // the name the user gave the tab
    std::optional<TabAccent> accent;

    // The custom name when present and not empty, else defaultTitle().
    QString title() const;
    // The labels' title when present and the request prefers label titles, else the request's title.
    QString defaultTitle() const;
    // No custom name, a label title and a request that prefers it.
    bool titleComesFromLabels() const;
    bool isFolderComparison() const { return request.isFolderDiff(); }

    bool operator==(const ComparisonSession&) const = default;
};

size_t qHash(const ComparisonSession& session, size_t hashSeed = 0);

} // namespace tavlon
