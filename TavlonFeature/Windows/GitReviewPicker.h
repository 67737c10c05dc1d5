#pragma once

#include "Chrome/OpenPanels.h"

namespace tavlon {

class SessionStore;

namespace GitReviewPicker {

// Asks for a folder and opens a review of its git working tree through the store. Whether the
// folder is a repository is for the review window to tell.
void pickAndReview(SessionStore& store, PanelRunner& panels = PanelRunner::standard());

} // namespace GitReviewPicker

} // namespace tavlon
