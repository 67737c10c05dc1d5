#pragma once

namespace tavlon {

// How a segment of a merge is drawn: lines no side changed, an automatically merged addition or
// change, a conflict still open, or a conflict resolved (by a choice or by hand).
enum class MergeDecisionRole { unchanged, addition, change, conflictUnresolved, conflictResolved };

} // namespace tavlon
