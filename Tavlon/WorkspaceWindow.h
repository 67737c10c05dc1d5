#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <memory>

#include "Windows/ComparisonWindow.h"
#include "Windows/ComparisonWindows.h"

class QLabel;

namespace tavlon {

// The window of one workspace until the full window host takes its place: it reports itself to
// the window registry like every comparison window and shows the active tab's title and paths.
class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
public:
    WorkspaceWindow(ComparisonWindows& registry, ComparisonWindows::Workspace workspace);
    ~WorkspaceWindow() override;

    // The registry's present action: a new window for the workspace, shown raised or behind.
    static void present(ComparisonWindows& registry, const QUuid& workspaceID, bool raise);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Handle;
    void refresh();

    ComparisonWindows& registry_;
    std::weak_ptr<ComparisonWorkspace> workspace_;
    Handle* handle_;
    QLabel* content_;
    bool attached_ = false;
};

} // namespace tavlon
