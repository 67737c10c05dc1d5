/*
 * Turns a symbol name into a QIcon that suits the desktop and the light or dark appearance.
 * symbolIcon finds the symbol's table row, takes the icon theme's icon or else the style's, wraps
 * it in AppearanceTintedEngine and keeps it in a static map per symbol, icon theme and style. The
 * wrapper passes on the source icon's pixmaps and recolours dark single-colour ones while the
 * appearance is dark. Because that choice is made when a pixmap is asked for, a cached icon can
 * serve both appearances.
 */
#include "Chrome/SymbolIcon.h"

#include <map>
#include <tuple>

#include <QtGui/QIconEngine>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include "Support/Appearance.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

// Both strings are read through QLatin1String, so a new row needs plain ASCII names.
struct SymbolRow {
    // Compared whole and case-sensitively. symbolIcon stops at the first match, so a second row
    // with the same symbol would never be reached there.
    const char* symbol;
    // Symbols may share a theme icon: "folder" and "folder.fill" both ask for "folder", yet each
    // gets its own cache entry, since the key holds the symbol and not this name.
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

// Every symbol the interface asks for, with the freedesktop icon it maps to and the style's
// standard icon used where the desktop has no icon theme (or the theme lacks the icon). Symbols
// the chrome draws as tinted characters (ChromeSymbol) are here too, for use outside the chrome.
constexpr SymbolRow symbolRows[] = {
    { "arrow.2.circlepath", "view-refresh", QStyle::SP_BrowserReload },
    { "arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload },
    { "arrow.down", "go-down", QStyle::SP_ArrowDown },
    { "arrow.down.doc", "document-import", QStyle::SP_ArrowDown },
    { "arrow.down.right.and.arrow.up.left", "view-restore", QStyle::SP_TitleBarNormalButton },
    { "arrow.left.arrow.right", "object-flip-horizontal", QStyle::SP_BrowserReload },
    { "arrow.right.and.line.vertical.and.arrow.left", "format-justify-center", QStyle::SP_ToolBarHorizontalExtensionButton },
    { "arrow.right.circle", "go-next", QStyle::SP_ArrowRight },
    { "arrow.triangle.2.circlepath", "view-refresh", QStyle::SP_BrowserReload },
    { "arrow.triangle.branch", "vcs-branch", QStyle::SP_ArrowRight },
    { "arrow.triangle.merge", "vcs-merge", QStyle::SP_ArrowForward },
    { "arrow.turn.down.left", "format-text-wrap", QStyle::SP_ArrowBack },
    { "arrow.up", "go-up", QStyle::SP_ArrowUp },
    { "arrow.up.forward.app", "document-open", QStyle::SP_DialogOpenButton },
    { "arrow.up.forward.square", "internet-web-browser", QStyle::SP_ArrowUp },
    { "arrow.uturn.backward", "edit-undo", QStyle::SP_ArrowBack },
    { "arrowshape.turn.up.right.circle", "emblem-symbolic-link", QStyle::SP_FileLinkIcon },
    { "bell", "preferences-system-notifications", QStyle::SP_MessageBoxInformation },
    { "checklist", "checkbox", QStyle::SP_DialogApplyButton },
    { "checkmark", "object-select", QStyle::SP_DialogApplyButton },
    { "checkmark.circle", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton },
    { "checkmark.circle.fill", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton },
    { "checkmark.seal.fill", "emblem-default", QStyle::SP_DialogApplyButton },
    { "chevron.down", "go-down", QStyle::SP_ArrowDown },
    { "chevron.left", "go-previous", QStyle::SP_ArrowLeft },
    { "chevron.left.2", "go-first", QStyle::SP_MediaSeekBackward },
    { "chevron.right", "go-next", QStyle::SP_ArrowRight },
    { "chevron.right.2", "go-last", QStyle::SP_MediaSeekForward },
    { "chevron.up", "go-up", QStyle::SP_ArrowUp },
    { "circle", "media-record", QStyle::SP_DialogNoButton },
    { "clock", "appointment-soon", QStyle::SP_FileDialogBack },
    { "clock.arrow.circlepath", "document-open-recent", QStyle::SP_FileDialogBack },
    { "clock.badge.questionmark", "dialog-question", QStyle::SP_MessageBoxQuestion },
    { "curlybraces", "text-x-script", QStyle::SP_FileIcon },
    { "doc", "text-x-generic", QStyle::SP_FileIcon },
    { "doc.badge.plus", "document-new", QStyle::SP_FileIcon },
    { "doc.on.clipboard", "edit-paste", QStyle::SP_FileIcon },
    { "doc.on.doc", "edit-copy", QStyle::SP_FileIcon },
    { "doc.questionmark", "dialog-question", QStyle::SP_MessageBoxQuestion },
    { "doc.text", "text-x-generic", QStyle::SP_FileIcon },
    { "ellipsis.circle", "view-more", QStyle::SP_ToolBarVerticalExtensionButton },
    { "equal.circle.fill", "dialog-ok", QStyle::SP_DialogApplyButton },
    { "exclamationmark.arrow.triangle.2.circlepath", "dialog-warning", QStyle::SP_MessageBoxWarning },
    { "exclamationmark.bubble", "dialog-warning", QStyle::SP_MessageBoxWarning },
    { "exclamationmark.circle", "dialog-information", QStyle::SP_MessageBoxInformation },
    { "exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning },
    { "exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning },
    { "folder", "folder", QStyle::SP_DirIcon },
    { "folder.fill", "folder", QStyle::SP_DirIcon },
    { "gearshape", "preferences-system", QStyle::SP_ComputerIcon },
    { "info.circle", "dialog-information", QStyle::SP_MessageBoxInformation },
    { "line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogContentsView },
    { "list.bullet", "view-list-text", QStyle::SP_FileDialogListView },
    { "list.bullet.indent", "view-list-tree", QStyle::SP_FileDialogDetailedView },
    { "list.bullet.rectangle", "view-list-text", QStyle::SP_FileDialogListView },
    { "list.number", "format-list-ordered", QStyle::SP_FileDialogDetailedView },
    { "lock.fill", "emblem-readonly", QStyle::SP_MessageBoxInformation },
    { "magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView },
    { "minus.circle", "list-remove", QStyle::SP_DialogCancelButton },
    { "minus.square", "list-remove", QStyle::SP_DialogNoButton },
    { "paintbrush", "preferences-desktop-theme", QStyle::SP_DesktopIcon },
    { "paintpalette", "preferences-desktop-theme", QStyle::SP_DesktopIcon },
    { "paragraphsign", "format-text-direction-ltr", QStyle::SP_FileDialogDetailedView },
    { "pencil.circle", "document-edit", QStyle::SP_FileDialogContentsView },
    { "person.crop.square.filled.and.at.rectangle", "user-identity", QStyle::SP_FileDialogInfoView },
    { "photo", "image-x-generic", QStyle::SP_FileIcon },
    { "plus.square", "list-add", QStyle::SP_DialogYesButton },
    { "rectangle.grid.1x2", "view-list-details", QStyle::SP_FileDialogDetailedView },
    { "rectangle.split.2x1", "view-split-left-right", QStyle::SP_FileDialogDetailedView },
    { "sidebar.left", "view-split-left-right", QStyle::SP_FileDialogListView },
    { "smallcircle.filled.circle", "media-record", QStyle::SP_DialogYesButton },
    { "space", "format-text-direction-ltr", QStyle::SP_FileDialogDetailedView },
    { "square.and.pencil", "document-edit", QStyle::SP_FileIcon },
    { "square.grid.2x2", "view-grid", QStyle::SP_FileDialogContentsView },
    { "square.on.square.dashed", "image-missing", QStyle::SP_DesktopIcon },
    { "square.split.2x1.fill", "view-split-left-right", QStyle::SP_FileDialogDetailedView },
    { "terminal", "utilities-terminal", QStyle::SP_ComputerIcon },
    { "text.bubble", "mail-message", QStyle::SP_MessageBoxInformation },
    { "text.bubble.fill", "mail-message", QStyle::SP_MessageBoxInformation },
    { "textformat", "format-text-bold", QStyle::SP_FileDialogDetailedView },
    { "trash", "edit-delete", QStyle::SP_TrashIcon },
    { "wifi.exclamationmark", "network-wireless-disconnected", QStyle::SP_MessageBoxWarning },
    { "xmark", "window-close", QStyle::SP_DialogCloseButton },
    { "xmark.circle", "process-stop", QStyle::SP_DialogCancelButton },
    { "xmark.circle.fill", "edit-clear", QStyle::SP_DialogCloseButton },
    { "xmark.octagon", "dialog-error", QStyle::SP_MessageBoxCritical },
};

// Whether every visible pixel of `image` is one dark grey: a single-colour symbol drawn for a
// light background (the style's arrows, a theme's plain glyphs), as opposed to a coloured icon.
bool isDarkMonochrome(const QImage& image)
{
    // Only whether this ends above zero matters; see the return below.
    int seen = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The cast relies on the 32-bit format scaledPixmap converts to beforehand; an image of
        // another depth would be read with the wrong pixel width.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Nearly transparent pixels are skipped: at low alpha the premultiplied channels hold
            // too few steps to recover a colour. It also keeps the divisions below from dividing
            // by zero.
            if (alpha < 32)
                continue;
            // Premultiplied: bring the channels back to their own values before comparing.
            const int r = qRed(pixel) * 255 / alpha;
            const int g = qGreen(pixel) * 255 / alpha;
            const int b = qBlue(pixel) * 255 / alpha;
            // A channel spread up to 24 counts as grey, and a highest channel up to 110 as dark.
            // At alpha 128, stored channels of 40 come back as 40 * 255 / 128 = 79 and pass. A
            // pixel of (20, 40, 90) has a spread of 70, and an even grey of 120 is too light: one
            // such pixel settles the answer for the whole image.
            if (std::max({ r, g, b }) - std::min({ r, g, b }) > 24 || std::max({ r, g, b }) > 110)
                return false;
            ++seen;
        }
    }
    // An image without a visible pixel does not count as a dark symbol, so the caller hands it
    // back untinted.
    return seen > 0;
}

// In the dark appearance a single-colour dark symbol would vanish into the background: it is
// drawn in the palette's text colour instead. Coloured icons, and every icon in the light
// appearance, are drawn as they are. Decided at each draw, so a change of appearance follows.
class AppearanceTintedEngine final : public QIconEngine {
public:
    // followingAppearance wraps only icons that are not null.
    explicit AppearanceTintedEngine(QIcon source)
        : source_(std::move(source))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The device's ratio is passed on so that a high-density screen can get a pixmap with more
        // pixels; a painter without a device counts as ratio 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // No paint device is known here, so the ratio is taken as 1. Like paint, this ends in
        // scaledPixmap, so both routes tint by the same rule.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Fetches the source's pixmap and returns it untouched unless it exists, the appearance is
    // dark and isDarkMonochrome accepts it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap = source_.pixmap(size, scale, mode, state);
        // Tested before the conversion below, so the light appearance costs no pixel scan.
        if (pixmap.isNull() || currentAppearance() != Appearance::dark)
            return pixmap;
        // isDarkMonochrome undoes the premultiplication, so it depends on this format. The tint is
        // painted on this image, while `pixmap` stays as the source gave it for the early return.
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!isDarkMonochrome(image))
            return pixmap;
        const QPalette palette = QApplication::palette();
        // Only the disabled mode has its own ink; normal, active and selected share the active
        // window text. The palette is read on each call, so a new text colour is picked up without
        // remaking the icon.
        const QColor ink = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        QPainter tint(&image);
        // SourceIn keeps the image's alpha and replaces its colour: with an opaque ink, a pixel at
        // alpha 128 becomes the ink at about half strength, so soft edges survive. The default
        // mode would fill the whole rectangle.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), ink);
        // The painter has to release the image before it is turned into a pixmap.
        tint.end();
        QPixmap tinted = QPixmap::fromImage(image);
        // Keeps the logical size: 32 pixels at ratio 2 must still be drawn 16 wide.
        tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
        return tinted;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Tinting changes colours and never dimensions, so the source's sizes hold for the wrapper
        // too.
        return source_.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return source_.availableSizes(mode, state);
    }

    // The source's name and null state are passed on, so code that asks the QIcon for them gets
    // the same answers as without the wrapper.
    QString iconName() override { return source_.name(); }
    bool isNull() override { return source_.isNull(); }
    // The copy wraps the same source; the caller owns the new engine.
    QIconEngine* clone() const override { return new AppearanceTintedEngine(source_); }
    // Names the kind of engine, not the icon: each instance gives the same key.
    QString key() const override { return QStringLiteral("AppearanceTintedEngine"); }

private:
    // The untinted icon. Tints are painted on copies of its pixmaps, so nothing has to be undone
    // when the appearance turns light.
    QIcon source_;
};

QIcon followingAppearance(QIcon icon)
{
    // A null icon is returned bare, as there is nothing to tint. Otherwise the QIcon takes
    // ownership of the new engine.
    return icon.isNull() ? icon : QIcon(new AppearanceTintedEngine(std::move(icon)));
}

} // namespace

QStringList knownSymbols()
{
    // Follows the order of the table, with a repeated symbol listed as often as it appears.
    QStringList names;
    for (const SymbolRow& row : symbolRows)
        names.append(QLatin1String(row.symbol));
    return names;
}

// The map inside has no lock, so calls belong on the GUI thread, like the style and widget they
// use.
QIcon symbolIcon(const QString& symbolName, const QWidget* widget)
{
    for (const SymbolRow& row : symbolRows) {
        if (symbolName != QLatin1String(row.symbol))
            continue;
        // Without a widget the application's style is used. Its address is part of the key, so
        // widgets with different styles get separate icons and those sharing one share the icon.
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // A style's stand-in icon is read from its image files each time it is asked for, and a
        // header row asks for its icons again whenever its comparison changes: each icon is made
        // once per icon theme and style. The tint follows the appearance when drawn, not here.
        static std::map<std::tuple<QString, QString, quintptr>, QIcon> made;
        // The theme name is read on each call, so after a switch of icon theme the lookup misses
        // the earlier entries and a new icon is made.
        const auto key = std::make_tuple(symbolName, QIcon::themeName(), reinterpret_cast<quintptr>(style));
        if (const auto found = made.find(key); found != made.end())
            return found->second;
        QIcon icon;
        if (const QIcon themed = QIcon::fromTheme(QLatin1String(row.themeName)); !themed.isNull())
            icon = followingAppearance(themed);
        else if (style)
            icon = followingAppearance(style->standardIcon(row.fallback, nullptr, widget));
        // Stored even when neither source gave an icon, so the search is not repeated for the same
        // key.
        made.emplace(key, icon);
        return icon;
    }
    // A blank button is a fault of the code: say which symbol lacks a row above.
    qCWarning(TAVLON_LOG("Chrome")).noquote() << QStringLiteral("No icon for the symbol \"%1\"").arg(symbolName);
    return QIcon();
}

} // namespace tavlon
