#pragma once

namespace tavlon {

// Installs what a git review of a GitHub pull request has beyond its files: the inline comments
// and the review panel, the conversation (its loading through gh and its page), and the desktop
// notifications of watched reviews.
void installPullRequestReviews();

} // namespace tavlon
