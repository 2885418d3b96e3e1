#include "cli/cli_options.h"

#include <vector>

#include <QCommandLineParser>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "profiles/quality.h"
#include "shell/conversion_rules.h"

namespace trevalux::cli {

namespace {

const QStringList kAspectChoices {"Original", "4:3", "16:9"};

QString FromStd(const std::string& AText)
{
    return QString::fromStdString(AText);
}

// Positions of the 20 formats in the format list, in order.
const std::vector<int>& OfferedPositions()
{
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
    return blank < 0 ? text : text.left(blank);
}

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
    int found = AList.IndexOf(AText.toStdString());
    if (found < 0) {
        QString wanted = AText;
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
    return equals > 0 && !APair.contains(QLatin1Char('\n')) && !APair.contains(QLatin1Char('\r'));
}

// The lists as a window started with format APosition shows them.
TProfileLists ListsFor(int APosition)
{
    TAppOptions options;
    TProfileController controller(options);
    controller.SetSelection(plOutputFormat, APosition);
    controller.FormShow();
    return controller.Lists();
}

} // namespace

std::optional<TUsageError> ParseArguments(const QStringList& AArguments, TCliOptions& AOptions)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption format("format", "", "TEXT|N");
    const QCommandLineOption folder("output-folder", "", "DIR");
    const QCommandLineOption video_quality("video-quality", "", "Q");
    const QCommandLineOption audio_quality("audio-quality", "", "Q");
    const QCommandLineOption size("size", "", "SIZE");
    const QCommandLineOption rate("framerate", "", "RATE");
    const QCommandLineOption channels("channels", "", "Stereo|Mono");
    const QCommandLineOption volume("volume", "", "0..10");
    const QCommandLineOption aspect("aspect", "", "Original|4:3|16:9");
    const QCommandLineOption overwrite("overwrite");
    const QCommandLineOption input_option("input-option", "", "NAME=VALUE");
    const QCommandLineOption output_option("output-option", "", "NAME=VALUE");
    const QCommandLineOption list_formats("list-formats");
    const QCommandLineOption json("json");
    const QCommandLineOption quiet(QStringList {"q", "quiet"});
    const QCommandLineOption help(QStringList {"h", "help"});
    parser.addOptions({format, folder, video_quality, audio_quality, size, rate, channels, volume, aspect,
        overwrite, input_option, output_option, list_formats, json, quiet, help});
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
    AOptions.Size = last(size);
    AOptions.FrameRate = last(rate);
    AOptions.Channels = last(channels);
    AOptions.Aspect = last(aspect);
    AOptions.InputOptions = parser.values(input_option);
    AOptions.OutputOptions = parser.values(output_option);
    AOptions.Files = parser.positionalArguments();

    if (parser.isSet(volume)) {
        bool ok = false;
        const int position = last(volume).toInt(&ok);
        if (!ok || position < kVolumeMinPosition || position > kVolumeMaxPosition)
            return Error(
                QStringLiteral("--volume takes a slider position from 0 to 10 (5 is 100%), not \"%1\"")
                    .arg(last(volume)));
        AOptions.Volume = position;
    }
    if (parser.isSet(aspect) && !kAspectChoices.contains(AOptions.Aspect, Qt::CaseInsensitive))
        return Error(QStringLiteral("--aspect takes Original, 4:3 or 16:9, not \"%1\"").arg(AOptions.Aspect));
    if (parser.isSet(channels) && AOptions.Channels.compare("Stereo", Qt::CaseInsensitive) != 0
        && AOptions.Channels.compare("Mono", Qt::CaseInsensitive) != 0)
        return Error(QStringLiteral("--channels takes Stereo or Mono, not \"%1\"").arg(AOptions.Channels));
    for (const QStringList* pairs : {&AOptions.InputOptions, &AOptions.OutputOptions}) {
        for (const QString& pair : *pairs) {
            if (!ValidPair(pair))
                return Error(
                    QStringLiteral("--input-option and --output-option take NAME=VALUE on one line, not "
                                   "\"%1\"")
                        .arg(pair));
        }
    }
    if (!AOptions.Help && !AOptions.ListFormats && AOptions.Files.isEmpty())
        return Error(QStringLiteral("no input file given"));
    return std::nullopt;
}

QString UsageErrorText(const TUsageError& AError)
{
    return QStringLiteral("trevalux-cli: %1\nTry 'trevalux-cli --help' for more information.\n")
        .arg(AError.Message);
}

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
        "  --size SIZE             an entry of the format's size list, exactly or by its\n"
        "                          numbers (\"320x240\"); default: the format's own\n"
        "  --framerate RATE        an entry of the format's frame rate list, exactly or by\n"
        "                          its leading number (\"29.97\"); \"Auto\" means 25 fps\n"
        "  --channels Stereo|Mono  audio channels (the iPod, iPod Touch and Apple TV\n"
        "                          formats keep the input's channels; 3GP and 3G2 are\n"
        "                          always mono)\n"
        "  --volume 0..10          volume slider position: 0 is 0%, 5 is 100% (default),\n"
        "                          10 is 200%\n"
        "  --aspect Original|4:3|16:9\n"
        "                          display aspect of the output (default Original: the\n"
        "                          input's picture shape)\n"
        "  --overwrite             replace existing files of the output names\n"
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
        "  --list-formats          the 20 formats with their choices and defaults\n"
        "  --json                  one JSON result object per file, one per line, on\n"
        "                          standard output (with --list-formats: one per format)\n"
        "  -q, --quiet             no progress line, results or summary; failures still\n"
        "                          go to standard error\n"
        "  -h, --help              this text\n"
        "\n"
        "On a terminal a progress line per file shows on standard error. Ctrl-C stops the\n"
        "run like the Stop button: the file being converted ends \"Abort\".\n"
        "Desktop program settings are neither read nor written.\n"
        "\n"
        "Exit status: 0 when every converted file ended \"Done\", 1 when any ended \"Fail\"\n"
        "or \"Abort\" (or nothing was converted), 2 for a usage error.\n");
}

int FormatListPosition(const QString& AFormat)
{
    const std::vector<int>& positions = OfferedPositions();
    bool is_number = false;
    const int number = AFormat.toInt(&is_number);
    if (is_number)
        return number >= 1 && number <= static_cast<int>(positions.size())
            ? positions[static_cast<size_t>(number - 1)]
            : -1;
    for (int position : positions) {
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
    const TProfileLists& lists = AProfiles.Lists();
    const QString format = FromStd(lists.ComboOutputFormat.Text());
    const bool video = !IsAudioEntry(lists.ComboOutputFormat.Text());

    const auto disabled = [&format](const char* AOption) {
        return Error(QStringLiteral("%1 does not apply to \"%2\", which has no video").arg(AOption, format));
    };
    if (!AOptions.VideoQuality.isEmpty()) {
        if (!video)
            return disabled("--video-quality");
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
    AProfiles.FormShow();

    if (!AOptions.Size.isEmpty()) {
        if (!lists.ComboVideoSize.Enabled)
            return disabled("--size");
        const int index = EntryIndex(lists.ComboVideoSize, AOptions.Size, SizeKey);
        if (index < 0)
            return Error(QStringLiteral("--size \"%1\" is not offered by \"%2\"; its sizes are: %3")
                             .arg(AOptions.Size, format, EntryList(lists.ComboVideoSize)));
        AProfiles.SelectEntry(plVideoSize, index);
    }
    if (!AOptions.FrameRate.isEmpty()) {
        if (!lists.ComboVideoFramerate.Enabled)
            return disabled("--framerate");
        const int index = EntryIndex(lists.ComboVideoFramerate, AOptions.FrameRate, RateKey);
        if (index < 0)
            return Error(
                QStringLiteral("--framerate \"%1\" is not offered by \"%2\"; its frame rates are: %3")
                    .arg(AOptions.FrameRate, format, EntryList(lists.ComboVideoFramerate)));
        AProfiles.SelectEntry(plVideoFramerate, index);
    }
    if (!AOptions.Channels.isEmpty())
        AProfiles.SelectEntry(plAudioChannels, ChoiceIndex(lists.ComboAudioChannels, AOptions.Channels));
    if (!AOptions.Aspect.isEmpty()) {
        for (int i = 0; i < kAspectChoices.size(); ++i) {
            if (kAspectChoices[i].compare(AOptions.Aspect, Qt::CaseInsensitive) == 0)
                AProfiles.SelectEntry(plAspectRatio, i);
        }
    }
    if (AOptions.Volume)
        AAppOptions.VolumePosition = *AOptions.Volume;
    AAppOptions.Overwrite = AOptions.Overwrite;
    AAppOptions.OutputFolder
        = AOptions.OutputFolder.isEmpty() ? QDir::currentPath() : QDir(AOptions.OutputFolder).absolutePath();
    return std::nullopt;
}

std::string OptionLines(const QStringList& APairs)
{
    return APairs.join(QLatin1Char('\n')).toStdString();
}

QString FormatListing(bool AJson)
{
    QString text;
    int number = 0;
    for (int position : OfferedPositions()) {
        ++number;
        const TProfileLists lists = ListsFor(position);
        const QString display = FromStd(lists.ComboOutputFormat.Text());
        const QString extension = FromStd(OutputExtension(lists.CurrentFormatCode));
        const bool video = lists.ComboVideoSize.Enabled;
        if (AJson) {
            QJsonObject object;
            object["number"] = number;
            object["format"] = display;
            object["extension"] = extension;
            object["video"] = video;
            const auto list = [](const TChoiceList& AList) {
                QJsonArray entries;
                for (const std::string& entry : AList.Entries())
                    entries.append(FromStd(entry));
                return entries;
            };
            if (video) {
                object["sizes"] = list(lists.ComboVideoSize);
                object["size"] = FromStd(lists.ComboVideoSize.Text());
                object["framerates"] = list(lists.ComboVideoFramerate);
                object["framerate"] = FromStd(lists.ComboVideoFramerate.Text());
                object["videoBitrate"] = FromStd(lists.ComboVideoBitrate.Text());
            }
            object["channels"] = list(lists.ComboAudioChannels);
            object["channel"] = FromStd(lists.ComboAudioChannels.Text());
            object["audioBitrate"] = FromStd(lists.ComboAudioBitrate.Text());
            object["sampleRate"] = FromStd(lists.ComboSamplingRate.Text());
            text += QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))
                + QLatin1Char('\n');
            continue;
        }
        const auto choices = [](const TChoiceList& AList) {
            QStringList entries;
            for (int i = 0; i < AList.Count(); ++i) {
                QString entry = FromStd(AList.Entry(i));
                if (i == AList.ItemIndex())
                    entry += QStringLiteral(" [default]");
                entries.append(entry);
            }
            return entries.join(QStringLiteral(", "));
        };
        text += QStringLiteral("%1. %2  (%3%4)\n")
                    .arg(number, 2)
                    .arg(display, extension, video ? QString() : QStringLiteral(", audio only"));
        if (video) {
            text += QStringLiteral("      --size:      ") + choices(lists.ComboVideoSize) + QLatin1Char('\n');
            text += QStringLiteral("      --framerate: ") + choices(lists.ComboVideoFramerate)
                + QLatin1Char('\n');
            text += QStringLiteral("      video at Normal quality: %1\n")
                        .arg(FromStd(lists.ComboVideoBitrate.Text()));
        }
        text += QStringLiteral("      --channels:  ") + choices(lists.ComboAudioChannels) + QLatin1Char('\n');
        text += QStringLiteral("      audio at Normal quality: %1, %2\n")
                    .arg(FromStd(lists.ComboAudioBitrate.Text()), FromStd(lists.ComboSamplingRate.Text()));
    }
    if (!AJson)
        text += QStringLiteral(
            "Every format: --video-quality/--audio-quality Highest, Higher, Normal [default], "
            "Lower, Lowest; --volume 0..10 [5]; --aspect Original [default], 4:3, 16:9\n");
    return text;
}

} // namespace trevalux::cli
