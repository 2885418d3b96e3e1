// The command line of trevalux-cli: what was asked, checked against the
// chosen format's choice lists, and applied to the lists and options the
// conversion driver reads.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "cli/batch.h"
#include "profiles/choice_list.h"
#include "shell/profile_controller.h"
#include "shell/settings_store.h"

namespace trevalux::cli {

struct TCliOptions {
    QStringList Files;
    QString Format; // display text or 1..20; empty: the first format
    QString OutputFolder; // empty: the current directory
    QString VideoQuality; // "Highest" .. "Lowest"; empty: "Normal"
    QString AudioQuality;
    // Entries of the format's lists, exactly or by their leading number
    // (the size also by "WxH"); empty: the format's default.
    QString VideoCodec;
    QString AudioCodec;
    QString Size;
    QString FrameRate;
    QString VideoBitrate;
    QString AudioBitrate;
    QString SampleRate;
    QString Channels; // "Stereo" or "Mono"
    std::optional<int> Volume; // slider position 0..10
    QString Aspect; // "Original", "4:3" or "16:9"
    bool Overwrite = false;
    // --threads: 0 all cores (default), 1 one thread per conversion, N.
    std::optional<int> Threads;
    // --jobs: files converted at once (default 1).
    std::optional<int> Jobs;
    QStringList InputOptions; // NAME=VALUE
    QStringList OutputOptions;
    QString FilesFrom; // a list of files to add to Files; "-": standard input
    bool NullSeparated = false; // that list is NUL-separated
    std::optional<TShard> Shard;
    bool SkipExisting = false;
    bool ListFormats = false;
    bool Json = false;
    bool Quiet = false;
    bool Help = false;
};

// A usage error: the message for the user (without the program name).
struct TUsageError {
    QString Message;
};

// What standard error shows for AError: the program name, the message and a
// pointer to --help, each on a line of its own.
QString UsageErrorText(const TUsageError& AError);

// Parses AArguments (the program name first). Nothing about formats is
// checked here.
std::optional<TUsageError> ParseArguments(const QStringList& AArguments, TCliOptions& AOptions);

// Adds the files of AOptions.FilesFrom (read from AInput when it is "-")
// to AOptions.Files; a list that cannot be read is a usage error.
std::optional<TUsageError> ReadFilesFrom(TCliOptions& AOptions, std::FILE* AInput);

// The batch of this run: ReadFilesFrom, the check that --skip-existing can
// tell every input's output apart (on the whole list), then only the files
// of the --shard, in their listed order.
std::optional<TUsageError> PrepareBatch(TCliOptions& AOptions, std::FILE* AInput);

// The help text.
QString HelpText();

// Position in the format list of the 20 offered formats (separators left
// out) for a display text or a number 1..20; -1 when it names none.
int FormatListPosition(const QString& AFormat);

// Selects the format and applies every choice through AProfiles and to
// AAppOptions, as the desktop window would: format and quality steps as if
// restored at start-up, then the codecs, then the explicit entries (size,
// frame rate, bit rates, sample rate, channels, aspect) as the user's picks,
// so an explicit bit rate wins over a quality step; volume, overwrite,
// folder, threads and jobs.
std::optional<TUsageError> ApplyChoices(
    const TCliOptions& AOptions, TProfileController& AProfiles, TAppOptions& AAppOptions);

// The "name=value" lines for the records' extra option text.
std::string OptionLines(const QStringList& APairs);

// --list-formats: the 20 formats with every list's entries and default, as
// text or as one JSON object per line.
QString FormatListing(bool AJson);

} // namespace trevalux::cli
