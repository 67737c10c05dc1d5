#pragma once

// The result's controller made from a merge load, as the window makes it, with the whole base or
// with what the load kept of it.

#include "Merge/MergeLoad.h"
#include "Merge/MergeResultController.h"

namespace tavlon::testing {

// The controller's inputs from `payload`, with `base` as its base text.
inline MergeResultController::Inputs controllerInputs(const MergePayload& payload, TextFile base)
{
    MergeResultController::Inputs inputs;
    inputs.segments = payload.segments;
    inputs.encoding = payload.local.encoding;
    inputs.hadBOM = payload.local.hadBOM;
    inputs.base = std::move(base);
    inputs.local = payload.local;
    inputs.remote = payload.remote;
    inputs.defaultEnding = payload.defaultEnding;
    return inputs;
}

// The same reading the base as the window does: through what the load kept of it (or the base
// the load kept whole), the result as the load rendered it.
inline MergeResultController::Inputs keptBaseInputs(const MergePayload& payload)
{
    MergeResultController::Inputs inputs = controllerInputs(payload, payload.base);
    inputs.baseExcerpt = payload.baseExcerpt;
    inputs.rendered = payload.rendered;
    return inputs;
}

} // namespace tavlon::testing
