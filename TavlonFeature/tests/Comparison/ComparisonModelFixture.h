#pragma once

// A settings store and a temporary folder for tests of the two-file comparison model, with
// helpers to make models over real files and to load them.

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <memory>
#include <optional>

#include "Comparison/FileDiffViewModel.h"
#include "Settings/DiffSettings.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

namespace tavlon::testing {

// Points the application folders, and so the scratch folder, below a test folder while it lives.
struct BaseDirectoryOverride {
    explicit BaseDirectoryOverride(const QString& path) { ApplicationFolders::setBaseDirectoryOverride(path); }
    ~BaseDirectoryOverride() { ApplicationFolders::setBaseDirectoryOverride({}); }
    BaseDirectoryOverride(const BaseDirectoryOverride&) = delete;
    BaseDirectoryOverride& operator=(const BaseDirectoryOverride&) = delete;
};

// The text of a row of a document, without its line feed.
template <class Document> QString shownRowText(const Document& document, std::int64_t row)
{
    const auto& offsets = document.charStartOffsets;
    if (row < 0 || row >= static_cast<std::int64_t>(offsets.size()))
        return {};
    const std::int64_t start = offsets[static_cast<std::size_t>(row)];
    const std::int64_t end = row + 1 < static_cast<std::int64_t>(offsets.size())
        ? offsets[static_cast<std::size_t>(row) + 1]
        : document.text.size();
    QString text = document.text.mid(start, end - start);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

class ComparisonModelTest : public ::testing::Test {
public:
    // "prefix 0\nprefix 1\n…" for lines first..<last.
    static QByteArray numberedLines(const QByteArray& prefix, int first, int last)
    {
        QByteArray text;
        for (int i = first; i < last; ++i)
            text += prefix + ' ' + QByteArray::number(i) + '\n';
        return text;
    }
    // Sixty numbered lines, and the same with lines 20 and 40 changed: three unchanged runs that fold.
    static QByteArray sixtyLines() { return numberedLines("line", 0, 60); }
    static QByteArray sixtyLinesChanged()
    {
        return numberedLines("line", 0, 20) + "LINE 20\n" + numberedLines("line", 21, 40) + "LINE 40\n"
            + numberedLines("line", 41, 60);
    }

protected:
    using Field = FileDiffViewModel::Field;

    ComparisonModelTest()
        : settings(folder.filePath("preferences.json"), std::nullopt)
    {
    }

    std::unique_ptr<FileDiffViewModel> makeModel(const ComparisonSession& session)
    {
        auto model = std::make_unique<FileDiffViewModel>(session, settings);
        QObject::connect(model.get(), &FileDiffViewModel::changed, [this](Field field) { changes.append(field); });
        return model;
    }

    std::unique_ptr<FileDiffViewModel> makeModel(const QString& left, const QString& right,
        const ComparisonLabels& labels = {}, const std::optional<QString>& customName = std::nullopt)
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        session.labels = labels;
        session.customName = customName;
        return makeModel(session);
    }

    // A model over two files of the folder, loaded.
    std::unique_ptr<FileDiffViewModel> loadedModel(const QByteArray& left, const QByteArray& right)
    {
        auto model = makeModel(folder.write("left.txt", left), folder.write("right.txt", right));
        EXPECT_TRUE(loadAndWait(*model));
        return model;
    }

    // Loads and waits for the outcome to be applied.
    static bool loadAndWait(FileDiffViewModel& model)
    {
        model.load();
        return waitForLoad(model);
    }

    static bool waitForLoad(FileDiffViewModel& model)
    {
        return waitUntil([&] { return !model.isLoading(); }) && model.state().kind() != ComparisonState::Kind::loading;
    }

    qsizetype count(Field field) const { return changes.count(field); }

    TempFolder folder;
    DiffSettings settings;
    QList<Field> changes;
};

} // namespace tavlon::testing
