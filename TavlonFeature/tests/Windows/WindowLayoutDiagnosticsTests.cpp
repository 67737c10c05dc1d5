/*
 * Checks that the layout dump is written only when its flag is set and the window is still open,
 * and that its text keeps a fixed shape. The fixture shows a 600 by 400 window with a toolbar
 * above a label, and holds the flag in a settings file in a temporary folder. The tests on that
 * fixture install a message handler first, then schedule dumps, wait, and read the captured lines.
 * Rectangle formatting is tested apart, without a window.
 */
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolBar>

#include <memory>

#include "Settings/UserDefaults.h"
#include "TestSupport.h"
#include "Windows/WindowLayoutDiagnostics.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Collects the messages of the "WindowLayout" category while it lives.
class LayoutLog {
public:
    LayoutLog()
    {
        // Qt takes a plain function as handler, so the static handle() finds its object through
        // this pointer. Only one LayoutLog may live at a time: a second would take over the
        // pointer and clear it when destroyed.
        current = this;
        previous_ = qInstallMessageHandler(&LayoutLog::handle);
    }
    ~LayoutLog()
    {
        qInstallMessageHandler(previous_);
        current = nullptr;
    }

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Messages that do not match are dropped, not passed on to the previous handler, so other
        // log output is silent while the object lives.
        if (current && type == QtInfoMsg && QLatin1String(context.category) == "dev.hollowmere.tavlon.WindowLayout")
            current->lines.append(message);
    }
    static inline LayoutLog* current = nullptr;
    QtMessageHandler previous_;
};

class WindowLayoutDiagnosticsTest : public ::testing::Test {
protected:
    WindowLayoutDiagnosticsTest()
    {
        auto* toolBar = new QToolBar(&window);
        toolBar->setObjectName(QStringLiteral("comparisonToolbar"));
        toolBar->addAction(QStringLiteral("Swap"));
        window.addToolBar(toolBar);
        // The main window takes ownership of the label, as it does of the toolbar through its
        // parent.
        window.setCentralWidget(new QLabel(QStringLiteral("content")));
        window.resize(600, 400);
        window.show();
    }

    void setFlag(const QVariant& value) { defaults->setValue(QStringLiteral("TavlonLogWindowLayout"), value); }
    // Gives a dump scheduled with no delay the time to run.
    static void settle()
    {
        // The condition never holds, so the wait uses up its whole limit. That also outlasts the
        // delay of 10 used for the closed window.
        waitUntil([] { return false; }, 30);
    }

    // Declared before defaults, whose file lies in this folder: members are built in this order
    // and destroyed in reverse.
    TempFolder folder;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath(QStringLiteral("defaults.json")));
    QMainWindow window;
};

TEST(WindowLayoutDescribeTest, RectanglesAreWrittenWithTheirIntegerParts)
{
    EXPECT_EQ(WindowLayoutDiagnostics::describe(QRectF(0, 0, 1200, 800)), QStringLiteral("(0,0 1200x800)"));
    // Fractions are cut off toward zero, not rounded or floored: -3.7 becomes -3, not -4, and
    // 799.99 becomes 799.
    EXPECT_EQ(
        WindowLayoutDiagnostics::describe(QRectF(10.9, -3.7, 1199.6, 799.99)), QStringLiteral("(10,-3 1199x799)"));
}

TEST_F(WindowLayoutDiagnosticsTest, WithoutTheFlagNothingIsWritten)
{
    LayoutLog log;
    // The first call runs with the flag absent, the second with it set to false; neither may
    // write.
    WindowLayoutDiagnostics::scheduleDump(&window, defaults.get(), 0);
    setFlag(false);
    WindowLayoutDiagnostics::scheduleDump(&window, defaults.get(), 0);
    settle();
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(WindowLayoutDiagnosticsTest, AWindowClosedBeforeTheDelayWritesNothing)
{
    LayoutLog log;
    setFlag(true);
    WindowLayoutDiagnostics::scheduleDump(&window, defaults.get(), 10);
    window.close();
    settle();
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(WindowLayoutDiagnosticsTest, TheDumpDescribesTheWindowTop)
{
    LayoutLog log;
    setFlag(true);
    WindowLayoutDiagnostics::scheduleDump(&window, defaults.get(), 0);
    // The wait ends at the first captured line, so the checks below rely on the dump writing all
    // its lines in one go.
    ASSERT_TRUE(waitUntil([&] { return !log.lines.isEmpty(); }, 10000));

    const QStringList& lines = log.lines;
    // The toolbar's height depends on the style, so it is read from where the central widget
    // starts. With a height of 40, the layout rectangle would be (0,40 600x360).
    const int toolBarHeight = window.centralWidget()->y();
    // Six heading lines (0 to 5), 19 probe lines (6 to 24), the second heading (25) and at least
    // one view make 27. Asserted first because the indexing below needs them.
    ASSERT_GE(lines.size(), 27);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--- Tavlon window layout (")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("window frame (")));
    EXPECT_EQ(lines[2], QStringLiteral("contentLayoutRect (0,%1 600x%2)").arg(toolBarHeight).arg(400 - toolBarHeight));
    EXPECT_EQ(lines[3], QStringLiteral("titlebarTransparent false toolbar comparisonToolbar style 0"));
    EXPECT_EQ(lines[4], QStringLiteral("contentView (0,0 600x400) reserved-for-titlebar %1pt").arg(toolBarHeight));
    EXPECT_EQ(lines[5], QStringLiteral("--- what the mouse hits, top of content view downward (x=300) ---"));
    for (int k = 0; k <= 72; k += 4)
        EXPECT_TRUE(lines[6 + k / 4].startsWith(QStringLiteral("  %1pt below top -> ").arg(k))) << k;
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral("QToolBar")));
    EXPECT_TRUE(lines[24].endsWith(QStringLiteral("QLabel")));
    EXPECT_EQ(lines[25], QStringLiteral("--- views overlapping the top 72pt (front to back) ---"));

    // Front to back, children two spaces deeper than their parent.
    const QStringList views = lines.mid(26);
    EXPECT_TRUE(views.contains(
        QStringLiteral("QLabel (0,%1 600x%2) hidden=false alpha=1.00").arg(toolBarHeight).arg(400 - toolBarHeight)));
    // The pattern has to match the whole entry, so an indented toolbar line would not be found.
    // This fixes the toolbar at the outermost level and its first child, on the next line, at two
    // spaces.
    const qsizetype toolBarLine = views.indexOf(QRegularExpression(QStringLiteral("QToolBar \\(0,0 600x\\d+\\) .*")));
    ASSERT_GE(toolBarLine, 0) << views.join(QLatin1Char('\n')).toStdString();
    ASSERT_LT(toolBarLine + 1, views.size());
    EXPECT_TRUE(views[toolBarLine + 1].startsWith(QStringLiteral("  Q")));
}

} // namespace
