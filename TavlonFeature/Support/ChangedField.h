#pragma once

#include <utility>

namespace tavlon {

// Stores a new value in an observed field of a model and says whether it differed: the models
// announce a field only when its value really changed, so the views that follow it redraw only
// for new values.
template <class T, class U> bool storeChanged(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace tavlon
