// Writes the brand icon into a hicolor icon theme tree at build time:
// render_icons OUTPUT_FOLDER ICON_NAME SIZE...
#include "AppBrandIcon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Drawing needs no screen; the build may run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: render_icons OUTPUT_FOLDER ICON_NAME SIZE...\n", stderr);
        return 2;
    }
    for (const QString &argument : arguments.mid(3)) {
        const int size = argument.toInt();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[1]).arg(size);
        const QImage image = pelko::AppBrandIconRenderer::renderedImage(size);
        if (size < 1 || image.isNull() || !QDir().mkpath(folder) ||
            !image.save(folder + QLatin1Char('/') + arguments[2] + QStringLiteral(".png"))) {
            std::fprintf(stderr, "render_icons: cannot write the %s icon\n", qPrintable(argument));
            return 1;
        }
    }
    return 0;
}
