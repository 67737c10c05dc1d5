#pragma once

#include <QtCore/QtGlobal>

#include <optional>

#include "Support/BackgroundTask.h"

namespace tavlon {

// One piece of background work of a review, held in the slot it reports to: its number tells a
// late result of a replaced run from the current one, its flag stops a run that was given up.
struct ReviewTask {
    quint64 id = 0;
    CancelFlag flag;
    bool operator==(const ReviewTask& other) const { return id == other.id; }

    // A new task numbered from `counter`, which moves on.
    static ReviewTask next(quint64& counter) { return { counter++, makeCancelFlag() }; }
    // Whether `id` is the task the slot holds and it was not given up.
    static bool isCurrent(const std::optional<ReviewTask>& slot, quint64 id)
    {
        return slot && slot->id == id && !slot->flag->load();
    }
    // Gives up the slot's task and empties the slot.
    static void cancel(std::optional<ReviewTask>& slot)
    {
        if (slot && slot->flag)
            slot->flag->store(true);
        slot.reset();
    }
};

} // namespace tavlon
