#pragma once

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "AppsCatalog.h"

class QLabel;
class QNetworkReply;
class QStackedLayout;
class QVBoxLayout;

namespace orb {

// One application as a card: its icon (loaded over http or https, at most 1 MiB, over a tinted
// tile until then), name, subtitle and an arrow; a click opens its web page.
class AppRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppRow(AppsFeed::Entry app, QWidget* parent = nullptr);
    const AppsFeed::Entry& app() const { return app_; }
    bool isHovering() const { return hovering_; }
    bool hasIcon() const { return !icon_.isNull(); }
    QColor tint() const;
    QSize sizeHint() const override;

    static constexpr qint64 maximumIconBytes = 1024 * 1024;
    // The icon of a reply's bytes: none when they are no image, name one larger than an icon is
    // drawn, or hold blocks that declare more than the bytes do.
    static QPixmap decodedIcon(const QByteArray& bytes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void loadIcon();

    AppsFeed::Entry app_;
    bool hovering_ = false;
    QPixmap icon_;
};

// The list of the catalog's entries but the current application's, or the failure panel, or a
// busy indicator; reloads the catalog each time it comes on screen.
class OrbAppsView : public QWidget {
    Q_OBJECT
public:
    enum class Layout { list, failure, busy };

    OrbAppsView(QString currentApp, QUrl feedURL, AppsCatalog& catalog = AppsCatalog::shared(), QWidget* parent = nullptr);
    Layout layout() const { return layout_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QString currentApp_;
    QUrl feedURL_;
    AppsCatalog& catalog_;
    Layout layout_ = Layout::busy;
    QStackedLayout* stack_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* failureText_ = nullptr;
};

// The "Our Apps" tab of the settings window: a heading, the list and a footer link.
class OrbAppsTab : public QScrollArea {
    Q_OBJECT
public:
    explicit OrbAppsTab(QString currentApp, AppsCatalog& catalog = AppsCatalog::shared(), QWidget* parent = nullptr);
};

// The same catalog as a menu of application names, then the maker's website; starts no load.
class OrbAppsMenu : public QMenu {
    Q_OBJECT
public:
    OrbAppsMenu(QString currentApp, const QString& title, AppsCatalog& catalog = AppsCatalog::shared(), QWidget* parent = nullptr);

private:
    void rebuild();

    QString currentApp_;
    AppsCatalog& catalog_;
};

} // namespace orb
