// trevalux-cli: converts files without windows, on the same driver and
// profiles as the desktop program.
#include <cstdio>

#include <QCoreApplication>

#include "cli/cli_options.h"
#include "cli/cli_run.h"

int main(int argc, char* argv[])
{
    // The application object is created before the arguments are read through
    // QCoreApplication::arguments(), and it stays alive for RunConversion, which runs inside its
    // event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trevalux-cli"));
    using namespace trevalux::cli;

    TCliOptions options;
    // A parse failure is reported on stderr and ends the program with status 2, before help or the
    // format listing is looked at.
    if (const std::optional<TUsageError> error = ParseArguments(QCoreApplication::arguments(), options)) {
        std::fputs(UsageErrorText(*error).toLocal8Bit().constData(), stderr);
        return kExitUsage;
    }
    // Help is checked before the format listing, so with both options only the help text is
    // printed; either way nothing is converted and the status is 0.
    if (options.Help) {
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return kExitDone;
    }
    if (options.ListFormats) {
        std::fputs(FormatListing(options.Json).toLocal8Bit().constData(), stdout);
        return kExitDone;
    }
    // Batch preparation, which is handed stdin, comes only after the help and listing exits, so
    // those paths never reach it.
    if (const std::optional<TUsageError> error = PrepareBatch(options, stdin)) {
        std::fputs(UsageErrorText(*error).toLocal8Bit().constData(), stderr);
        return kExitUsage;
    }
    return RunConversion(options);
}
