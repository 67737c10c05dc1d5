#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "Reveal/RevealTarget.h"

class QToolButton;

namespace tavlon {

class DiffSettings;
class Workspace;

// Up to three icon buttons for one item: show it in the file manager (only with `showsFinder`),
// open it in its default application, open a terminal in its folder. Enabled states and help
// texts are worked out from the file system whenever the row is refreshed: when it is made,
// given a new target or shown, when the terminal setting changes, and when its host calls
// refresh(); it does not watch files. Main thread.
class RevealActions : public QWidget {
    Q_OBJECT

public:
    RevealActions(std::optional<RevealTarget> target, bool showsFinder, DiffSettings& settings, Workspace& workspace,
        QWidget* parent = nullptr);

    const std::optional<RevealTarget>& target() const { return target_; }
    void setTarget(std::optional<RevealTarget> target);
    bool showsFinder() const { return finderButton_ != nullptr; }

    // Works the enabled states and help texts out again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString terminalName() const;
    void revealInFinder();
    void openInEditor();
    void openTerminal();

    std::optional<RevealTarget> target_;
    DiffSettings& settings_;
    Workspace& workspace_;
    QToolButton* finderButton_ = nullptr;
    QToolButton* editorButton_ = nullptr;
    QToolButton* terminalButton_ = nullptr;
};

} // namespace tavlon
