// Generated histories of keys, pastes, input-method commits, undo and redo sent to an editable (or
// read-only) side pane, checked after every step against a plain model of the rules: the text as a
// string, the caret and anchor as offsets, grapheme clusters found over the whole text, words as
// runs of clusters of one class (a cluster's class is that of its first code point), every edit
// one undo step (the clock pauses between keys), the save point exactly at the loaded text, and the
// clipboard exactly the selected text.

#include "DiffTextViewTestSupport.h"
#include "PaneTestSupport.h"

#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/TextUnits.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>

#include <random>
#include <sstream>

namespace tavlon {
namespace {

using testing::documentOf;
using testing::RowSample;
using testing::ShownPane;

void press(DiffTextView& view, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &up);
}

enum class WordClass { space, word, punctuation };

// The plain model of one pane's text and selection.
struct Model {
    QString text;
    // Which characters carry the filler mark: the line feed of every filler row as loaded. The mark
    // moves with its character and goes with it; typed characters carry none.
    std::vector<bool> marked;
    std::int64_t anchor = 0;
    std::int64_t position = 0;

    struct Step {
        std::int64_t from;
        QString removed;
        std::vector<bool> removedMarks;
        QString inserted;
    };
    std::vector<Step> history;
    std::size_t done = 0;

    std::int64_t length() const { return text.size(); }
    std::int64_t start() const { return std::min(anchor, position); }
    std::int64_t end() const { return std::max(anchor, position); }
    std::int64_t caretLimit() const { return text.endsWith(u'\n') ? length() - 1 : length(); }

    std::int64_t nextCluster(std::int64_t index) const
    {
        if (index >= length())
            return length();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(index);
        return finder.toNextBoundary();
    }
    std::int64_t previousCluster(std::int64_t index) const
    {
        if (index <= 0)
            return 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(index);
        return finder.toPreviousBoundary();
    }
    WordClass classAt(std::int64_t index) const
    {
        const char32_t c = QStringView(text).sliced(index).toUcs4().front();
        if (QChar::isSpace(c))
            return WordClass::space;
        return isWordCharacter(c) ? WordClass::word : WordClass::punctuation;
    }
    std::int64_t nextWord(std::int64_t index) const
    {
        if (index < length() && classAt(index) != WordClass::space) {
            const WordClass run = classAt(index);
            while (index < length() && classAt(index) == run)
                index = nextCluster(index);
        }
        while (index < length() && classAt(index) == WordClass::space)
            index = nextCluster(index);
        return index;
    }
    std::int64_t previousWord(std::int64_t index) const
    {
        while (index > 0 && classAt(previousCluster(index)) == WordClass::space)
            index = previousCluster(index);
        if (index > 0) {
            const WordClass run = classAt(previousCluster(index));
            while (index > 0 && classAt(previousCluster(index)) == run)
                index = previousCluster(index);
        }
        return index;
    }
    // The row of a caret: a caret past the final line feed stands on the last row.
    std::int64_t rowStartAt(std::int64_t index) const
    {
        const std::int64_t j = std::min(index, caretLimit());
        return j == 0 ? 0 : text.lastIndexOf(u'\n', j - 1) + 1;
    }
    std::int64_t rowEndAt(std::int64_t index) const
    {
        const std::int64_t found = text.indexOf(u'\n', rowStartAt(index));
        return found < 0 ? length() : found;
    }

    void select(std::int64_t a, std::int64_t p)
    {
        anchor = a;
        position = p;
    }
    void move(std::int64_t target, bool extends)
    {
        target = std::clamp<std::int64_t>(target, 0, caretLimit());
        select(extends ? anchor : target, target);
    }
    // An edit as the user makes it: one undo step; redo beyond it is gone.
    void edit(std::int64_t from, std::int64_t to, QString inserted)
    {
        // (A deletion up to the caret's limit from a caret past the final line feed is none.)
        if (from >= to && inserted.isEmpty())
            return;
        // A line break put at the caret (typed, pasted or committed) carries the indentation of
        // the caret's line up to the caret over to the new line (past a final line feed the
        // caret's line is the empty one after it).
        if (from == to && inserted == QStringLiteral("\n"))
            for (std::int64_t i = from == 0 ? 0 : text.lastIndexOf(u'\n', from - 1) + 1; i < from; ++i) {
                const QChar c = text.at(i);
                if (c != u' ' && c != u'\t')
                    break;
                inserted += c;
            }
        history.resize(done);
        history.push_back({ from, text.mid(from, to - from),
            std::vector<bool>(marked.begin() + from, marked.begin() + std::max(from, to)), inserted });
        done = history.size();
        apply(history.back(), true);
        select(from + inserted.size(), from + inserted.size());
    }
    void apply(const Step& step, bool forward)
    {
        const QString& out = forward ? step.removed : step.inserted;
        const QString& in = forward ? step.inserted : step.removed;
        text.replace(step.from, out.size(), in);
        marked.erase(marked.begin() + step.from, marked.begin() + step.from + out.size());
        if (forward)
            marked.insert(marked.begin() + step.from, std::size_t(in.size()), false);
        else
            marked.insert(marked.begin() + step.from, step.removedMarks.begin(), step.removedMarks.end());
    }
    void undo()
    {
        if (done == 0)
            return;
        const Step& step = history[--done];
        apply(step, false);
        select(step.from, step.from + step.removed.size());
    }
    void redo()
    {
        if (done == history.size())
            return;
        const Step& step = history[done++];
        apply(step, true);
        select(step.from + step.inserted.size(), step.from + step.inserted.size());
    }
    // The line feed of an empty row that carries the filler mark: a row that is not the file's.
    bool isFillerBreak(std::int64_t i) const
    {
        return text.at(i) == u'\n' && marked[std::size_t(i)] && (i == 0 || text.at(i - 1) == u'\n');
    }
    // The selection as copied: without the rows that are not the file's.
    QString copied() const
    {
        QString result;
        for (std::int64_t i = start(); i < end(); ++i)
            if (!isFillerBreak(i))
                result += text.at(i);
        return result;
    }
    // The file's lines as the pane reads them back: no empty line after a final line feed.
    QStringList lines() const
    {
        QStringList result;
        std::int64_t lineStart = 0;
        for (std::int64_t i = 0; i < length(); ++i) {
            if (text.at(i) != u'\n')
                continue;
            if (!isFillerBreak(i))
                result.append(text.mid(lineStart, i - lineStart));
            lineStart = i + 1;
        }
        if (lineStart < length())
            result.append(text.mid(lineStart));
        return result;
    }
};

// Characters as typed: plain letters, an accented letter made of two code points, a letter outside
// the Basic Multilingual Plane, emoji (alone, with a skin tone, a family joined by zero-width
// joiners, a flag, a sign with its variation selector), a wide character, punctuation, spaces.
const QString clusters[] = { QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("e\u0301"),
    QStringLiteral("\U0001D400"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F44D\U0001F3FD"),
    QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("\U0001F1E9\U0001F1EA"),
    QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u4E2D"), QStringLiteral("_"), QStringLiteral("."),
    QStringLiteral("("), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("\t") };

// What a paste may bring: line breaks of every platform (the pane takes them as line feeds).
const QString pastes[] = { QStringLiteral("x"), QStringLiteral("one two"), QStringLiteral("a\r\nb\r\n"),
    QStringLiteral("c\rd"), QStringLiteral("\n"), QStringLiteral("\U0001F600 e\u0301\n\tz") };

QString normalized(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

TEST(PaneKeySweep, GeneratedKeyHistoriesMatchAPlainModel)
{
    const std::uint32_t start = 20261217; // the generator's start: a failure replays with it
    std::mt19937 random(start);
    auto below = [&](std::size_t n) { return std::size_t(random() % n); };
    auto cluster = [&] { return clusters[below(std::size(clusters))]; };

    for (int history = 0; history < 160; ++history) {
        // One to five rows of generated characters (some of them filler rows, which are not the file's), now and then a row laid out in pieces (over
        // 2,048 characters), CRLF endings now and then, wrapping on or off, and some panes read-only.
        std::vector<RowSample> samples;
        const LineEnding ending = below(3) == 0 ? LineEnding::crlf : LineEnding::lf;
        for (std::size_t r = 0, rows = 1 + below(5); r < rows; ++r) {
            if (below(4) == 0) {
                samples.push_back({ QString(), RowKind::filler });
                continue;
            }
            QString row;
            const std::size_t count = below(12) == 0 ? 2100 + below(200) : below(9);
            while (std::size_t(row.size()) < count)
                row += cluster();
            samples.push_back({ row, RowKind::context, ending });
        }
        const PaneDocument loaded = documentOf(samples);
        const bool editable = below(6) != 0;
        const bool wraps = below(2) == 0;

        ShownPane shown;
        shown.pane->load(loaded, wraps, false);
        shown.pane->setEditable(editable);
        DiffTextView& view = *shown.pane->textView();
        std::int64_t clock = 0;
        view.setEditClock([&clock] { return clock; });

        Model model;
        model.text = loaded.text;
        model.marked.assign(std::size_t(loaded.text.size()), false);
        for (std::int64_t row = 0; row < loaded.rowCount(); ++row)
            if (loaded.rows[std::size_t(row)].isFiller())
                model.marked[std::size_t(loaded.rowStart(row))] = true;
        const std::vector<bool> loadedMarks = model.marked;
        std::ostringstream trail;
        trail << "generator start " << start << ", history " << history << (editable ? "" : " (read-only)")
              << (wraps ? " (wrapped)" : "") << "; actions:";

        for (int step = 0; step < 30; ++step) {
            // A pause before every key: each edit is an undo step of its own.
            clock += DiffTextView::typingPauseMilliseconds + 1;
            const std::size_t action = below(24);
            trail << ' ' << action;
            const std::int64_t s = model.start();
            const std::int64_t e = model.end();
            switch (action) {
            case 0:
            case 1:
            case 2: {
                const QString typed = cluster();
                press(view, typed == u" " ? Qt::Key_Space : typed == u"\t" ? Qt::Key_Tab : Qt::Key_unknown, {}, typed);
                if (editable)
                    model.edit(s, e, typed);
                break;
            }
            case 3:
                press(view, Qt::Key_Return, {}, QStringLiteral("\r"));
                if (editable)
                    model.edit(s, e, QStringLiteral("\n"));
                break;
            case 4:
                press(view, Qt::Key_Backspace);
                if (editable)
                    model.edit(s == e ? model.previousCluster(s) : s, e, {});
                break;
            case 5:
                press(view, Qt::Key_Delete);
                if (editable)
                    model.edit(s, s == e ? std::min(model.nextCluster(e), model.caretLimit()) : e, {});
                break;
            case 6:
                press(view, Qt::Key_Backspace, Qt::ControlModifier);
                if (editable)
                    model.edit(s == e ? model.previousWord(s) : s, e, {});
                break;
            case 7:
                press(view, Qt::Key_Delete, Qt::ControlModifier);
                if (editable)
                    model.edit(s, s == e ? std::min(model.nextWord(e), model.caretLimit()) : e, {});
                break;
            case 8:
            case 9: {
                const bool shift = below(2) == 0;
                press(view, Qt::Key_Left, shift ? Qt::ShiftModifier : Qt::NoModifier);
                model.move(!shift && s != e ? s : model.previousCluster(model.position), shift);
                break;
            }
            case 10:
            case 11: {
                const bool shift = below(2) == 0;
                press(view, Qt::Key_Right, shift ? Qt::ShiftModifier : Qt::NoModifier);
                model.move(!shift && s != e ? e : model.nextCluster(model.position), shift);
                break;
            }
            case 12: {
                const bool shift = below(2) == 0;
                press(view, Qt::Key_Left, Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
                model.move(model.previousWord(model.position), shift);
                break;
            }
            case 13: {
                const bool shift = below(2) == 0;
                press(view, Qt::Key_Right, Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
                model.move(model.nextWord(model.position), shift);
                break;
            }
            case 14: {
                const bool shift = below(2) == 0;
                const bool home = below(2) == 0;
                press(view, home ? Qt::Key_Home : Qt::Key_End, shift ? Qt::ShiftModifier : Qt::NoModifier);
                model.move(home ? model.rowStartAt(model.position) : model.rowEndAt(model.position), shift);
                break;
            }
            case 15: {
                const bool shift = below(2) == 0;
                const bool home = below(2) == 0;
                press(view, home ? Qt::Key_Home : Qt::Key_End,
                    Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
                model.move(home ? 0 : model.caretLimit(), shift);
                break;
            }
            case 16:
                press(view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
                model.select(0, model.length());
                break;
            case 17: {
                // Copy, or cut (a read-only pane cuts nothing): the clipboard holds the selection.
                const bool cut = below(2) == 0;
                QGuiApplication::clipboard()->setText(QStringLiteral("before"));
                press(view, cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier, cut ? QStringLiteral("x") : QStringLiteral("c"));
                const QString selected = model.copied();
                const bool copies = !selected.isEmpty() && (editable || !cut);
                ASSERT_EQ(QGuiApplication::clipboard()->text(), copies ? selected : QStringLiteral("before"))
                    << trail.str();
                if (cut && editable)
                    model.edit(s, e, {});
                break;
            }
            case 18: {
                const QString pasted = pastes[below(std::size(pastes))];
                QGuiApplication::clipboard()->setText(pasted);
                press(view, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
                if (editable)
                    model.edit(s, e, normalized(pasted));
                break;
            }
            case 19: {
                // An input method composes (shown, not in the text), then commits or cancels.
                const bool commits = below(3) != 0;
                QInputMethodEvent composing(QStringLiteral("ni"), {});
                QCoreApplication::sendEvent(&view, &composing);
                ASSERT_EQ(view.text(), model.text) << trail.str() << " (while composing)";
                QInputMethodEvent done(QString(), {});
                const QString committed = cluster();
                if (commits)
                    done.setCommitString(committed);
                QCoreApplication::sendEvent(&view, &done);
                if (commits && editable)
                    model.edit(s, e, committed);
                break;
            }
            case 20:
            case 21:
                press(view, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
                if (editable)
                    model.undo();
                break;
            case 22:
                press(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("Z"));
                if (editable)
                    model.redo();
                break;
            case 23: {
                // Text dropped on a read-only pane, or offered to it, changes nothing.
                if (editable)
                    break;
                QMimeData data;
                data.setText(QStringLiteral("dropped"));
                QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(view.viewport(), &drop);
                view.insertText(QStringLiteral("inserted"));
                break;
            }
            }
            ASSERT_EQ(view.text(), model.text) << trail.str();
            ASSERT_EQ(view.selectionAnchor(), model.anchor) << trail.str();
            ASSERT_EQ(view.selectionPosition(), model.position) << trail.str();
            ASSERT_EQ(shown.pane->isAtSavePoint(), model.text == loaded.text && model.marked == loadedMarks)
                << trail.str();
            ASSERT_EQ(shown.pane->isDirty(), editable && !model.history.empty()) << trail.str();
            if (step % 5 == 4)
                ASSERT_EQ(shown.pane->editedLines(), model.lines()) << trail.str();
        }
        ASSERT_EQ(shown.pane->editedLines(), model.lines()) << trail.str();
        // Undoing everything gives back the text as loaded, at the save point.
        if (editable) {
            while (view.undoStack()->canUndo())
                view.undo();
            ASSERT_EQ(view.text(), loaded.text) << trail.str();
            ASSERT_TRUE(shown.pane->isAtSavePoint()) << trail.str();
        }
    }
}

} // namespace tavlon
