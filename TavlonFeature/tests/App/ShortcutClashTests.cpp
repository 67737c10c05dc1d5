// Every key a comparison window answers, listed from everything that binds one (the menu bar's
// titles and items, the window's own shortcuts, the actions and shortcuts of the widgets in it),
// for each kind of comparison in front: no key is bound twice at once (Qt then runs neither), and
// no key uses the Super (Meta) modifier, which the desktop keeps.

#include "AppWindowFixture.h"

#include <QtCore/QProcess>
#include <QtGui/QShortcut>
#include <QtWidgets/QLineEdit>

#include "App/FolderComparisons.h"
#include "App/ImageComparisons.h"
#include "App/MergeComparisons.h"
#include "App/ReviewComparisons.h"
#include "Image/ImageDiffView.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Review/GitReviewViewModel.h"
#include "ReviewWindow/GitReviewView.h"
#include "Search/FindBar.h"

namespace tavlon::testing {
namespace {

struct Binding {
    QString owner;
    QKeySequence key;
};

// Whether a binding of this context, on this widget, answers keys now.
bool answers(Qt::ShortcutContext context, const QWidget* widget, const QWidget* window)
{
    if (!widget || widget->window() != window || !widget->isVisible())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    switch (context) {
    case Qt::WidgetShortcut:
        return focus == widget;
    case Qt::WidgetWithChildrenShortcut:
        return focus && (focus == widget || widget->isAncestorOf(focus));
    case Qt::WindowShortcut:
    case Qt::ApplicationShortcut:
        return true;
    }
    return false;
}

void addMenu(QList<Binding>& bindings, const QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        if (item->menu()) {
            addMenu(bindings, item->menu());
            continue;
        }
        if (!item->isEnabled() || !item->isVisible())
            continue;
        // An item answers through the window's menu bar. One that binds its key only on the bar
        // itself (Close Tab) never meets it: the bar hands that key to the window's own close.
        if (item->shortcutContext() == Qt::WidgetShortcut)
            continue;
        for (const QKeySequence& key : item->shortcuts())
            bindings.append({ item->objectName().isEmpty() ? item->text() : item->objectName(), key });
    }
}

// Everything that answers a key in `window` now.
QList<Binding> liveBindings(QMainWindow* window, const TavlonCommands& commands)
{
    QList<Binding> bindings;
    for (const QMenu* menu : commands.menus())
        addMenu(bindings, menu);
    // Alt and a title's letter opens its menu.
    for (QAction* entry : window->menuBar()->actions()) {
        if (entry->isVisible() && entry->isEnabled() && !QKeySequence::mnemonic(entry->text()).isEmpty())
            bindings.append({ QStringLiteral("the menu ") + entry->text(), QKeySequence::mnemonic(entry->text()) });
    }
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->shortcuts().isEmpty() || !action->isEnabled() || !action->isVisible())
            continue;
        bool live = false;
        for (QObject* object : action->associatedObjects()) {
            const auto* widget = qobject_cast<const QWidget*>(object);
            if (widget && !qobject_cast<const QMenu*>(widget) && answers(action->shortcutContext(), widget, window))
                live = true;
        }
        if (!live)
            continue;
        for (const QKeySequence& key : action->shortcuts())
            bindings.append({ action->objectName().isEmpty() ? action->text() : action->objectName(), key });
    }
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        if (!shortcut->isEnabled() || !answers(shortcut->context(), qobject_cast<QWidget*>(shortcut->parent()), window))
            continue;
        for (const QKeySequence& key : shortcut->keys())
            bindings.append({ shortcut->parent()->objectName() + QStringLiteral(" shortcut"), key });
    }
    return bindings;
}

// "key: owner, owner" for every key bound more than once, and every key with the Super modifier.
QStringList clashes(const QList<Binding>& bindings)
{
    QMap<QString, QStringList> owners;
    QStringList found;
    for (const Binding& binding : bindings) {
        const QString key = binding.key.toString(QKeySequence::PortableText);
        owners[key].append(binding.owner);
        for (int index = 0; index < binding.key.count(); ++index) {
            if (binding.key[index].keyboardModifiers() & Qt::MetaModifier)
                found.append(key + QStringLiteral(" uses Super: ") + binding.owner);
        }
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        if (it->size() > 1)
            found.append(it.key() + QStringLiteral(": ") + it->join(QStringLiteral(", ")));
    }
    return found;
}

class ShortcutClashes : public AppWindowTest {
protected:
    QStringList clashesNow() const { return clashes(liveBindings(window.get(), *commands)); }
    template <class View> View* shownOf() const
    {
        for (View* view : window->findChildren<View*>()) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    }
};

TEST_F(ShortcutClashes, NoKeyIsBoundTwiceWhateverIsInFrontOrFocused)
{
    installMerges(registry.models(), views);
    installFolderComparisons(registry.models(), views);
    installImageComparisons(registry.models(), views);
    installReviewComparisons(registry.models(), views);
    TavlonCommands::Hooks hooks;
    hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
    hooks.welcome = [] {};
    showWindow(std::move(hooks));

    // The welcome screen of a blank tab.
    store->openBlankTab();
    QCoreApplication::processEvents();
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "welcome";

    // A two-file comparison: its panes focused, then its find bar's field.
    FileDiffView* view = open(write(QStringLiteral("a/left.txt"), "one\ntwo\nthree\n"),
        write(QStringLiteral("a/right.txt"), "one\n2\nthree\n"));
    ASSERT_TRUE(view);
    if (DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane")))
        left->setFocus();
    QCoreApplication::processEvents();
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "two files, pane focused";
    choose(MenuCommand::find);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "two files, find field focused";
    // The menu bar holding the keyboard.
    window->menuBar()->setFocus();
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "menu bar focused";

    // A merge.
    store->open(ComparisonRequest::merge(write(QStringLiteral("m/base.txt"), "a\nb\nc\n"),
                    write(QStringLiteral("m/local.txt"), "a\nL\nc\n"), write(QStringLiteral("m/remote.txt"), "a\nR\nc\n"),
                    write(QStringLiteral("m/out.txt"), "a\nb\nc\n"), QUuid()),
        {}, false);
    MergeView* merge = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (merge = shownOf<MergeView>()) && merge->model().isReady(); }, 20000));
    QCoreApplication::processEvents();
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "merge";

    // A folder comparison.
    QDir().mkpath(workspace->filePath(QStringLiteral("f/left")));
    QDir().mkpath(workspace->filePath(QStringLiteral("f/right")));
    write(QStringLiteral("f/left/x.txt"), "x\n");
    write(QStringLiteral("f/right/x.txt"), "y\n");
    store->open(ComparisonRequest::folderDiff(workspace->filePath(QStringLiteral("f/left")),
                    workspace->filePath(QStringLiteral("f/right"))),
        {}, false);
    QTest::qWait(300);
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "folders";

    // Two images.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue = red;
    blue.fill(Qt::blue);
    const QString leftImage = workspace->filePath(QStringLiteral("i/left.png"));
    const QString rightImage = workspace->filePath(QStringLiteral("i/right.png"));
    QDir().mkpath(workspace->filePath(QStringLiteral("i")));
    ASSERT_TRUE(red.save(leftImage) && blue.save(rightImage));
    store->open(ComparisonRequest::fileDiff(leftImage, rightImage), {}, false);
    ASSERT_TRUE(waitUntil([&] { return shownOf<ImageDiffView>() != nullptr; }, 20000));
    QTest::qWait(200);
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "images";

    // A review of a repository's working tree, with a changed file's comparison shown.
    const QString repository = workspace->filePath(QStringLiteral("repo"));
    QDir().mkpath(repository);
    const auto git = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(repository);
        process.start(QStringLiteral("git"), QStringList { "-c", "user.name=T", "-c", "user.email=t@example.com" } + arguments);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    write(QStringLiteral("repo/a.txt"), "a\nb\n");
    ASSERT_TRUE(git({ "init", "-q" }) && git({ "add", "." }) && git({ "commit", "-q", "-m", "first" }));
    write(QStringLiteral("repo/a.txt"), "a\nB\n");
    store->open(ComparisonRequest::gitChanges(repository, GitDiffScope::workingTree()), {}, false);
    GitReviewView* review = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            review = shownOf<GitReviewView>();
            return review && review->model().state().kind == GitReviewViewModel::State::Kind::ready
                && !review->model().changes().isEmpty();
        },
        30000));
    review->model().selectChange(review->model().changes().first().id());
    ASSERT_TRUE(waitUntil([&] { return shownOf<FileDiffView>() != nullptr; }));
    QTest::qWait(100);
    commands->refresh();
    EXPECT_EQ(clashesNow(), QStringList()) << "review";
}

} // namespace
} // namespace tavlon::testing
