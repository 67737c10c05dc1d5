#pragma once

// File panels without a display: they record every panel and answer with what the test queued.

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <optional>

#include "Chrome/OpenPanels.h"

namespace tavlon::testing {

// Panels answered by the test, in order; a panel without a queued answer is cancelled.
class FakePanels : public PanelRunner {
public:
    QStringList runOpen(const OpenPanel& panel) override
    {
        openPanels.append(panel);
        return openAnswers.isEmpty() ? QStringList {} : openAnswers.takeFirst();
    }
    std::optional<QString> runSave(const SavePanel& panel) override
    {
        savePanels.append(panel);
        return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }

    QList<OpenPanel> openPanels;
    QList<SavePanel> savePanels;
    QList<QStringList> openAnswers;
    QList<std::optional<QString>> saveAnswers;
};

} // namespace tavlon::testing
