#pragma once

namespace tavlon {

class UpdaterController;

// Shows what the update feed said: a newer release (with its download page opened in the
// browser on request), nothing newer, or why a check the user asked for failed.
void connectUpdatePrompts(UpdaterController& updater);

} // namespace tavlon
