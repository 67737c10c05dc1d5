#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

#include "Chrome/MenuActionRecords.h"

namespace tavlon {

// What the find commands need of a comparison's search: its presentation and hits, and the steps
// the Find menu runs. SearchController is the one implementation.
class FindCommandSource {
public:
    virtual ~FindCommandSource() = default;
    virtual bool isPresented() const = 0;
    // There are hits, or the bar is hidden and a query exists so that a step can run.
    virtual bool hasMatches() const = 0;
    virtual void show() = 0;
    virtual void step(int direction) = 0;
    virtual void useSelection(const QString& text) = 0;
    virtual void hide() = 0;
};

// The Find menu's record of a search, for any searchable comparison's view to publish; none without
// a search. "Use Selection for Find" searches for `selectedText()` (the selection of the window's
// focused text, see FindBar::keyWindowSelection), or acts as "Find…" when that is empty. An action
// whose search (a QObject) is gone does nothing.
std::optional<FindActions> findCommands(FindCommandSource* search, std::function<QString()> selectedText = {});

} // namespace tavlon
