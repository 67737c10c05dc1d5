/*
 * Keeps a window's current action records together with the object that published them, and emits
 * changed() after both are updated, or cleared when that object withdraws or is destroyed, so
 * listeners read the new state.
 */
#include "Chrome/MenuActionRecords.h"

#include <QtWidgets/QWidget>

namespace tavlon {

FocusedActions::FocusedActions(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("tavlon.focusedActions"));
}

FocusedActions* FocusedActions::find(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QWidget* window = widget->window();
    return window->findChild<FocusedActions*>(QString(), Qt::FindDirectChildrenOnly);
}

FocusedActions& FocusedActions::of(QWidget* widget)
{
    if (FocusedActions* existing = find(widget))
        return *existing;
    // The window becomes the parent and so owns the registry; widget must not be null here.
    return *new FocusedActions(widget->window());
}

void FocusedActions::publish(const QObject* publisher, FocusedActionRecords records)
{
    // Decided before the assignments below overwrite the old publisher and records.
    const bool newPublisher = publisher_.data() != publisher;
    const bool differs = newPublisher || !(records_ == records);
    if (newPublisher) {
        if (publisher_)
            disconnect(publisher_.data(), &QObject::destroyed, this, nullptr);
        // A publisher that goes away takes its records (and the actions that point into it) along.
        connect(publisher, &QObject::destroyed, this, [this] {
            publisher_ = nullptr;
            records_ = {};
            emit changed();
        });
    }
    // Stored even when equal: equality ignores the actions, so fresh closures must still replace
    // the old ones although no signal follows.
    publisher_ = publisher;
    records_ = std::move(records);
    if (differs)
        emit changed();
}

void FocusedActions::withdraw(const QObject* publisher)
{
    if (!publisher_ || publisher_.data() != publisher)
        return;
    disconnect(publisher_.data(), &QObject::destroyed, this, nullptr);
    publisher_ = nullptr;
    records_ = {};
    emit changed();
}

} // namespace tavlon
