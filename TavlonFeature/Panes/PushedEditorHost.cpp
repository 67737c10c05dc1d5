/*
 * Ties five settings signals to one single-shot timer whose timeout calls updateNow.
 */
#include "Panes/PushedEditorHost.h"

#include "Settings/DiffSettings.h"

namespace tavlon {

PushedEditorHost::PushedEditorHost(DiffSettings& settings, QWidget* parent)
    : RetainedEditorHost(nullptr, parent)
{
    // Starting a running timer restarts it, so several settings that change in one turn of the
    // event loop end in a single updateNow.
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(0);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { updateNow(); });
    const auto schedule = [this] { scheduleUpdate(); };
    connect(&settings, &DiffSettings::fontSizeChanged, this, schedule);
    connect(&settings, &DiffSettings::fontFamilyChanged, this, schedule);
    connect(&settings, &DiffSettings::showLineNumbersChanged, this, schedule);
    connect(&settings, &DiffSettings::syntaxHighlightingChanged, this, schedule);
    connect(&settings, &DiffSettings::invisiblesChanged, this, schedule);
}

} // namespace tavlon
