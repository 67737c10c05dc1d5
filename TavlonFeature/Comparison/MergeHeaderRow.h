#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

namespace tavlon {

class MiddleElidedLabel;

// The 30-pixel strip above the three columns of a merge: local (A), the output file, remote (B).
class MergeHeaderRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString localLabel;
        QString localTooltip;
        QString remoteLabel;
        QString remoteTooltip;
        QString fileName;
        std::optional<QString> folderCrumb;
        bool operator==(const Content&) const = default;
    };
    // col = floor((W − 10 − 64) / 3) for local and middle, the rest for remote; below W = 74
    // the columns are taken as 0 wide rather than negative.
    struct Columns {
        qreal column = 0;
        qreal last = 0;
        bool operator==(const Columns&) const = default;
    };
    static Columns columns(qreal width);

    explicit MergeHeaderRow(Content content, QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeChildren();

    Content content_;
    QWidget* local_ = nullptr;
    QWidget* middle_ = nullptr;
    MiddleElidedLabel* name_ = nullptr;
    QWidget* remote_ = nullptr;
};

} // namespace tavlon
