#include <gtest/gtest.h>

#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <random>

#include "TabStripTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

// The strip driven through the window system's own mouse delivery (the pressed widget keeps the
// pointer until it is hidden), against a plain list of what each tab should show.

namespace {

class TabStripSweepTest : public ::testing::Test, protected StripWindowsFixture {
protected:
    TabStripSweepTest()
        : window(openWindow(*registry.workspaces().first(), QPoint(50, 50)))
    {
    }
    SessionStore& store() { return *firstStore; }
    TabStrip& strip() { return *window.strip; }
    QWindow* handle() { return window.windowHandle(); }
    // A point of a tab's cell in window coordinates.
    QPoint onTab(const QUuid& id, int x = 60) { return strip().cell(id)->mapTo(&window, QPoint(x, 15)); }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(handle(), button, {}, at);
        QCoreApplication::sendPostedEvents();
    }
    void moveTo(QPoint at)
    {
        QTest::mouseMove(handle(), at);
        QCoreApplication::sendPostedEvents();
    }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(handle(), button, {}, at);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // No drag is left behind: the strip, the application-wide drag and its preview are idle.
    void expectIdle(const QString& context)
    {
        EXPECT_FALSE(strip().dragging()) << qPrintable(context);
        EXPECT_FALSE(TabDrag::shared().tabID()) << qPrintable(context);
        EXPECT_FALSE(TabDrag::shared().dropTarget()) << qPrintable(context);
        EXPECT_TRUE(!TabDrag::shared().preview() || !TabDrag::shared().preview()->isVisible()) << qPrintable(context);
    }

    StripWindow& window;
};

TEST_F(TabStripSweepTest, ClosingTheDraggedTabEndsTheDrag)
{
    // Inside the strip, torn out of it (preview shown), and torn over another window's strip.
    for (const bool torn : { false, true }) {
        for (int i = 0; i < 3; ++i)
            store().present(files(i));
        const QList<QUuid> before = tabIDs(store());
        const QString context = torn ? QStringLiteral("torn") : QStringLiteral("in the strip");
        const QPoint start = onTab(before[0]);
        press(start);
        moveTo(start + QPoint(10, 0));
        if (torn) {
            moveTo(start + QPoint(10, 80));
            ASSERT_TRUE(TabDrag::shared().isTorn());
            ASSERT_TRUE(TabDrag::shared().preview() && TabDrag::shared().preview()->isVisible());
        }
        ASSERT_EQ(strip().dragging(), before[0]);

        // The tab closes while the button is still down (a key, a menu, another window).
        store().closeTab(before[0]);
        QCoreApplication::sendPostedEvents();
        expectIdle(context);

        // The rest of the gesture reaches whatever lies under the pointer and changes nothing.
        const QList<QUuid> left = tabIDs(store());
        moveTo(start + QPoint(200, 0));
        release(start + QPoint(200, 0));
        expectIdle(context);
        EXPECT_EQ(tabIDs(store()), left) << qPrintable(context);
        EXPECT_EQ(registry.workspaces().size(), 1) << qPrintable(context);

        // A later drag of another tab works as usual.
        const QPoint next = onTab(left[0]);
        press(next);
        moveTo(next + QPoint(10, 0));
        const QPoint over(onTab(left[1]).x(), next.y());
        moveTo(over);
        release(over);
        EXPECT_EQ(tabIDs(store()), (QList<QUuid> { left[1], left[0] })) << qPrintable(context);
        expectIdle(context);
        for (const QUuid& id : tabIDs(store()))
            store().closeTab(id);
    }
}


// One tab of the plain model: what its cell must show.
struct ModelTab {
    QUuid id;
    int file = 0; // the n of files(n) its session compares
    std::optional<QString> customName;
    std::optional<TabAccent> accent;
};

QString automaticTitle(int file)
{
    const ComparisonSession session { QUuid::createUuid(), files(file), {}, false, SideOrigins::userNamed(),
        std::nullopt, std::nullopt };
    return session.title();
}

std::optional<QString> trimmedName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Generated sequences of opens, closes, renames (by the store, by a Save As that gives the tab
// a new session, by double-click and the rename field), accents, moves, pointer drags inside and
// out of the strip and past its ends, drags whose tab closes meanwhile, and middle clicks,
// checked after every step against a plain list of tabs.
TEST_F(TabStripSweepTest, CellsFollowGeneratedTabAndPointerSequences)
{
    // The strip leaves room in its window on both sides, so the pointer goes past its ends.
    strip().setGeometry(40, 0, 720, TabStrip::stripHeight);
    const unsigned start = 20261217;
    std::mt19937 random(start);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };

    QList<ModelTab> model;
    std::optional<QUuid> active;
    int nextFile = 0;
    QStringList trail; // the steps so far, printed on failure

    auto indexIn = [&](const QUuid& id) {
        for (qsizetype i = 0; i < model.size(); ++i) {
            if (model[i].id == id)
                return i;
        }
        return qsizetype(-1);
    };
    auto sessionOf = [&](const QUuid& id) {
        for (const SessionTab& tab : store().tabs()) {
            if (tab.id == id)
                return tab.session->id;
        }
        return QUuid();
    };
    // The store's closing rule: the tab moving into the closed one's place, or the new last one.
    auto removeFromModel = [&](const QUuid& id) {
        const qsizetype index = indexIn(id);
        model.removeAt(index);
        if (active == id)
            active = model.isEmpty() ? std::nullopt : std::optional<QUuid>(model[std::min(index, model.size() - 1)].id);
    };
    // Cell slides after a reorder step jump to their end, as they would 0.18 s later.
    auto settle = [&] {
        for (const QUuid& id : tabIDs(store())) {
            if (TabCell* cell = strip().cell(id)) {
                for (auto* slide : cell->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
                    slide->setCurrentTime(slide->duration());
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Windows opened by a tear-off go out of the way of later drops.
        for (const auto& other : windows) {
            if (other.get() != &window)
                other->hide();
        }
    };
    // A point of a tab's extent, in window coordinates.
    auto stripX = [&](const QUuid& id, double within) {
        for (const TabBounds& bounds : strip().model().tabBounds) {
            if (bounds.id == id)
                return strip().tabRow()->mapTo(&window, QPoint(int(bounds.minX + within * (bounds.maxX - bounds.minX)), 15));
        }
        return QPoint(-1, 15);
    };
    // The tab the reported extents put under x of the row, if any.
    auto tabAt = [&](double x) -> std::optional<QUuid> {
        for (const TabBounds& bounds : strip().model().tabBounds) {
            if (bounds.contains(x))
                return bounds.id;
        }
        return std::nullopt;
    };
    auto check = [&] {
        const QString context = QStringLiteral("generator's start %1, steps: %2").arg(start).arg(trail.join(u"; "));
        QList<QUuid> expectedOrder;
        for (const ModelTab& tab : model)
            expectedOrder.append(tab.id);
        ASSERT_EQ(tabIDs(store()), expectedOrder) << qPrintable(context);
        ASSERT_EQ(store().activeTabID(), active) << qPrintable(context);
        QList<QUuid> drawnOrder;
        for (const TabBounds& bounds : strip().model().tabBounds)
            drawnOrder.append(bounds.id);
        ASSERT_EQ(drawnOrder, expectedOrder) << qPrintable(context);
        int visibleCells = 0;
        for (const TabCell* cell : strip().tabRow()->findChildren<TabCell*>(Qt::FindDirectChildrenOnly))
            visibleCells += cell->isVisible() ? 1 : 0;
        ASSERT_EQ(visibleCells, model.size()) << qPrintable(context);
        for (const ModelTab& tab : model) {
            const TabCell* cell = strip().cell(tab.id);
            ASSERT_TRUE(cell) << qPrintable(context);
            EXPECT_EQ(cell->content().title, tab.customName.value_or(automaticTitle(tab.file))) << qPrintable(context);
            EXPECT_EQ(cell->content().tag, tab.accent) << qPrintable(context);
            EXPECT_EQ(cell->content().isActive, active == tab.id) << qPrintable(context);
            EXPECT_FALSE(cell->content().isRenaming) << qPrintable(context);
        }
        expectIdle(context);
    };

    const QStringList names { QStringLiteral("alpha"), QStringLiteral("  beta \n"), QStringLiteral("   "),
        QStringLiteral("Ünïcode · tab") };
    const int band = TabStrip::stripHeight + int(tearOffBand) - 2; // lowest y still inside the band
    for (int step = 0; step < 400; ++step) {
        // Opens weigh more, so the strip mostly holds several tabs.
        constexpr std::array kinds { 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6, 7, 8, 9, 9 };
        const int kind = model.isEmpty() ? 0 : kinds[pick(int(kinds.size()))];
        const int count = int(model.size());
        if (kind == 0 || (kind == 1 && count < 2)) {
            if (count >= 4) // all tabs in view: the pointer reaches every one
                continue;
            const int file = nextFile++;
            store().present(files(file));
            model.append({ tabIDs(store()).last(), file, std::nullopt, std::nullopt });
            active = model.last().id;
            trail.append(QStringLiteral("open %1").arg(file));
        } else if (kind == 1) {
            const QUuid id = model[pick(count)].id;
            trail.append(QStringLiteral("close %1").arg(indexIn(id)));
            store().closeTab(id);
            removeFromModel(id);
        } else if (kind == 2) {
            const qsizetype index = pick(count);
            const QString name = names[pick(int(names.size()))];
            trail.append(QStringLiteral("rename %1 '%2'").arg(index).arg(name));
            store().renameTab(sessionOf(model[index].id), name);
            model[index].customName = trimmedName(name);
        } else if (kind == 3) {
            const qsizetype index = pick(count);
            const int choice = pick(int(allTabAccents.size()) + 1);
            const std::optional<TabAccent> accent
                = choice == 0 ? std::nullopt : std::optional<TabAccent>(allTabAccents[choice - 1]);
            trail.append(QStringLiteral("accent %1 %2").arg(index).arg(choice));
            store().setAccent(accent, sessionOf(model[index].id));
            model[index].accent = accent;
        } else if (kind == 4) {
            // Saved under another name: the tab shows a new session, keeping its name and accent.
            const qsizetype index = pick(count);
            const int file = nextFile++;
            trail.append(QStringLiteral("save-as %1 -> %2").arg(index).arg(file));
            store().replace(sessionOf(model[index].id), files(file), {}, SideOrigins::userNamed(),
                SessionStore::DroppedEdits::keptElsewhere);
            model[index].file = file;
            active = model[index].id;
        } else if (kind == 5) {
            const int from = pick(count);
            const int to = pick(count + 1);
            trail.append(QStringLiteral("move %1 before %2").arg(from).arg(to));
            store().moveTab(from, to);
            const ModelTab moved = model.takeAt(from);
            model.insert(to > from ? to - 1 : to, moved);
        } else if (kind == 6 || kind == 7) {
            // A pointer drag; out of the band (torn) only when the window has other tabs.
            const qsizetype index = pick(count);
            const QUuid dragged = model[index].id;
            const int points = 1 + pick(4);
            const QPoint startPoint = stripX(dragged, 0.3);
            press(startPoint);
            QPoint last = startPoint + QPoint(pick(2) ? 6 : -6, 0);
            moveTo(last);
            bool torn = false;
            QString path = QStringLiteral("drag %1:").arg(index);
            for (int i = 0; i < points; ++i) {
                const int x = pick(window.width());
                const bool out = count > 1 && pick(4) == 0;
                const int y = out ? band + 10 + pick(40) : pick(band);
                const QPoint at(x, y);
                path += QStringLiteral(" (%1,%2)").arg(x).arg(y);
                // Inside the band a step puts the tab where the tab under the pointer stands.
                const bool inBand = count == 1 || (!out && x >= strip().x() && x < strip().x() + strip().width());
                if (count > 1 && inBand) {
                    const double rowX = strip().tabRow()->mapFrom(&window, at).x();
                    if (const std::optional<QUuid> under = tabAt(rowX); under && *under != dragged) {
                        const qsizetype target = indexIn(*under);
                        model.move(indexIn(dragged), target);
                    }
                }
                torn = count > 1 && !inBand;
                moveTo(at);
                last = at;
            }
            const bool closesMeanwhile = kind == 7;
            if (closesMeanwhile) {
                path += QStringLiteral(" closed");
                store().closeTab(dragged);
                QCoreApplication::sendPostedEvents();
                removeFromModel(dragged);
                last = QPoint(pick(window.width()), 15);
                moveTo(last);
            } else if (torn) {
                // A new window takes the torn tab.
                removeFromModel(dragged);
            }
            trail.append(path);
            release(last);
        } else if (kind == 8) {
            // Middle click: the tab under the pointer reports closing, none in a gap or past the end.
            const int x = pick(window.width());
            const QPoint at(x, 15);
            const bool overRow = strip().tabRow()->geometry().contains(strip().mapFrom(&window, at));
            const std::optional<QUuid> under
                = overRow ? tabAt(strip().tabRow()->mapFrom(&window, at).x()) : std::nullopt;
            window.closed.clear();
            trail.append(QStringLiteral("middle-click %1").arg(x));
            QTest::mouseClick(handle(), Qt::MiddleButton, {}, at);
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(window.closed, under ? QList<QUuid> { *under } : QList<QUuid> {})
                << "generator's start " << start << ", steps: " << qPrintable(trail.join(u"; "));
            if (under) {
                store().closeTab(*under);
                removeFromModel(*under);
            }
        } else {
            // Double click: rename through the field, committed by Return or cancelled by Escape.
            const qsizetype index = pick(count);
            const QUuid id = model[index].id;
            const QString name = names[pick(int(names.size()))];
            const bool commits = pick(2) == 0;
            trail.append(QStringLiteral("double-click %1 '%2' %3").arg(index).arg(name).arg(commits ? "Return" : "Escape"));
            QTest::mouseDClick(handle(), Qt::LeftButton, {}, stripX(id, 0.4));
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(strip().renaming(), id) << qPrintable(trail.join(u"; "));
            active = id;
            QLineEdit* field = strip().cell(id)->nameField();
            field->selectAll();
            for (const QChar c : name) { // typed as the keyboard sends it, text beside the key
                QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &press);
            }
            QTest::keyClick(field, commits ? Qt::Key_Return : Qt::Key_Escape);
            QCoreApplication::sendPostedEvents();
            if (commits) {
                const std::optional<QString> typed = trimmedName(name);
                model[index].customName = typed == automaticTitle(model[index].file) ? std::nullopt : typed;
            }
        }
        settle();
        check();
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            return;
    }
}

} // namespace

TEST_F(TabStripSweepTest, AMiddleReleaseClosesOnlyTheTabThatTookThePress)
{
    for (int i = 0; i < 3; ++i)
        store().present(files(i));
    const QList<QUuid> ids = tabIDs(store());
    // Pressed on the first tab, which closes before the release: the tab that slid under the
    // pointer did not take the press and stays.
    const QPoint at = onTab(ids[0], 100);
    press(at, Qt::MiddleButton);
    store().closeTab(ids[0]);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(strip().cell(ids[1])->geometry().contains(strip().tabRow()->mapFrom(&window, at)), true);
    release(at, Qt::MiddleButton);
    EXPECT_TRUE(window.closed.isEmpty());

    // A press and release on one tab closes it; a press moved off the tab before the release does not.
    QTest::mouseClick(handle(), Qt::MiddleButton, {}, onTab(ids[1], 100));
    EXPECT_EQ(window.closed, (QList<QUuid> { ids[1] }));
    press(onTab(ids[2], 100), Qt::MiddleButton);
    release(onTab(ids[1], 100), Qt::MiddleButton);
    EXPECT_EQ(window.closed, (QList<QUuid> { ids[1] }));
}
