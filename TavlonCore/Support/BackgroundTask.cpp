#include "Support/BackgroundTask.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tavlon {

namespace {

// The flags handed out, held weakly: a task that ended lets its flag go.
struct FlagRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<std::atomic<bool>>> flags;
    std::size_t pruneAt = 64;
    bool cancellingAll = false;
};

FlagRegistry& registry()
{
    // Never destroyed: tasks may still make flags while the process ends.
    static FlagRegistry* const shared = new FlagRegistry;
    return *shared;
}

} // namespace

CancelFlag makeCancelFlag()
{
    FlagRegistry& flags = registry();
    std::lock_guard lock(flags.mutex);
    CancelFlag flag = std::make_shared<std::atomic<bool>>(flags.cancellingAll);
    if (flags.flags.size() >= flags.pruneAt) {
        std::erase_if(flags.flags, [](const std::weak_ptr<std::atomic<bool>>& entry) { return entry.expired(); });
        flags.pruneAt = std::max<std::size_t>(64, flags.flags.size() * 2);
    }
    flags.flags.push_back(flag);
    return flag;
}

void cancelAllBackgroundWork()
{
    FlagRegistry& flags = registry();
    std::lock_guard lock(flags.mutex);
    flags.cancellingAll = true;
    for (const std::weak_ptr<std::atomic<bool>>& entry : flags.flags) {
        if (const CancelFlag flag = entry.lock())
            flag->store(true);
    }
    flags.flags.clear();
}

} // namespace tavlon
