#pragma once

#include <QtCore/QList>
#include <QtWidgets/QToolButton>

#include "Reveal/RevealTarget.h"

class QMenu;

namespace tavlon {

class DiffSettings;
class Workspace;

// A pull-down button with every reveal and open action for all items of a comparison, in four
// sections: "Show in File Manager", "Open in Editor", "Open With" (one submenu of applications per
// file) and "Open in <terminal>". The content is built anew each time the menu opens, from the
// file system at that moment; entries of items that no longer exist are disabled, not removed.
// Disabled while there are no targets. Main thread.
class RevealMenu : public QToolButton {
    Q_OBJECT

public:
    RevealMenu(QList<RevealTarget> targets, DiffSettings& settings, Workspace& workspace, QWidget* parent = nullptr);

    const QList<RevealTarget>& targets() const { return targets_; }
    void setTargets(QList<RevealTarget> targets);

    // Builds the menu's content again (done before every opening).
    void rebuild();
    QMenu* revealMenu() const { return menu_; }

private:
    void addHeader(const QString& title);

    QList<RevealTarget> targets_;
    DiffSettings& settings_;
    Workspace& workspace_;
    QMenu* menu_ = nullptr;
};

} // namespace tavlon
