/*
 * Shows one workspace's active comparison as plain text and keeps the window registry informed
 * about the window. The registry acts on the window through the Handle adapter, while show,
 * activation and close events travel the other way. Store signals lead to a refresh that reads the
 * active session anew. The workspace is held weakly, so each use after construction locks it first
 * and does without it once it is gone.
 */
#include "WorkspaceWindow.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>

#include "Sessions/SessionStore.h"

namespace tavlon {

// What the registry drives of the window.
class WorkspaceWindow::Handle : public ComparisonWindow {
public:
    explicit Handle(WorkspaceWindow& window)
        : ComparisonWindow(&window)
        , window_(window)
    {
    }
    bool isVisible() const override { return window_.isVisible(); }
    bool isKeyWindow() const override { return window_.isActiveWindow(); }
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    void deminiaturize() override { window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized); }
    void makeKeyAndOrderFront() override
    {
        window_.show();
        window_.raise();
        window_.activateWindow();
    }
    void close() override { window_.close(); }
    void setFrameTopLeftPoint(const QPointF& point) override { window_.move(point.toPoint()); }

private:
    WorkspaceWindow& window_;
};

WorkspaceWindow::WorkspaceWindow(ComparisonWindows& registry, ComparisonWindows::Workspace workspace)
    : registry_(registry)
    , workspace_(workspace)
    , handle_(new Handle(*this))
    , content_(new QLabel(this))
{
    // Closing deletes the window, which is why present() can create it without keeping a pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("tavlon.window.main"));
    setWindowTitle(QStringLiteral("Tavlon"));
    setMinimumSize(900, 520);
    resize(1100, 720);
    content_->setObjectName(QStringLiteral("tavlon.window.placeholder"));
    content_->setAlignment(Qt::AlignCenter);
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Titles and paths may contain characters that look like markup; plain text shows them
    // literally.
    content_->setTextFormat(Qt::PlainText);
    setCentralWidget(content_);
    SessionStore& store = workspace->store();
    connect(&store, &SessionStore::tabsChanged, this, &WorkspaceWindow::refresh);
    connect(&store, &SessionStore::activeTabChanged, this, &WorkspaceWindow::refresh);
    // The signals report later changes only, so the first content is filled in here.
    refresh();
}

WorkspaceWindow::~WorkspaceWindow() = default;

void WorkspaceWindow::present(ComparisonWindows& registry, const QUuid& workspaceID, bool raise)
{
    auto* window = new WorkspaceWindow(registry, registry.workspace(workspaceID));
    window->show();
    if (raise) {
        window->raise();
        window->activateWindow();
    }
}

void WorkspaceWindow::refresh()
{
    const auto workspace = workspace_.lock();
    const std::optional<ComparisonSession> session = workspace ? workspace->store().activeSession() : std::nullopt;
    if (!session) {
        setWindowTitle(QStringLiteral("Tavlon"));
        content_->setText(QStringLiteral("No comparison open"));
        return;
    }
    const auto [left, right] = session->request.sideURLs();
    setWindowTitle(session->title());
    // One arg() call with all three strings substitutes in a single pass, so a "%2" inside a title
    // stays as it is.
    content_->setText(QStringLiteral("%1\n\n%2\n%3").arg(session->title(), left, right));
}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A show event comes again after the window was hidden; the flag keeps the registry from being
    // told twice.
    if (attached_)
        return;
    attached_ = true;
    if (const auto workspace = workspace_.lock())
        registry_.windowDidAttach(*workspace, *handle_);
}

void WorkspaceWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This event also arrives when the window loses activation, which must not be reported as
    // becoming key.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    if (const auto workspace = workspace_.lock())
        registry_.windowDidBecomeKey(*workspace, *handle_);
}

void WorkspaceWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (const auto workspace = workspace_.lock())
        registry_.windowDidClose(*workspace, handle_);
}

} // namespace tavlon
