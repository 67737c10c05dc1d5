#pragma once

// A two-file comparison over real files that may be edited: the files live outside every
// temporary location (temporary folders are never editable; see lastingFolderBase), and the
// application folders, the scratch directory among them, point into the same workspace.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <optional>

#include "Comparison/FileDiffViewModel.h"
#include "Panes/PaneEditing.h"
#include "Sessions/EditableFile.h"
#include "Sessions/ScratchComparison.h"
#include "Settings/DiffSettings.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

namespace tavlon {

namespace testing {

// Log lines of the "FileDiffViewModel" category while it lives.
class ModelLog {
public:
    ModelLog()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&ModelLog::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("dev.hollowmere.tavlon.FileDiffViewModel.info=true"));
    }
    ~ModelLog()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList& lines()
    {
        static QStringList value;
        return value;
    }
    static bool contains(const QString& text)
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (QByteArray(context.category) == "dev.hollowmere.tavlon.FileDiffViewModel")
            lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

// Stands in for the split editor: holds each pane's lines, answers the model's content requests
// and its revert requests. A pane not typed into shows the model's document for it.
struct FakeEditor : QObject {
    QStringList left;
    QStringList right;
    bool acceptsRevert = true;
    QList<DiffPane> reverted;

    void attach(FileDiffViewModel& model)
    {
        model.setPaneContentProvider(
            [this, &model](DiffPane pane) {
                const QStringList& typed = pane == DiffPane::left ? left : right;
                const std::shared_ptr<const PaneDocument>& shown
                    = pane == DiffPane::left ? model.leftDocument() : model.rightDocument();
                if (!typed.isEmpty() || !shown)
                    return typed;
                return PaneEditing::editedLines(*shown, [](const FoldRow&) { return QStringList(); });
            },
            this);
        model.revertPane = [this](DiffPane pane) {
            reverted.append(pane);
            return acceptsRevert;
        };
    }
    // Types into a pane: replaces its lines and tells the model.
    void type(FileDiffViewModel& model, DiffPane pane, const QStringList& lines)
    {
        (pane == DiffPane::left ? left : right) = lines;
        model.paneTextDidChange(pane);
    }
};

class EditableComparison : public ::testing::Test {
protected:
    EditableComparison()
        : settings(settingsFolder.filePath("preferences.json"), std::nullopt)
    {
    }

    void SetUp() override
    {
        workspace.emplace(tavlon::testing::lastingFolderBase() + "/model-XXXXXX");
        ASSERT_TRUE(workspace->isValid());
        if (EditableFile::isThrowawayLocation(workspace->filePath("x")))
            GTEST_SKIP() << "the build folder lies in a temporary location";
        ApplicationFolders::setBaseDirectoryOverride(workspace->filePath("base"));
    }
    void TearDown() override { ApplicationFolders::setBaseDirectoryOverride({}); }

    QString path(const QString& relative) const { return workspace->filePath(relative); }
    QString write(const QString& relative, const QByteArray& bytes) const
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
        file.write(bytes);
        return target;
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A file in the scratch comparisons' folder.
    QString writeScratch(const QString& name, const QByteArray& bytes) const
    {
        const QString target = ScratchComparison::directory() + QStringLiteral("/ABC/") + name;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
        file.write(bytes);
        return target;
    }

    std::unique_ptr<FileDiffViewModel> makeModel(const QString& left, const QString& right,
        SideOrigins origins = SideOrigins::userNamed(), ComparisonLabels labels = {}, LanguageDetection languages = {})
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        session.origins = origins;
        session.labels = labels;
        auto model = std::make_unique<FileDiffViewModel>(session, settings, std::nullopt, std::move(languages));
        FileDiffViewModel* raw = model.get();
        QObject::connect(raw, &FileDiffViewModel::changed, [this, raw](FileDiffViewModel::Field field) {
            changes.append(field);
            if (field == FileDiffViewModel::Field::loadTask && raw->isLoading())
                ++loadsStarted;
        });
        return model;
    }

    // Waits until no load runs.
    static bool settle(FileDiffViewModel& model)
    {
        return waitUntil([&] { return !model.isLoading(); });
    }
    static bool loadAndWait(FileDiffViewModel& model)
    {
        model.load();
        return settle(model);
    }
    qsizetype count(FileDiffViewModel::Field field) const { return changes.count(field); }

    TempFolder settingsFolder;
    DiffSettings settings;
    std::optional<QTemporaryDir> workspace;
    QList<FileDiffViewModel::Field> changes;
    // Loads started by the models of this test (a load replacing a running one included).
    int loadsStarted = 0;
};

} // namespace testing
} // namespace tavlon
