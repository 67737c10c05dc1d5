/*
 * Shows the base text of the model's current decision in a popup beside a button. Opening forces a
 * refresh, which loads the text and sizes the view, and the popup is then placed and shown. While
 * it is visible, model changes refresh it again, but only a different decision or generation
 * reloads the text. Hiding it emits closed.
 */
#include "Merge/MergeBasePeek.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Syntax/DiffPalette.h"
#include "Support/TextStyles.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

// These bounds apply to the text view including its frame and scroll bar; the popup itself is
// larger by its margins and title.
constexpr int minimumTextWidth = 320;
constexpr int maximumTextWidth = 520;
constexpr int minimumTextHeight = 60;
constexpr int maximumTextHeight = 320;
constexpr double textSize = 13;

} // namespace

MergeBasePeek::MergeBasePeek(MergeViewModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , model_(model)
{
    setObjectName(QStringLiteral("tavlon.merge.basePeekPopover"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto* title = new QLabel(tr("Base (common ancestor)"), this);
    title->setFont(textFont(TextStyle::headline, QFont::DemiBold));
    layout->addWidget(title);
    textView_ = new DiffTextView(this);
    textView_->setObjectName(QStringLiteral("tavlon.merge.basePeekText"));
    const QFont font = editorFont(std::nullopt, textSize);
    // Font and line height are set before the first refresh, which reads both back to compute the
    // size.
    textView_->setEditorFont(font);
    textView_->setLineHeight(DiffPaneView::lineHeight(font, textSize));
    // The bar is always shown so its width can be added to the text width in refresh without first
    // knowing whether the lines overflow.
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(textView_);
    connect(&model_, &MergeViewModel::changed, this, [this] {
        if (isVisible())
            refresh();
    });
}

QString MergeBasePeek::text(const MergeViewModel& model)
{
    // Translated once, on the first call, and reused afterwards. It stands in for a missing
    // controller, decision, segment or text as well as for an empty base range.
    static const QString none = tr("(no base lines \u2014 added here)");
    const MergeResultController* controller = model.controller();
    if (!controller || !model.currentDecisionID())
        return none;
    const std::optional<std::size_t> index = controller->segmentIndex(*model.currentDecisionID());
    if (!index || controller->segments()[*index].baseRange.isEmpty())
        return none;
    return controller->baseText(*model.currentDecisionID()).value_or(none);
}

void MergeBasePeek::open(QWidget* anchor)
{
    anchor_ = anchor;
    shownDecision_.reset();
    // Clearing the decision is not enough: with no current decision the two empty values would
    // match. The generation of -1 is there to make the comparison in refresh fail too.
    shownGeneration_ = -1;
    refresh();
    // Called here because refresh skips it while the popup is hidden, and the placement below
    // depends on the final width and height.
    adjustSize();
    // Under the button, lined up with it, kept inside the screen it is on.
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the popup is wider than the screen. With an area from 0 to 1919 and a
        // width of 560, a button at 1700 puts the popup at 1359.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // If it would run past the bottom, the popup goes above the button instead, but not higher
        // than the top of the area.
        if (at.y() + height() > area.bottom())
            at.setY(std::max(area.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - height()));
    }
    move(at);
    show();
    textView_->setFocus(Qt::PopupFocusReason);
}

void MergeBasePeek::refresh()
{
    const std::optional<std::int64_t> decision = model_.currentDecisionID();
    if (decision == shownDecision_ && model_.modelGeneration() == shownGeneration_)
        return;
    shownDecision_ = decision;
    shownGeneration_ = model_.modelGeneration();
    const PaneDocument document = mergeResultDocument(text(model_));
    textView_->setDocument(document);
    // As wide as the longest line and as tall as the lines, within the popover's bounds.
    const QFontMetricsF metrics(textView_->editorFont());
    const int frame = 2 * textView_->frameWidth() + textView_->verticalScrollBar()->sizeHint().width();
    // Two extra digit widths leave room after the longest line. At 8 per digit, 30 columns need
    // 256 plus the frame, which the minimum may still raise to 320.
    const int width = int(std::ceil(metrics.horizontalAdvance(QLatin1Char('0')) * double(document.maxLineLength + 2)));
    const int height = int(std::ceil(textView_->lineHeight() * double(std::max<std::int64_t>(1, document.rowCount()))));
    textView_->setFixedSize(std::clamp(width + frame, minimumTextWidth, maximumTextWidth),
        std::clamp(height + 2 * textView_->frameWidth() + 8, minimumTextHeight, maximumTextHeight));
    // An open popup is resized in place; its position is not worked out again.
    if (isVisible())
        adjustSize();
}

void MergeBasePeek::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void MergeBasePeek::mousePressEvent(QMouseEvent* event)
{
    // A press on the button that opened the popover only closes it: the press is not replayed
    // to the button, which would open it again.
    if (anchor_ && !rect().contains(event->position().toPoint())) {
        const QRect button(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        // Set on each press outside the popup, to false as well as true, so an earlier press on
        // the button does not suppress later replays. It has to precede the base handler, which
        // closes a popup on an outside press.
        setAttribute(Qt::WA_NoMouseReplay, button.contains(event->globalPosition().toPoint()));
    }
    QFrame::mousePressEvent(event);
}

void MergeBasePeek::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Emitted on hiding rather than from the key or mouse handlers, so Escape and a press outside
    // both report it.
    Q_EMIT closed();
}

} // namespace tavlon
