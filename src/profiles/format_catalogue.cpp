/*
 * Builds the output format list from the catalogue and handles a change of its selection. The
 * static_asserts check at compile time that every row's Kind equals its position and that every
 * offered non-separator entry names a catalogue row, so a Kind can index FormatCatalogue and
 * FindCatalogueRow finds each offered entry. FormatSelection ties the pieces together: it either
 * undoes a picked separator, or fills the profile, remembers the position and sets the video
 * lists' Enabled flags. The open-dialog filter and output extensions come from fixed tables.
 */
#include "profiles/format_catalogue.h"

#include <algorithm>
#include <cctype>

#include "profiles/profile_fill.h"

namespace trevalux {

namespace {

constexpr bool KindsMatchRows()
{
    for (int i = 0; i < kCatalogueRowCount; ++i) {
        if (FormatCatalogue[static_cast<std::size_t>(i)].Kind != i)
            return false;
    }
    return true;
}
static_assert(KindsMatchRows(), "a catalogue row's kind is its position");

constexpr bool OfferedEntriesAreCatalogueRows()
{
    for (std::string_view entry : FormatListEntries) {
        if (entry == kFormatListSeparator)
            continue;
        if (std::none_of(FormatCatalogue.begin(), FormatCatalogue.end(),
                [entry](const TheAVCodec& ARow) { return ARow.DisplayText == entry; }))
            return false;
    }
    return true;
}
static_assert(OfferedEntriesAreCatalogueRows(), "every format list entry names a catalogue row");

// Format list entries whose output carries no video, in the order they are
// compared.
constexpr std::array<std::string_view, 9> kAudioEntries {
    "AU - SUN Audio (*.au)",
    "M4A - Mpeg4 Audio File (*.m4a)",
    "OGG - Ogg Vorbis Audio (*.ogg)",
    "RA - Real Audio (*.ra)",
    "WAV - Waveform Audio (*.wav)",
    "WMA - Windows Media Audio (*.wma)",
    "MP2 - Mpeg Layer2 Audio (*.mp2)",
    "AAC - Advance Audio Coding (*.aac)",
    "MP3 - Mpeg Layer3 Audio (*.mp3)",
};

struct TFilterPair {
    std::string_view Label;
    std::string_view Pattern;
};

constexpr std::array<TFilterPair, 24> kOpenDialogFilter {{
    {"All Supported Files",
        "*.avi;*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2;*.wma;*.wmv;*.asf;*.asx;*.mov; *.qt; "
        "*.m4v;*.3gp;*.3g2;*.mp3;*.mp2;*.ogg;*.aac;*.mp4;*.m4a;*.rm;*.rmvb;*.ram;*.ra;*.vob; "
        "*.dat;*.cda;*.dv; *.dif;*.wav; *.au; *.aiff;*.mjpg; *.mjpeg;*.ac3; *.gif; *.swf; *.flv"},
    {"3GPP Files (*.3gp)", "*.3gp"},
    {"3GPP2 Files (*.3g2)", "*.3g2"},
    {"AAC Files (*.aac)", "*.aac"},
    {"AC3 Files (*.ac3)", "*.ac3"},
    {"Audio CD Files (*.cda)", "*.cda"},
    {"AVI Files (*.avi)", "*.avi"},
    {"DV Video Files (*.dv, *.dif)", "*.dv;*.dif"},
    {"DVD VOB Files (*.vob)", "*.vob"},
    {"GIF Animated Files (*.gif)", "*.gif"},
    {"Macromedia Flash Files (*.flv, *.swf)", "*.flv; *.swf"},
    {"Monkey Audio Files (*.ape, *.cue)", "*.ape;*.cue"},
    {"MJpeg Video Files (*.mjpg, *.mjpeg)", "*.mjpg; *.mjpeg"},
    {"MP2 Files (*.mp2)", "*.mp2"},
    {"MP3 Files (*.mp3)", "*.mp3"},
    {"MPEG Files (*.mpeg, *.mpg, *.mpa, *.m1v, *.mv2)", "*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2"},
    {"MPEG-4 Files (*.mp4)", "*.mp4"},
    {"MPEG-4 Audio Files (*.m4a, *.mp4)", "*.m4a; *.mp4"},
    {"Ogg Vorbis Files (*.ogg)", "*.ogg"},
    {"RealMedia Files (*.rm, *.rmvb, *.ram, *.ra)", "*.rm; *.rmvb; *.ram; *.ra"},
    {"QuickTime Files (*.mov, *.qt, *.m4v)", "*.mov; *.qt; *.m4v"},
    {"VCD DAT Files (*.dat)", "*.dat"},
    {"WAV Files (*.wav, *.au, *.aiff)", "*.wav; *.au; *.aiff"},
    {"Windows Media Files(*.wma, *.wmv, *.asf, *.asx)", "*.wma;*.wmv;*.asf;*.asx"},
}};

// Produces "Label|Pattern|" for each pair in table order, so the whole text ends with "|".
std::string BuildOpenDialogFilter()
{
    std::string filter;
    for (const TFilterPair& pair : kOpenDialogFilter) {
        filter.append(pair.Label).append("|");
        filter.append(pair.Pattern).append("|");
    }
    return filter;
}

} // namespace

void FillComboOutputFormat(TChoiceList& ACombo)
{
    ACombo.Clear();
    ACombo.AddAll(FormatListEntries);
    ACombo.Select(0);
}

const TheAVCodec* FindCatalogueRow(std::string_view AText)
{
    for (const TheAVCodec& row : FormatCatalogue) {
        if (row.DisplayText == AText)
            return &row;
    }
    return nullptr;
}

bool IsFormatListSeparator(std::string_view AText)
{
    // Matches anywhere in the text, so any entry containing the 14 blanks followed by four hyphens
    // counts; the full separator does.
    return AText.find("              ----") != std::string_view::npos;
}

TFormatSelection FormatSelection(TProfileLists& ALists)
{
    // The separator test comes first, so picking a separator neither fills a profile nor
    // overwrites PreviousFormatIndex; the list returns to the last real entry, or to position 0
    // before any has been picked.
    if (IsFormatListSeparator(ALists.ComboOutputFormat.Text())) {
        ALists.ComboOutputFormat.Select(ALists.PreviousFormatIndex);
        return TFormatSelection::fsSeparatorUndone;
    }
    FillProfile(ALists);
    // Remembered only after the profile is filled. An out-of-range position passed to
    // SelectOutputFormat clears the selection, and the resulting empty text is not a separator, so
    // -1 is stored here.
    ALists.PreviousFormatIndex = ALists.ComboOutputFormat.ItemIndex();
    isAudio(ALists);
    return TFormatSelection::fsSelected;
}

TFormatSelection SelectOutputFormat(TProfileLists& ALists, int APosition)
{
    ALists.ComboOutputFormat.Select(APosition);
    return FormatSelection(ALists);
}

bool IsAudioEntry(std::string_view AText)
{
    // Exact, case-sensitive comparison with the full display text; an empty text is not audio, so
    // the video lists stay enabled.
    return std::find(kAudioEntries.begin(), kAudioEntries.end(), AText) != kAudioEntries.end();
}

void isAudio(TProfileLists& ALists)
{
    const bool video = !IsAudioEntry(ALists.ComboOutputFormat.Text());
    ALists.ComboVideoQuality.Enabled = video;
    ALists.ComboVideoSize.Enabled = video;
    ALists.ComboVideoFramerate.Enabled = video;
}

const std::string& OpenDialogFilter()
{
    // Built on the first call and kept for the program's lifetime; later calls return the same
    // string.
    static const std::string filter = BuildOpenDialogFilter();
    return filter;
}

std::string OutputExtension(std::string_view AFormatCode)
{
    // Each byte is lower-cased on its own: "MPG" gives ".mpg", and an empty code gives ".".
    std::string extension = ".";
    for (char c : AFormatCode)
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace trevalux
