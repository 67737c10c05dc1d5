#pragma once

#include <functional>

namespace tavlon {

// Every action of the comparison chrome runs a closure its owner gave: the chrome holds no
// comparison state.
using ChromeAction = std::function<void()>;

} // namespace tavlon
