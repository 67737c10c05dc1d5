#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answer --version before any window system is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tavlon %s\n", TAVLON_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlon"));
    QApplication::setOrganizationDomain(QStringLiteral("dev.hollowmere.tavlon"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLON_VERSION));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavlon"));
    window.setObjectName(QStringLiteral("tavlon.window.main"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
