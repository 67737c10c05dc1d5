/*
 * Builds the Find menu's record from a search: two flags copied at the call, and actions that
 * reach back to the search through one shared guard each time they run.
 */
#include "Search/FindCommands.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace tavlon {

std::optional<FindActions> findCommands(FindCommandSource* search, std::function<QString()> selectedText)
{
    if (!search)
        return std::nullopt;
    // A search that is an object is called only while it lives; the record may outlive it.
    const bool isObject = dynamic_cast<QObject*>(search) != nullptr;
    // Goes null when the object is destroyed; `isObject` is kept beside it because a search that
    // is no QObject gives null here too, yet must still be called.
    const QPointer<QObject> object = dynamic_cast<QObject*>(search);
    const auto with = [search, isObject, object](auto action) {
        return [search, isObject, object, action] {
            if (!isObject || object)
                action(*search);
        };
    };
    FindActions record;
    record.isPresented = search->isPresented();
    record.hasMatches = search->hasMatches();
    record.find = with([](FindCommandSource& s) { s.show(); });
    record.findNext = with([](FindCommandSource& s) { s.step(+1); });
    record.findPrevious = with([](FindCommandSource& s) { s.step(-1); });
    // The selection is read when the action runs, not when the record is built.
    record.useSelection = with([selectedText = std::move(selectedText)](FindCommandSource& s) {
        const QString text = selectedText ? selectedText() : QString();
        if (text.isEmpty())
            s.show();
        else
            s.useSelection(text);
    });
    record.hide = with([](FindCommandSource& s) { s.hide(); });
    return record;
}

} // namespace tavlon
