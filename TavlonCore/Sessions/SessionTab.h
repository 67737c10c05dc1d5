#pragma once

#include <QtCore/QUuid>

#include <optional>

#include "Sessions/ComparisonSession.h"

namespace tavlon {

// One slot of a window's tab strip. The id stays when the session is replaced and when the
// tab moves to another window; tabs are compared by id only, so there is no equality.
struct SessionTab {
    QUuid id;
    std::optional<ComparisonSession> session; // absent: a blank tab showing the welcome screen

    bool isEmpty() const { return !session.has_value(); }
};

} // namespace tavlon
