#pragma once

#include "Panes/RetainedEditorHost.h"

#include <QtCore/QLatin1String>
#include <QtCore/QTimer>

namespace tavlon {

class DiffSettings;

// A retained editor host into which its model's and the settings' values are pushed: changes are
// gathered into one push on the next turn of the event loop (`scheduleUpdate`), `updateNow` pushes
// at once. The settings every split editor follows (font, line numbers, syntax colours, invisible
// characters) schedule a push from here; each editor wires its model and any further settings.
// What an editor keeps with its model, so that it outlives any one host, is a child of the model
// that `findCache` finds again.
class PushedEditorHost : public RetainedEditorHost {
    Q_OBJECT
public:
    // Pushes what changed.
    virtual void updateNow() = 0;
    bool isUpdatePending() const { return updateTimer_.isActive(); }

protected:
    PushedEditorHost(DiffSettings& settings, QWidget* parent);

    void scheduleUpdate() { updateTimer_.start(); }
    // A push now makes the scheduled one needless.
    void cancelScheduledUpdate() { updateTimer_.stop(); }

    // The model has other children (other editors' caches among them): the cache is found by its
    // name and its type.
    template <class Cache> static Cache* findCache(const QObject& model)
    {
        for (QObject* child : model.children())
            if (child->objectName() == QLatin1String(Cache::name))
                if (auto* cache = dynamic_cast<Cache*>(child))
                    return cache;
        return nullptr;
    }

private:
    QTimer updateTimer_;
};

} // namespace tavlon
