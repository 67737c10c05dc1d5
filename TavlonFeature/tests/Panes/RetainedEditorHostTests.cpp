#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "Panes/RetainedEditorHost.h"

using namespace tavlon;

namespace {

// An editor with state worth keeping: scrolled down, a selection, a caret.
std::unique_ptr<QPlainTextEdit> scrolledEditor()
{
    auto editor = std::make_unique<QPlainTextEdit>();
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    editor->setPlainText(lines.join(u'\n'));
    return editor;
}

struct EditorState {
    int scroll = 0;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool operator==(const EditorState&) const = default;
};

EditorState stateOf(const QPlainTextEdit& editor)
{
    return { editor.verticalScrollBar()->value(), editor.textCursor().selectionStart(),
        editor.textCursor().selectionEnd() };
}

// A window whose content is swapped the way the main window swaps a tab's view: the old content
// is hidden and deleted later, the new one is made and shown at once.
class Window : public QWidget {
public:
    Window()
    {
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        resize(600, 400);
        show();
    }
    RetainedEditorHost* showEditor(QWidget* editor)
    {
        if (content) {
            layout->removeWidget(content);
            content->hide();
            content->deleteLater();
        }
        auto* host = new RetainedEditorHost(editor, this);
        content = host;
        layout->addWidget(host);
        host->show();
        return host;
    }
    QVBoxLayout* layout;
    QPointer<QWidget> content;
};

void deliver()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(RetainedEditorHost, TabSwitchesGiveEachEditorBackWithItsStateAndNeverDeleteIt)
{
    // Back and forth with the old views deleted in between, and several switches before any is.
    for (const bool deletesBetween : { true, false }) {
        const auto a = scrolledEditor();
        const auto b = scrolledEditor();
        Window window;
        QPointer<RetainedEditorHost> host = window.showEditor(a.get());
        deliver();
        ASSERT_EQ(a->parentWidget(), host.data());
        EXPECT_EQ(a->geometry(), host->rect());
        QTextCursor cursor = a->textCursor();
        cursor.setPosition(1500);
        cursor.setPosition(1540, QTextCursor::KeepAnchor);
        a->setTextCursor(cursor);
        a->verticalScrollBar()->setValue(200);
        const EditorState kept = stateOf(*a);
        ASSERT_EQ(kept.scroll, 200);

        for (int round = 0; round < 3; ++round) {
            window.showEditor(b.get());
            if (deletesBetween)
                deliver();
            host = window.showEditor(a.get());
            if (deletesBetween)
                deliver();
        }
        deliver();
        ASSERT_TRUE(host);
        EXPECT_EQ(a->parentWidget(), host.data()) << deletesBetween;
        EXPECT_TRUE(a->isVisible()) << deletesBetween;
        EXPECT_EQ(a->geometry(), host->rect()) << deletesBetween;
        EXPECT_EQ(stateOf(*a), kept) << deletesBetween;
        // The editor of the tab out of sight lives on, hidden and in no host.
        EXPECT_FALSE(b->isVisible()) << deletesBetween;
        EXPECT_EQ(b->parentWidget(), nullptr) << deletesBetween;

        // The host follows the window's size.
        window.resize(500, 300);
        deliver();
        EXPECT_EQ(a->geometry(), host->rect());
        EXPECT_EQ(host->size(), QSize(500, 300));
        a->setParent(nullptr); // the test owns the editors
    }
}

TEST(RetainedEditorHost, AHiddenHostLeavesAShownEditorAndAVisibleOneTakesItBackOnActivation)
{
    const auto editor = scrolledEditor();
    Window first;
    RetainedEditorHost* shown = first.showEditor(editor.get());
    deliver();

    // A host out of sight (a view about to go) does not take an editor another host shows.
    Window second;
    second.hide();
    auto* hidden = new RetainedEditorHost(editor.get(), &second);
    hidden->adoptEditorIfNeeded();
    EXPECT_EQ(editor->parentWidget(), shown);

    // Another visible host takes it; the first takes it back when its window is activated.
    Window third;
    RetainedEditorHost* other = third.showEditor(editor.get());
    deliver();
    EXPECT_EQ(editor->parentWidget(), other);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&first, &activate);
    EXPECT_EQ(editor->parentWidget(), shown);
    EXPECT_EQ(editor->geometry(), shown->rect());
    EXPECT_TRUE(editor->isVisible());

    // An editor in no window goes to whichever host asks, shown or not.
    editor->setParent(nullptr);
    hidden->adoptEditorIfNeeded();
    EXPECT_EQ(editor->parentWidget(), hidden);

    // A host that goes hands its editor back unparented.
    delete hidden;
    EXPECT_EQ(editor->parentWidget(), nullptr);
    EXPECT_FALSE(editor->isVisible());
}
