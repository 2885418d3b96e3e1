/*
 * Turns trevalux-cli's arguments into a TCliOptions and then into a configured profile controller.
 * ParseArguments checks each option's form alone; PrepareBatch then reads the --files-from list,
 * refuses repeated names under --skip-existing and keeps this worker's shard; ApplyChoices selects
 * the format in the controller as the window would, then the quality steps, the presets and each
 * explicit list entry, and fills the app options. kListOptions is the one table that ties each
 * list option to its field, its controller list, its short key and its JSON names, so parsing,
 * applying and FormatListing all walk it in the same order.
 */
#include "cli/cli_options.h"

#include <vector>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "profiles/quality.h"
#include "shell/conversion_rules.h"
#include "shell/parallel_rules.h"

namespace trevalux::cli {

namespace {

// A choice's position here is the index handed to SelectEntry for plAspectRatio, so the order must
// match that list.
const QStringList kAspectChoices {"Original", "4:3", "16:9"};

// --threads beyond this asks the codecs for more threads than any helps.
constexpr int kMaxThreads = 64;

// A whole number from AMin to AMax, or nothing.
std::optional<int> CountIn(const QString& AText, int AMin, int AMax)
{
    bool ok = false;
    // Both ends are allowed: with 1..16, "8" and "16" pass, while "0", "17" and "abc" give
    // nothing.
    const int value = AText.toInt(&ok);
    if (!ok || value < AMin || value > AMax)
        return std::nullopt;
    return value;
}

QString FromStd(const std::string& AText)
{
    return QString::fromStdString(AText);
}

// Positions of the 20 formats in the format list, in order.
const std::vector<int>& OfferedPositions()
{
    // Built once on the first call by skipping the separator rows; --format N is positions[N - 1].
    static const std::vector<int> positions = [] {
        std::vector<int> result;
        for (int i = 0; i < kFormatListEntryCount; ++i) {
            if (!IsFormatListSeparator(FormatListEntries[static_cast<size_t>(i)]))
                result.push_back(i);
        }
        return result;
    }();
    return positions;
}

// The key an entry can also be named by: a size without its label and
// blanks ("320 x 240 (VGA)" gives "320x240"), a rate up to its first blank
// ("29.97 fps" gives "29.97").
QString SizeKey(const std::string& AEntry)
{
    return FromStd(GetFrameSizeOOP(AEntry));
}
QString RateKey(const std::string& AEntry)
{
    const QString text = FromStd(AEntry);
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    // A text without a blank is its own key, e.g. "Auto" stays "Auto".
    return blank < 0 ? text : text.left(blank);
}

// The lists a profile fills whose entries the command line picks, in the
// order they are applied once the format and the quality steps are in place:
// the codecs, then the explicit entries. The quality steps select only bit
// rates, so an explicit bit rate after them wins.
struct TListOption {
    const char* Name; // the option, without "--"
    // The TCliOptions field holding the option's text, written by ParseArguments and read by
    // ApplyChoices through this member pointer.
    QString TCliOptions::*Value;
    TProfileList List;
    // Such an option is refused for a format without video and left out of its listing.
    bool VideoOnly;
    const char* Plural; // in "its ... are:"
    QString (*Key)(const std::string&); // the short form an entry may be named by
    const char* JsonEntries; // --list-formats --json: the entries
    const char* JsonDefault; // and the default
};

// The order is both the order the options are registered and the order their entries are applied:
// registration index i of the parser's list options matches entry i here.
const TListOption kListOptions[] = {
    {"video-codec", &TCliOptions::VideoCodec, plVideoCodec, true, "video codecs", RateKey, "videoCodecs",
        "videoCodec"},
    {"audio-codec", &TCliOptions::AudioCodec, plAudioCodec, false, "audio codecs", RateKey, "audioCodecs",
        "audioCodec"},
    {"size", &TCliOptions::Size, plVideoSize, true, "sizes", SizeKey, "sizes", "size"},
    {"framerate", &TCliOptions::FrameRate, plVideoFramerate, true, "frame rates", RateKey, "framerates",
        "framerate"},
    {"video-bitrate", &TCliOptions::VideoBitrate, plVideoBitrate, true, "video bit rates", RateKey,
        "videoBitrates", "videoBitrate"},
    {"audio-bitrate", &TCliOptions::AudioBitrate, plAudioBitrate, false, "audio bit rates", RateKey,
        "audioBitrates", "audioBitrate"},
    {"sample-rate", &TCliOptions::SampleRate, plSamplingRate, false, "sample rates", RateKey, "sampleRates",
        "sampleRate"},
};

QString EntryList(const TChoiceList& AList)
{
    QStringList entries;
    for (const std::string& entry : AList.Entries())
        entries.append(QLatin1Char('"') + FromStd(entry) + QLatin1Char('"'));
    return entries.join(QStringLiteral(", "));
}

// Position of the entry AText names in AList: exactly, or by its key
// (case-insensitive, blanks ignored); -1 when none.
int EntryIndex(const TChoiceList& AList, const QString& AText, QString (*AKey)(const std::string&))
{
    // The exact text is tried first; only when it fails is the short key compared.
    int found = AList.IndexOf(AText.toStdString());
    if (found < 0) {
        QString wanted = AText;
        // Blanks are removed only from the wanted text; the keys carry none, since SizeKey drops
        // them and RateKey stops at the first.
        wanted.remove(QLatin1Char(' '));
        bool wanted_is_number = false;
        const double wanted_number = wanted.toDouble(&wanted_is_number);
        for (int i = 0; i < AList.Count() && found < 0; ++i) {
            const QString key = AKey(AList.Entry(i));
            bool key_is_number = false;
            const double key_number = key.toDouble(&key_is_number);
            // "15" names "15.0 fps"; "320x240" names "320 x 240 (VGA)".
            if (wanted_is_number && key_is_number ? key_number == wanted_number
                                                  : key.compare(wanted, Qt::CaseInsensitive) == 0)
                found = i;
        }
    }
    return found;
}

// Position of AText in a fixed list, compared without regard to case.
int ChoiceIndex(const TChoiceList& AList, const QString& AText)
{
    for (int i = 0; i < AList.Count(); ++i) {
        // Whole text only, ignoring case; no short key applies to these fixed lists.
        if (FromStd(AList.Entry(i)).compare(AText, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TUsageError Error(const QString& AMessage)
{
    return TUsageError {AMessage};
}

bool ValidPair(const QString& APair)
{
    const qsizetype equals = APair.indexOf(QLatin1Char('='));
    // The name before "=" must not be empty ("=1" fails, "a=" passes), and no line break may
    // occur, since OptionLines puts one pair on each line.
    return equals > 0 && !APair.contains(QLatin1Char('\n')) && !APair.contains(QLatin1Char('\r'));
}

} // namespace

std::optional<TUsageError> ParseArguments(const QStringList& AArguments, TCliOptions& AOptions)
{
    QCommandLineParser parser;
    // A word after one dash counts as a long option, so "-format" works like "--format"; "-q" and
    // "-h" still match their own names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption format("format", "", "TEXT|N");
    const QCommandLineOption folder("output-folder", "", "DIR");
    const QCommandLineOption video_quality("video-quality", "", "Q");
    const QCommandLineOption audio_quality("audio-quality", "", "Q");
    const QCommandLineOption channels("channels", "", "Stereo|Mono");
    const QCommandLineOption volume("volume", "", "0..10");
    const QCommandLineOption aspect("aspect", "", "Original|4:3|16:9");
    const QCommandLineOption overwrite("overwrite");
    const QCommandLineOption threads("threads", "", "N");
    const QCommandLineOption jobs("jobs", "", "N");
    const QCommandLineOption input_option("input-option", "", "NAME=VALUE");
    const QCommandLineOption output_option("output-option", "", "NAME=VALUE");
    const QCommandLineOption files_from("files-from", "", "FILE");
    const QCommandLineOption null_separated("null");
    const QCommandLineOption shard("shard", "", "K/N");
    const QCommandLineOption skip_existing("skip-existing");
    const QCommandLineOption list_formats("list-formats");
    const QCommandLineOption json("json");
    const QCommandLineOption quiet(QStringList {"q", "quiet"});
    const QCommandLineOption help(QStringList {"h", "help"});
    parser.addOptions({format, folder, video_quality, audio_quality, channels, volume, aspect, overwrite,
        threads, jobs, input_option, output_option, files_from, null_separated, shard, skip_existing,
        list_formats, json, quiet, help});
    // Kept so each list option's values can be read back by the same index as its kListOptions
    // entry.
    std::vector<QCommandLineOption> list_options;
    for (const TListOption& option : kListOptions) {
        list_options.emplace_back(QString::fromLatin1(option.Name), QString(), QStringLiteral("ENTRY"));
        parser.addOption(list_options.back());
    }
    // Fails on an unknown option or a missing value; the parser's text becomes the usage error.
    if (!parser.parse(AArguments))
        return Error(parser.errorText());

    AOptions.Help = parser.isSet(help);
    AOptions.ListFormats = parser.isSet(list_formats);
    AOptions.Json = parser.isSet(json);
    AOptions.Quiet = parser.isSet(quiet);
    AOptions.Overwrite = parser.isSet(overwrite);
    // A single-valued option given twice counts with its last value.
    const auto last = [&parser](const QCommandLineOption& AOption) {
        const QStringList values = parser.values(AOption);
        return values.isEmpty() ? QString() : values.last();
    };
    AOptions.Format = last(format);
    AOptions.OutputFolder = last(folder);
    AOptions.VideoQuality = last(video_quality);
    AOptions.AudioQuality = last(audio_quality);
    for (size_t i = 0; i < list_options.size(); ++i)
        AOptions.*kListOptions[i].Value = last(list_options[i]);
    AOptions.Channels = last(channels);
    AOptions.Aspect = last(aspect);
    // Repeatable: every value is kept, in the order given.
    AOptions.InputOptions = parser.values(input_option);
    AOptions.OutputOptions = parser.values(output_option);
    AOptions.Files = parser.positionalArguments();
    AOptions.FilesFrom = last(files_from);
    AOptions.NullSeparated = parser.isSet(null_separated);
    AOptions.SkipExisting = parser.isSet(skip_existing);
    if (parser.isSet(shard)) {
        AOptions.Shard = ParseShard(last(shard));
        if (!AOptions.Shard)
            return Error(QStringLiteral("--shard takes K/N with 0 <= K < N (\"0/4\" .. \"3/4\"), not \"%1\"")
                             .arg(last(shard)));
    }
    // With --files-from missing, --null has nothing to apply to and is refused rather than
    // ignored.
    if (AOptions.NullSeparated && AOptions.FilesFrom.isEmpty())
        return Error(QStringLiteral("--null applies to the list of --files-from, and none is given"));

    if (parser.isSet(volume)) {
        bool ok = false;
        const int position = last(volume).toInt(&ok);
        if (!ok || position < kVolumeMinPosition || position > kVolumeMaxPosition)
            return Error(
                QStringLiteral("--volume takes a slider position from 0 to 10 (5 is 100%), not \"%1\"")
                    .arg(last(volume)));
        AOptions.Volume = position;
    }
    if (parser.isSet(threads)) {
        // Zero is accepted here: the help text gives it as all processor cores.
        AOptions.Threads = CountIn(last(threads), 0, kMaxThreads);
        if (!AOptions.Threads)
            return Error(QStringLiteral("--threads takes 0 (all cores), 1 (one thread per conversion) or a "
                                        "count up to %1, not \"%2\"")
                             .arg(kMaxThreads)
                             .arg(last(threads)));
    }
    if (parser.isSet(jobs)) {
        // The upper bound depends on this machine's ideal thread count, so the same --jobs can
        // pass on one machine and fail on another.
        const int most = MaxSimultaneousConversions(QThread::idealThreadCount());
        AOptions.Jobs = CountIn(last(jobs), 1, most);
        if (!AOptions.Jobs)
            return Error(QStringLiteral("--jobs takes a count of files converted at once from 1 to %1 (twice "
                                        "the processor cores), not \"%2\"")
                             .arg(most)
                             .arg(last(jobs)));
    }
    // Only checked here; the user's spelling is kept, and ApplyChoices matches it again without
    // regard to case.
    if (parser.isSet(aspect) && !kAspectChoices.contains(AOptions.Aspect, Qt::CaseInsensitive))
        return Error(QStringLiteral("--aspect takes Original, 4:3 or 16:9, not \"%1\"").arg(AOptions.Aspect));
    if (parser.isSet(channels) && AOptions.Channels.compare("Stereo", Qt::CaseInsensitive) != 0
        && AOptions.Channels.compare("Mono", Qt::CaseInsensitive) != 0)
        return Error(QStringLiteral("--channels takes Stereo or Mono, not \"%1\"").arg(AOptions.Channels));
    // Both repeatable lists are checked, and the first bad pair ends parsing.
    for (const QStringList* pairs : {&AOptions.InputOptions, &AOptions.OutputOptions}) {
        for (const QString& pair : *pairs) {
            if (!ValidPair(pair))
                return Error(
                    QStringLiteral("--input-option and --output-option take NAME=VALUE on one line, not "
                                   "\"%1\"")
                        .arg(pair));
        }
    }
    // --help and --list-formats run without inputs; a named list that turns out empty is caught
    // later by ReadFilesFrom.
    if (!AOptions.Help && !AOptions.ListFormats && AOptions.Files.isEmpty() && AOptions.FilesFrom.isEmpty())
        return Error(QStringLiteral("no input file given"));
    return std::nullopt;
}

std::optional<TUsageError> PrepareBatch(TCliOptions& AOptions, std::FILE* AInput)
{
    // The list is read first, so the name check and the sharding below cover listed files as well
    // as those given as arguments.
    if (const std::optional<TUsageError> error = ReadFilesFrom(AOptions, AInput))
        return error;
    // Checked on the whole list, so that every worker of a sharded batch
    // refuses alike.
    if (AOptions.SkipExisting) {
        if (const QString shared = SharedBaseName(AOptions.Files); !shared.isEmpty())
            return Error(
                QStringLiteral("with --skip-existing every input needs a name of its own, but two are "
                               "named \"%1\" (without extension): their outputs would share a name")
                    .arg(shared));
    }
    // Filtering keeps the list's order; a worker whose shard is empty ends with no files, which
    // the help text treats as nothing to convert.
    if (AOptions.Shard) {
        QStringList mine;
        for (const QString& file : AOptions.Files) {
            if (InShard(file, *AOptions.Shard))
                mine.append(file);
        }
        AOptions.Files = mine;
    }
    return std::nullopt;
}

std::optional<TUsageError> ReadFilesFrom(TCliOptions& AOptions, std::FILE* AInput)
{
    if (AOptions.FilesFrom.isEmpty())
        return std::nullopt;
    QFile list;
    // "-" reads the stream the caller passes; any other text names a file, which the comma
    // expression sets before opening.
    const bool opened = AOptions.FilesFrom == QLatin1String("-")
        ? list.open(AInput, QIODevice::ReadOnly)
        : (list.setFileName(AOptions.FilesFrom), list.open(QIODevice::ReadOnly));
    if (!opened)
        return Error(
            QStringLiteral("cannot read the list %1: %2").arg(AOptions.FilesFrom, list.errorString()));
    const QByteArray data = list.readAll();
    // A failed read is reported even though the open succeeded, rather than converting a partial
    // list.
    if (list.error() != QFileDevice::NoError)
        return Error(
            QStringLiteral("cannot read the list %1: %2").arg(AOptions.FilesFrom, list.errorString()));
    // Listed files follow those given as arguments. The empty check only triggers when both are
    // empty, since parsing refused a run with neither.
    AOptions.Files += SplitFileList(data, AOptions.NullSeparated);
    if (AOptions.Files.isEmpty())
        return Error(QStringLiteral("no input file given (the list %1 is empty)").arg(AOptions.FilesFrom));
    return std::nullopt;
}

// Two lines: the message after the program's name, then the hint to run --help.
QString UsageErrorText(const TUsageError& AError)
{
    return QStringLiteral("trevalux-cli: %1\nTry 'trevalux-cli --help' for more information.\n")
        .arg(AError.Message);
}

// The rules stated here, such as matching entries by number or text and the order choices apply,
// describe EntryIndex and ApplyChoices, so a change to those must be reflected here.
QString HelpText()
{
    return QStringLiteral(
        "Usage: trevalux-cli [OPTION]... FILE...\n"
        "Converts every FILE, in order, into the output folder in the chosen format.\n"
        "Each output is named after its input with the format's extension; an existing\n"
        "file gets \"-1\", \"-2\" ... added unless --overwrite is given. A file the list\n"
        "still has to read is never overwritten.\n"
        "\n"
        "Options:\n"
        "  --format TEXT|N         the format's exact display text, or N = 1..20 in the\n"
        "                          order of --list-formats (default: 1, \"iPhone (*.mp4)\")\n"
        "  --output-folder DIR     where the outputs go (default: the current directory)\n"
        "  --video-quality Q       Highest, Higher, Normal, Lower or Lowest (default Normal)\n"
        "  --audio-quality Q       likewise for the audio bit rate\n"
        "  --video-codec ENTRY     an entry of the format's video codec list\n"
        "  --audio-codec ENTRY     an entry of the format's audio codec list (the 3GP, 3G2,\n"
        "                          iPod, iPod Touch and Apple TV formats always use their\n"
        "                          own audio codec)\n"
        "  --size ENTRY            an entry of the format's size list, exactly or by its\n"
        "                          numbers (\"320x240\"); default: the format's own\n"
        "  --framerate ENTRY       an entry of the format's frame rate list, exactly or by\n"
        "                          its leading number (\"29.97\"); \"Auto\" means 25 fps\n"
        "  --video-bitrate ENTRY   an entry of the format's video bit rate list, exactly\n"
        "                          or by its leading number (\"1500\" for \"1500 Kbps\")\n"
        "  --audio-bitrate ENTRY   likewise for the audio bit rate (\"7400\" for \"7400 bps\")\n"
        "  --sample-rate ENTRY     likewise for the sample rate (\"44100\" for \"44100 Hz\")\n"
        "                          Entries are matched without regard to case; an entry the\n"
        "                          format does not offer is a usage error that lists them.\n"
        "                          --list-formats shows every format's entries.\n"
        "  --channels Stereo|Mono  audio channels (the iPod, iPod Touch and Apple TV\n"
        "                          formats keep the input's channels; 3GP and 3G2 are\n"
        "                          always mono)\n"
        "  --volume 0..10          volume slider position: 0 is 0%, 5 is 100% (default),\n"
        "                          10 is 200%\n"
        "  --aspect Original|4:3|16:9\n"
        "                          display aspect of the output (default Original: the\n"
        "                          input's picture shape)\n"
        "  --overwrite             replace existing files of the output names\n"
        "  --threads N             threads of each conversion: 0 uses all processor cores\n"
        "                          (the default: the codecs pick their threads and the\n"
        "                          reading, the picture and the sound work run side by\n"
        "                          side), 1 keeps each conversion on one thread (the\n"
        "                          outputs are byte for byte those of earlier versions),\n"
        "                          N > 1 asks the codecs for N threads\n"
        "  --jobs N                convert up to N files at once (default 1), up to twice\n"
        "                          the processor cores; with --threads 1, N = the number\n"
        "                          of cores uses them all for a batch. Two files of one\n"
        "                          name converting at once never take one output name\n"
        "  --input-option NAME=VALUE\n"
        "  --output-option NAME=VALUE\n"
        "                          transcoder options (repeatable), appended to the extra\n"
        "                          option text of each task's input or output record. That\n"
        "                          text is applied before the record's own fields, so the\n"
        "                          format's settings (codecs, size, bit rates, frame rate,\n"
        "                          sample rate, channels, volume, aspect) override an\n"
        "                          option that sets the same thing. Example:\n"
        "                          --input-option autorotate=0 keeps the stored picture of\n"
        "                          a video that asks to be turned (phone clips); with 1,\n"
        "                          the default, it is turned upright\n"
        "  --files-from FILE       also convert the files listed in FILE, one path a line\n"
        "                          (\"-\": standard input)\n"
        "  --null                  the list of --files-from is NUL-separated\n"
        "  --shard K/N             convert only this worker's share of the files: those\n"
        "                          whose path, as given, hashes to K modulo N (FNV-1a,\n"
        "                          64 bits, of the path's bytes). N workers with K = 0 ..\n"
        "                          N-1 given the same list convert every file once\n"
        "  --skip-existing         a file whose output name exists is reported \"Skipped\"\n"
        "                          and not converted again (outputs get their name only\n"
        "                          when complete, so a stopped batch resumes); two inputs\n"
        "                          of one name (without extension) are then a usage error\n"
        "  --list-formats          the 20 formats with every list's entries and default\n"
        "  --json                  one JSON result object per file, one per line, on\n"
        "                          standard output: input, output, result (\"Done\",\n"
        "                          \"Fail\", \"Abort\", \"Skipped\" or null when not\n"
        "                          converted), reason, seconds, outputBytes, skipped ...\n"
        "                          (with --list-formats: one object per format)\n"
        "  -q, --quiet             no progress line, results or summary; failures still\n"
        "                          go to standard error\n"
        "  -h, --help              this text\n"
        "\n"
        "On a terminal a progress line per file shows on standard error. Ctrl-C stops the\n"
        "run like the Stop button: the file being converted ends \"Abort\".\n"
        "\n"
        "While a file converts, its output is written under a hidden name (\".NAME.XXXXXX.EXT\")\n"
        "in the output folder and gets its name when it ends \"Done\" (or \"Abort\"),\n"
        "never replacing a file that appeared meanwhile: it takes the next \"-N\" then.\n"
        "Several runs can thus write into one folder at once. \"Fail\" removes it.\n"
        "Desktop program settings are neither read nor written.\n"
        "\n"
        "The choices are applied in this order: the format (which fills its lists with\n"
        "their defaults), the codecs, the quality steps, then the explicit entries. So\n"
        "--video-bitrate and --audio-bitrate win over --video-quality and --audio-quality.\n"
        "\n"
        "Exit status: 0 when every converted file ended \"Done\" (or there was nothing to\n"
        "convert: every file \"Skipped\", or none in the shard), 1 when any ended \"Fail\"\n"
        "or \"Abort\" (or none of the files could be converted), 2 for a usage error.\n");
}

int FormatListPosition(const QString& AFormat)
{
    const std::vector<int>& positions = OfferedPositions();
    bool is_number = false;
    // Any text that parses as a number is taken as a position: "3" gives positions[2], while "0"
    // and "21" give -1 and never fall back to a text match.
    const int number = AFormat.toInt(&is_number);
    if (is_number)
        return number >= 1 && number <= static_cast<int>(positions.size())
            ? positions[static_cast<size_t>(number - 1)]
            : -1;
    for (int position : positions) {
        // The display text must match exactly, case included, unlike the list entries.
        if (FromStd(std::string(FormatListEntries[static_cast<size_t>(position)])) == AFormat)
            return position;
    }
    return -1;
}

std::optional<TUsageError> ApplyChoices(
    const TCliOptions& AOptions, TProfileController& AProfiles, TAppOptions& AAppOptions)
{
    const int position
        = AOptions.Format.isEmpty() ? OfferedPositions().front() : FormatListPosition(AOptions.Format);
    if (position < 0)
        return Error(QStringLiteral("--format \"%1\" names none of the 20 formats; see --list-formats")
                         .arg(AOptions.Format));
    // As the window starts: the format and the quality steps are in place
    // before the format selection and the presets run once.
    AProfiles.SetSelection(plOutputFormat, position);
    // A reference into the controller's live lists, so it reflects each selection made through
    // AProfiles.
    const TProfileLists& lists = AProfiles.Lists();
    const QString format = FromStd(lists.ComboOutputFormat.Text());
    const bool video = !IsAudioEntry(lists.ComboOutputFormat.Text());

    const auto disabled = [&format](const QString& AOption) {
        return Error(QStringLiteral("%1 does not apply to \"%2\", which has no video").arg(AOption, format));
    };
    // Video quality needs a video format; audio quality is accepted for every format.
    if (!AOptions.VideoQuality.isEmpty()) {
        if (!video)
            return disabled(QStringLiteral("--video-quality"));
        const int index = ChoiceIndex(lists.ComboVideoQuality, AOptions.VideoQuality);
        if (index < 0)
            return Error(QStringLiteral("--video-quality takes one of %1, not \"%2\"")
                             .arg(EntryList(lists.ComboVideoQuality), AOptions.VideoQuality));
        AProfiles.SetSelection(plVideoQuality, index);
    }
    if (!AOptions.AudioQuality.isEmpty()) {
        const int index = ChoiceIndex(lists.ComboAudioQuality, AOptions.AudioQuality);
        if (index < 0)
            return Error(QStringLiteral("--audio-quality takes one of %1, not \"%2\"")
                             .arg(EntryList(lists.ComboAudioQuality), AOptions.AudioQuality));
        AProfiles.SetSelection(plAudioQuality, index);
    }
    // FormShow runs the format selection and the presets once, filling each list with its
    // defaults; explicit entries must come after it or they would be replaced.
    AProfiles.FormShow();

    for (const TListOption& option : kListOptions) {
        const QString& wanted = AOptions.*option.Value;
        if (wanted.isEmpty())
            continue;
        const QString name = QStringLiteral("--") + QString::fromLatin1(option.Name);
        // The format's video state is checked before the list is searched, so a video option on an
        // audio format reports that it does not apply instead of listing an empty set.
        if (option.VideoOnly && !video)
            return disabled(name);
        const TChoiceList& list = AProfiles.List(option.List);
        const int index = EntryIndex(list, wanted, option.Key);
        if (index < 0)
            return Error(QStringLiteral("%1 \"%2\" is not offered by \"%3\"; its %4 are: %5")
                             .arg(name, wanted, format, QString::fromLatin1(option.Plural), EntryList(list)));
        AProfiles.SelectEntry(option.List, index);
    }
    if (!AOptions.Channels.isEmpty())
        AProfiles.SelectEntry(plAudioChannels, ChoiceIndex(lists.ComboAudioChannels, AOptions.Channels));
    if (!AOptions.Aspect.isEmpty()) {
        for (int i = 0; i < kAspectChoices.size(); ++i) {
            // "16:9" in any case selects index 2, its position in kAspectChoices.
            if (kAspectChoices[i].compare(AOptions.Aspect, Qt::CaseInsensitive) == 0)
                AProfiles.SelectEntry(plAspectRatio, i);
        }
    }
    // Without --volume the app options keep their own volume position.
    if (AOptions.Volume)
        AAppOptions.VolumePosition = *AOptions.Volume;
    // Overwrite, threads and simultaneous conversions are always set, so no earlier value in
    // AAppOptions survives; without --threads and --jobs their defaults apply.
    AAppOptions.Overwrite = AOptions.Overwrite;
    AAppOptions.Threads = AOptions.Threads.value_or(kThreadsAllCores);
    AAppOptions.SetSimultaneousConversions(AOptions.Jobs.value_or(kSimultaneousDefault));
    AAppOptions.OutputFolder
        = AOptions.OutputFolder.isEmpty() ? QDir::currentPath() : QDir(AOptions.OutputFolder).absolutePath();
    return std::nullopt;
}

std::string OptionLines(const QStringList& APairs)
{
    // {"a=1", "b=2"} gives "a=1\nb=2"; ValidPair's ban on line breaks keeps each pair on its own
    // line.
    return APairs.join(QLatin1Char('\n')).toStdString();
}

QString FormatListing(bool AJson)
{
    QString text;
    int number = 0;
    for (int position : OfferedPositions()) {
        ++number;
        // The lists as a window started with this format shows them.
        TAppOptions options;
        TProfileController controller(options);
        controller.SetSelection(plOutputFormat, position);
        controller.FormShow();
        const TProfileLists& lists = controller.Lists();
        const QString display = FromStd(lists.ComboOutputFormat.Text());
        const QString extension = FromStd(OutputExtension(lists.CurrentFormatCode));
        // Taken from whether the size list is enabled once the presets have run.
        const bool video = lists.ComboVideoSize.Enabled;
        if (AJson) {
            QJsonObject object;
            object["number"] = number;
            object["format"] = display;
            object["extension"] = extension;
            object["video"] = video;
            const auto add = [&object](const TChoiceList& AList, const char* AEntries, const char* ADefault) {
                QJsonArray entries;
                for (const std::string& entry : AList.Entries())
                    entries.append(FromStd(entry));
                object[QLatin1String(AEntries)] = entries;
                object[QLatin1String(ADefault)] = FromStd(AList.Text());
            };
            for (const TListOption& option : kListOptions) {
                // Video-only lists are left out of an audio format's object, just as in the text
                // listing.
                if (video || !option.VideoOnly)
                    add(controller.List(option.List), option.JsonEntries, option.JsonDefault);
            }
            add(lists.ComboAudioChannels, "channels", "channel");
            // Compact output keeps each format's object on a single line.
            text += QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))
                + QLatin1Char('\n');
            continue;
        }
        const auto line = [&text](const QString& AOption, const TChoiceList& AList) {
            QStringList entries;
            for (int i = 0; i < AList.Count(); ++i) {
                QString entry = FromStd(AList.Entry(i));
                if (i == AList.ItemIndex())
                    entry += QStringLiteral(" [default]");
                entries.append(entry);
            }
            // A negative width left-aligns: the option name and its colon are padded to 16 columns
            // so the entries line up.
            text += QStringLiteral("      %1 %2\n")
                        .arg(AOption + QLatin1Char(':'), -16)
                        .arg(entries.join(", "));
        };
        // The number is right-aligned in two columns; an audio format gets ", audio only" after
        // its extension.
        text += QStringLiteral("%1. %2  (%3%4)\n")
                    .arg(number, 2)
                    .arg(display, extension, video ? QString() : QStringLiteral(", audio only"));
        for (const TListOption& option : kListOptions) {
            if (video || !option.VideoOnly)
                line(QStringLiteral("--") + QString::fromLatin1(option.Name), controller.List(option.List));
        }
        line(QStringLiteral("--channels"), lists.ComboAudioChannels);
    }
    // The footer appears only in the text listing; JSON output is the per-format objects alone.
    if (!AJson)
        text += QStringLiteral(
            "The bit rate defaults are those of the Normal quality steps.\n"
            "Every format: --video-quality/--audio-quality Highest, Higher, Normal [default], "
            "Lower, Lowest; --volume 0..10 [5]; --aspect Original [default], 4:3, 16:9\n");
    return text;
}

} // namespace trevalux::cli
