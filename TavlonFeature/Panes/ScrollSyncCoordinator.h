#pragma once

#include "Panes/FluidScrollMap.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

namespace tavlon {

class DiffTextView;

// Keeps the two text views of a split comparison scrolled in step: moving one moves the other so
// corresponding text stays side by side. Vertically it puts the same row at the top (both panes
// have the same rows), or with a fluid map centres the other pane on the mapped middle of the source's viewport,
// clamped to its document. Horizontally the first text columns stay aligned: the gutters sit
// beside the scroll areas, so a pane's clip origin x is its scroll value minus its gutter width
// and keeping "clip origin + gutter width" equal means equal scroll values. A mirrored scroll
// fires the target's own change, which the echo guard ignores.
class ScrollSyncCoordinator : public QObject {
    Q_OBJECT
public:
    ScrollSyncCoordinator(DiffTextView* left, DiffTextView* right, QObject* parent = nullptr);

    std::optional<FluidScrollMap> fluidMap;
    // Set when the panes' rows changed height after the fluid map was built; the next mirrored
    // scroll asks `rebuildFluidMap` for a new one first (rows corrected while laid out ahead come
    // in slices: one map per scroll rather than one per slice).
    bool fluidMapIsStale = false;
    std::function<void()> rebuildFluidMap;
    // Called after every mirrored scroll.
    std::function<void()> onScroll;
    // The width of each pane's gutter while it shows (0 when hidden); none counts 0.
    std::function<double()> leftGutterWidth;
    std::function<double()> rightGutterWidth;

    // Aligns the target to the source once.
    void sync(bool sourceIsRight);
    // Aligns the pane that followed last to the one scrolled last, again: a change of the panes'
    // sizes scrolls neither, yet in the fluid layout it moves the middles the alignment joins.
    void resync();
    bool isSyncing() const { return syncing_; }

    // The target's clip origin x for a source clip origin x, keeping origin + gutter width equal.
    static double alignedOriginX(double sourceX, double sourceGutter, double targetGutter)
    {
        return sourceX + sourceGutter - targetGutter;
    }
    // The target's vertical offset in fluid mode: the viewport centred on the mapped centre of the
    // source viewport, clamped to [0, D − h].
    static double fluidTargetY(const FluidScrollMap& map, bool sourceIsRight, double sourceY, double sourceHeight,
        double targetHeight, double targetDocumentHeight);

    // The target's vertical offset in the blocks layout, whose panes hold the same rows: the
    // source's top row at the target's top, as far into it as the source is into its own. Each
    // pane lays its rows out ahead on its own, and until both are levelled again one pane's rows can
    // be taller than the other's; equal offsets would then show different rows. Panes of different
    // row counts keep equal offsets.
    static double alignedTargetY(const DiffTextView& source, const DiffTextView& target);
    // Scrolls a text view to a vertical offset, trying again (three times in all) while the view
    // ends up 0.5 or more away from it.
    static void setVerticalOrigin(DiffTextView& view, double y);
    // Lays out the text around y (through the view's layout ahead, else directly), then scrolls there.
    static void layOutAndScroll(DiffTextView& view, double y);
    // The view's document height: its scroll range plus the visible height.
    static double documentHeight(const DiffTextView& view);

private:
    void sourceScrolled(bool sourceIsRight);

    QPointer<DiffTextView> left_;
    QPointer<DiffTextView> right_;
    bool syncing_ = false;
    bool lastSourceIsRight_ = false;
};

} // namespace tavlon
