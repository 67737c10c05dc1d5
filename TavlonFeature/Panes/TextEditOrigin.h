#pragma once

namespace tavlon {

// Where a change of a row text view's text comes from; its edit guard and listeners see it.
enum class TextEditOrigin { typing, deletion, paste, cut, drop, inputMethod, programmatic, undoRedo };

} // namespace tavlon
