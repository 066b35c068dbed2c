#include "cli/CliApplication.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelko"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelko Converter"));

    pelko::SettingsPreferenceStore preferences;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const pelko::CliEnvironment environment{
        .preferences = preferences,
        .searchPaths = pelko::FFmpegSearchPaths::platformDefault(),
        .out = out,
        .err = err,
    };
    return QCoro::waitFor(pelko::runCli(QCoreApplication::arguments().mid(1), environment));
}
