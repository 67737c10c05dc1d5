#pragma once

#include <QtWidgets/QDialog>

namespace tavlon {

class UpdaterController;

// A plain "About Tavlon" window (name, version, "Check for Updates…") until the window host's
// own About window takes its place. The button follows the update controller: enabled only while
// a check can start, with a tooltip that says when checks are unavailable.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(UpdaterController& updater, QWidget* parent = nullptr);
};

// Shows what the update feed said: a newer release (with its download page opened in the
// browser on request), nothing newer, or why a check failed.
void connectUpdatePrompts(UpdaterController& updater);

} // namespace tavlon
