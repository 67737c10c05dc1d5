#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tavlon {

// A thin container around an editor that lives longer than any one view around it (a comparison
// model keeps its split editor across tab and layout switches). The host takes the editor in as
// its child, keeps it sized to itself, and takes it back when it is shown, resized or its window
// becomes active after another host took it. A host that is not visible does not take an editor
// that is shown elsewhere. Destroying the host hands the editor back unparented, never deletes it.
class RetainedEditorHost : public QWidget {
    Q_OBJECT
public:
    explicit RetainedEditorHost(QWidget* editor, QWidget* parent = nullptr);
    ~RetainedEditorHost() override;

    QWidget* editor() const { return editor_.data(); }
    // Takes the editor in unless it already is this host's child, or this host is hidden while the
    // editor shows elsewhere.
    void adoptEditorIfNeeded();

protected:
    // For hosts that find their editor after construction.
    void setEditor(QWidget* editor) { editor_ = editor; }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QPointer<QWidget> editor_;
    QPointer<QWidget> watchedWindow_;
};

} // namespace tavlon
