#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

#include "Chrome/AlertPresenter.h"

class QWidget;

namespace tavlon {

// The question every window asks before "Reload Files from Disk" drops what the user has not saved
// (edited panes, a merge's decisions): "Reload from disk and discard your edits?", naming what holds
// them, with "Discard and Reload" and "Cancel", which Return and Escape choose. While it is open a
// second reload of the same window asks nothing more. Main thread only.
class ReloadConfirmation {
public:
    static QString title();
    // "x.txt has unsaved changes. …", "x.txt and y.txt have unsaved changes. …".
    static QString message(const QStringList& unsavedNames);
    static Alert alert(const QStringList& unsavedNames);

    // Reloads at once when nothing is unsaved (no names); otherwise asks in `window`, and reloads
    // only on "Discard and Reload".
    void request(AlertPresenter& alerts, QWidget* window, const QStringList& unsavedNames, std::function<void()> reload);
    bool isAsking() const { return *asking_; }

private:
    // Shared with the open question's answer, which may come after its window went.
    std::shared_ptr<bool> asking_ = std::make_shared<bool>(false);
};

} // namespace tavlon
