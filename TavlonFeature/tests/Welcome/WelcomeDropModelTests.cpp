/*
 * Tests the rules that decide what a hand-over of files and folders leads to: nothing, a staged
 * item, a comparison or a refusal. The model keeps one pending item between hand-overs, and
 * receive() returns the outcome while updating that item. A table covers single steps from a given
 * state, and a second test runs several steps on one model.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Welcome/WelcomeDropModel.h"

using namespace tavlon;

namespace {

// The second value says whether the item is a folder. The paths need not exist, because the test
// states the kind itself.
DropItem file(const char* path)
{
    return { QString::fromLatin1(path), false };
}
DropItem folder(const char* path)
{
    return { QString::fromLatin1(path), true };
}

TEST(WelcomeDropModel, EveryHandOverAsTheRuleTableSaysAndPendingAfterIt)
{
    // Written out here and compared with the model's constants at the end, so a changed wording
    // shows up.
    const QString mix = QStringLiteral("Compare two files or two folders, not a mix of both.");
    const QString count = QStringLiteral("Drop just one or two items to compare.");
    const DropItem a = file("/w/a.txt");
    const DropItem b = file("/w/b.txt");
    const DropItem c = file("/w/c.txt");
    const DropItem p = file("/w/p.txt");
    const DropItem dirA = folder("/w/A");
    const DropItem dirB = folder("/w/B");
    const DropItem dirP = folder("/w/P");
    struct Case {
        const char* name;
        std::optional<DropItem> before;
        QList<DropItem> items;
        DropOutcome outcome;
        std::optional<DropItem> after;
    };
    // Items are counted together with the staged one: p staged plus a and b makes three, hence the
    // count message. A refusal leaves the pending item as it was, while a comparison uses it up.
    const Case cases[] = {
        { "nothing, nothing", {}, {}, DropOutcome::ignored(), {} },
        { "nothing, one item", {}, { a }, DropOutcome::staged(a), a },
        // The path decides sameness, not whether the caller saw a folder.
        { "nothing, the same path twice", {}, { a, folder("/w/a.txt") }, DropOutcome::staged(a), a },
        { "nothing, two folders", {}, { dirA, dirB }, DropOutcome::compareFolders(dirA, dirB), {} },
        { "nothing, two files", {}, { a, b }, DropOutcome::compareFiles(a, b), {} },
        { "nothing, a file and a folder", {}, { a, dirB }, DropOutcome::rejected(mix), {} },
        { "nothing, three items", {}, { a, b, c }, DropOutcome::rejected(count), {} },
        { "staged, nothing", p, {}, DropOutcome::staged(p), p },
        { "staged, the staged path again", p, { file("/w/p.txt") }, DropOutcome::staged(p), p },
        { "staged folder, another folder", dirP, { dirB }, DropOutcome::compareFolders(dirP, dirB), {} },
        { "staged file, another file", p, { b }, DropOutcome::compareFiles(p, b), {} },
        { "staged file, a folder", p, { dirB }, DropOutcome::rejected(mix), p },
        { "staged file, two more files", p, { a, b }, DropOutcome::rejected(count), p },
    };
    for (const Case& c : cases) {
        // A fresh model for each row, seeded with the pending item, keeps the rows independent of
        // their order.
        WelcomeDropModel model { c.before };
        EXPECT_EQ(model.receive(c.items), c.outcome) << c.name;
        EXPECT_EQ(model.pending, c.after) << c.name;
    }
    EXPECT_EQ(WelcomeDropModel::mixMessage, mix);
    EXPECT_EQ(WelcomeDropModel::countMessage, count);
}

TEST(WelcomeDropModel, ARefusalKeepsTheStagedItemForTheNextHandOver)
{
    WelcomeDropModel model;
    const DropItem left = file("/w/left.txt");
    model.receive({ left });
    // The two refusals come in a row on purpose: the first for the mix, the second for three items
    // in total. Neither may drop the staged file.
    EXPECT_EQ(model.receive({ folder("/w/dir") }).kind, DropOutcome::Kind::rejected);
    EXPECT_EQ(model.receive({ file("/w/x"), file("/w/y") }).kind, DropOutcome::Kind::rejected);
    // The staged file becomes the left side because it came first.
    EXPECT_EQ(model.receive({ file("/w/right.txt") }), DropOutcome::compareFiles(left, file("/w/right.txt")));
    EXPECT_FALSE(model.pending);
}

} // namespace
