/*
 * Builds, compares and unwraps the states that one line hands to the next. Each factory sets the
 * kind and the fields that kind uses, leaving the others at their defaults; equality looks only at
 * the kind and those fields, and for islands descends into the inner state.
 */
#include "Syntax/LineState.h"

namespace tavlon {

LineState LineState::blockComment(std::int64_t depth)
{
    LineState state;
    state.kind_ = Kind::blockComment;
    state.depth_ = depth;
    return state;
}

LineState LineState::multilineString(QString close)
{
    LineState state;
    state.kind_ = Kind::multilineString;
    state.close_ = std::move(close);
    return state;
}

LineState LineState::templateSpan(QString close)
{
    LineState state;
    state.kind_ = Kind::templateSpan;
    state.close_ = std::move(close);
    return state;
}

LineState LineState::island(IslandKind kind, LineState inner)
{
    LineState state;
    state.kind_ = Kind::island;
    state.islandKind_ = kind;
    state.inner_ = std::make_shared<const LineState>(std::move(inner));
    return state;
}

// States without an inner one share a single static normal state, so the reference is valid for
// every kind.
const LineState& LineState::inner() const
{
    static const LineState none;
    return inner_ ? *inner_ : none;
}

bool operator==(const LineState& a, const LineState& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case LineState::Kind::normal:
        return true;
    case LineState::Kind::blockComment:
        return a.depth_ == b.depth_;
    case LineState::Kind::multilineString:
    case LineState::Kind::templateSpan:
        return a.close_ == b.close_;
    case LineState::Kind::island:
        // The pointer test spares the recursion when copies share one inner state.
        return a.islandKind_ == b.islandKind_ && (a.inner_ == b.inner_ || a.inner() == b.inner());
    }
    return false;
}

} // namespace tavlon
