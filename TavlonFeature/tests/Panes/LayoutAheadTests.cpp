/*
 * Tests laying out a long text in timed slices, using a fake text and a fake clock. Each slice
 * asks the fake to lay out characters; the fake moves its laid-out end and advances the clock, and
 * the time that passed sets the size of the next slice. No test runs an event loop, so the timer
 * is only inspected and the slices are called by hand, which keeps the results independent of the
 * machine's speed.
 */
#include <gtest/gtest.h>

#include "Panes/LayoutAhead.h"

#include <QtCore/QObject>

using namespace tavlon;

namespace {

// A text of fixed rows of 10 characters, each `lineHeight` high, laid out from the top; every
// slice takes `sliceMilliseconds` on the fake clock.
class FakeText : public QObject, public LaysOutAhead {
public:
    explicit FakeText(std::int64_t rows)
        : rows_(rows)
        , ahead_(*this, this, [this] { return now; })
    {
    }

    // In nanoseconds: a slice adds its milliseconds times 1,000,000.
    std::uint64_t now = 1'000'000'000;
    std::uint64_t sliceMilliseconds = 1;
    std::int64_t laidOut = 0; // characters
    QRectF visible { 0, 0, 400, 300 };
    int redraws = 0;
    bool shown = true;

    LayoutAhead& ahead() { return ahead_; }
    LayoutAhead* layoutAhead() const override { return const_cast<LayoutAhead*>(&ahead_); }
    double lineHeight() const override { return 10; }
    std::int64_t textLength() const override { return rows_ * 10; }
    std::int64_t firstUnlaidCharacter() const override { return laidOut; }
    void layOutCharacters(std::int64_t, std::int64_t to) override
    {
        laidOut = to;
        now += sliceMilliseconds * 1'000'000;
    }
    std::optional<double> laidOutBottomOfCharacter(std::int64_t index) const override
    {
        // Whole division finds the row: characters 0 to 9 end at y 10, character 10 at y 20.
        return double(index / 10 + 1) * 10;
    }
    double textInsetHeight() const override { return 0; }
    bool isShownForLayout() const override { return shown; }
    QRectF visibleRect() const override { return visible; }
    void redraw(const QRectF&) override { ++redraws; }

private:
    std::int64_t rows_;
    // Stays the last member: it holds a reference to this object and a clock that reads now, so
    // the other fields must be set before it and outlive it.
    LayoutAhead ahead_;
};

} // namespace

TEST(LayoutAhead, SliceSizeAimsAtFiveMilliseconds)
{
    FakeText text(1'000'000);
    text.sliceMilliseconds = 1;
    // The size starts at 4000. Aiming at 5 ms would allow five times that after a slice of 1 ms,
    // but one step only doubles it.
    text.ahead().layOutNextSlice();
    EXPECT_EQ(text.ahead().charactersPerSlice(), 8000); // 1 ms: doubled
    text.ahead().layOutNextSlice();
    EXPECT_EQ(text.ahead().charactersPerSlice(), 16000);

    text.sliceMilliseconds = 50;
    text.ahead().layOutNextSlice();
    EXPECT_NEAR(double(text.ahead().charactersPerSlice()), 1600, 1); // 50 ms: a tenth, truncated
    text.ahead().layOutNextSlice();
    EXPECT_EQ(text.ahead().charactersPerSlice(), 1000); // never below 1000

    text.sliceMilliseconds = 0;
    // Doubling from 1000 passes the cap on the ninth slice, at 512000, so twelve are enough.
    for (int i = 0; i < 12; ++i)
        text.ahead().layOutNextSlice();
    EXPECT_EQ(text.ahead().charactersPerSlice(), 500000); // capped
}

TEST(LayoutAhead, ShortTextIsDoneAfterOneSlice)
{
    FakeText text(100);
    text.ahead().schedule();
    EXPECT_TRUE(text.ahead().isTimerArmed());
    EXPECT_EQ(text.ahead().timerInterval(), 0);
    text.ahead().layOutNextSlice();
    // A first slice could take 4000 characters, so it is cut at the end of the text. With nothing
    // left to lay out, there is no bottom to report.
    EXPECT_EQ(text.laidOut, 1000);
    EXPECT_FALSE(text.ahead().isTimerArmed());
    EXPECT_EQ(text.ahead().laidOutBottom(), std::nullopt);
}

TEST(LayoutAhead, FarRegionsAreHeldBackAndRedrawnOnceLaidOut)
{
    FakeText text(1'000'000);
    text.laidOut = 10; // one row: laid-out bottom at y 10
    // True means the region is held back. One starting 990 pixels below the laid-out end may go
    // ahead; one 59990 pixels below has to wait for slices.
    EXPECT_FALSE(text.ahead().ensureLayout(QRectF(0, 1000, 400, 10))); // 100 rows below
    EXPECT_FALSE(text.ahead().isTimerArmed());
    EXPECT_TRUE(text.ahead().ensureLayout(QRectF(0, 60000, 400, 10))); // 6000 rows below
    EXPECT_TRUE(text.ahead().isTimerArmed());
    EXPECT_FALSE(text.ahead().isHoldingText()); // not in view

    text.visible = QRectF(0, 60000, 400, 300);
    EXPECT_TRUE(text.ahead().ensureLayout(text.visible));
    EXPECT_TRUE(text.ahead().isHoldingText());
    text.sliceMilliseconds = 0;
    int slices = 0;
    // The view ends at row 6030, so 60300 characters are needed. That takes several slices but
    // must cause one redraw; the limit of 100 ends the loop if the text is never released.
    while (text.ahead().isHoldingText() && slices < 100) {
        text.ahead().layOutNextSlice();
        ++slices;
    }
    EXPECT_FALSE(text.ahead().isHoldingText());
    EXPECT_EQ(text.redraws, 1);
    EXPECT_GE(text.laidOut, 6030 * 10);
}

TEST(LayoutAhead, PartialEditsDelaySlicingAndWholeReplacementsDoNot)
{
    FakeText text(100000);
    text.ahead().textDidChange(0, 1'000'000, 1'000'000);
    EXPECT_TRUE(text.ahead().isTimerArmed());
    EXPECT_EQ(text.ahead().timerInterval(), 0);

    FakeText edited(100000);
    edited.ahead().textDidChange(50, 60, 1'000'000);
    EXPECT_EQ(edited.ahead().timerInterval(), 300);
    edited.now += 100'000'000;
    // Of the 300 ms wait after an edit 100 have passed, so the timer is armed for the remaining
    // 200.
    edited.ahead().layOutNextSlice(); // too soon after the edit: re-armed, nothing laid out
    EXPECT_EQ(edited.laidOut, 0);
    EXPECT_EQ(edited.ahead().timerInterval(), 200);
}

TEST(LayoutAhead, HiddenViewStopsSlicing)
{
    FakeText text(100000);
    text.shown = false;
    text.ahead().layOutNextSlice();
    EXPECT_EQ(text.laidOut, 0);
    EXPECT_FALSE(text.ahead().isTimerArmed());
    text.shown = true;
    // The flag announces no change, so slicing starts again only through this call.
    text.ahead().schedule();
    EXPECT_TRUE(text.ahead().isTimerArmed());
}
