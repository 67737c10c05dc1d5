#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "Welcome/WelcomeDropModel.h"

class QLabel;
class QMimeData;
class QToolButton;

namespace tavlon {

// The dashed box of the welcome screen that takes dropped files and folders and opens the
// screen's panel when clicked. It shows what its owner hands it (a staged item, a refusal) and
// passes every drop on; the drop rule is the owner's. It is `zoneHeight` tall, or as little
// less as its content allows where the screen is short of room. Main thread.
class WelcomeDropZone : public QWidget {
    Q_OBJECT
public:
    static constexpr int zoneHeight = 150;

    enum class Face { waiting, staged, refused };

    explicit WelcomeDropZone(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Called once per accepted drop with the dropped items' local paths in drop order.
    std::function<void(const QStringList& paths)> onDrop;
    // A click on the zone.
    std::function<void()> onPick;
    // The clear button.
    std::function<void()> onClear;

    // What the zone shows: a refusal wins over a staged item.
    void setContent(const std::optional<DropItem>& pending, const std::optional<QString>& rejection);
    Face face() const;
    bool isTargeted() const { return targeted_; }

    // The local paths of a drag or drop, in order: only "file:" URLs of this machine whose path
    // is absolute and plain (see plainLocalPath); anything else the drag carries is left out.
    static QStringList localPaths(const QMimeData* data);

    static QString symbol(Face face);
    QString headlineText() const;
    QString detailText() const;

    // Redraws with the colours of the active themes.
    void setThemeGeneration(qint64 generation);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setTargeted(bool targeted);
    void refresh();

    std::optional<DropItem> pending_;
    std::optional<QString> rejection_;
    bool targeted_ = false;
    QLabel* symbol_;
    QLabel* headline_;
    QLabel* detail_;
    QToolButton* clear_;
};

} // namespace tavlon
