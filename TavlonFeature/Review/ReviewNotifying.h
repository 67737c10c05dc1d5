#pragma once

#include "Git/RepositoryChange.h"

namespace tavlon {

// The notifier of a live git review: it turns the repository changes it is given into system
// notifications. The notification work provides it (GitReviewViewModel::notifierFactory).
class ReviewNotifying {
public:
    virtual ~ReviewNotifying() = default;
    virtual void record(const RepositoryChange& change) = 0;
    // Drops a pending notification and its scheduled post; the mute flag stays.
    virtual void reset() = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
};

} // namespace tavlon
