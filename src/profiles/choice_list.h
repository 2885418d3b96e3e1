// The choice lists that hold the whole state of an output profile.
//
// A choice list is an ordered list of display texts with at most one
// selected entry. Profiles fill them, the quality presets select in them and
// the option translation parses their current texts. The desktop program
// mirrors each list in a widget; the command line drives them directly. None
// of this needs a window, so it lives here without any toolkit.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevalux {

class TChoiceList {
public:
    TChoiceList() = default;
    TChoiceList(std::initializer_list<std::string_view> AItems);

    // Removes every entry; nothing is selected afterwards.
    void Clear();
    // Appends an entry; the selection does not change.
    void Add(std::string_view AText);
    // Appends every text in order; the selection does not change.
    void AddAll(std::span<const std::string_view> ATexts);
    // Selects entry AIndex (0-based). An index outside 0..Count()-1 leaves the
    // list with no selection and an empty text.
    void Select(int AIndex);

    // The selected entry's text, or empty when nothing is selected.
    const std::string& Text() const;
    // The selected position, or -1 when nothing is selected.
    int ItemIndex() const { return Index; }
    int Count() const { return static_cast<int>(Items.size()); }
    const std::vector<std::string>& Entries() const { return Items; }
    const std::string& Entry(int AIndex) const { return Items.at(static_cast<std::size_t>(AIndex)); }
    // Position of the first entry equal to AText, or -1.
    int IndexOf(std::string_view AText) const;

    // Whether the user may change the list (video lists are disabled for
    // audio-only formats). Profiles do not look at it.
    bool Enabled = true;

private:
    std::vector<std::string> Items;
    int Index = -1;
};

// Every list an output profile works on, plus the two pieces of main-window
// state that belong to the format choice. One instance per window (or per
// command-line run); all access happens on the thread that owns it.
struct TProfileLists {
    TProfileLists();

    TChoiceList ComboOutputFormat; // the 23 entries of the format list
    TChoiceList ComboVideoCodec; // hidden: video codec name
    TChoiceList ComboVideoSize; // output frame size
    TChoiceList ComboVideoBitrate; // hidden: video bit rate
    TChoiceList ComboVideoFramerate; // frame rate
    TChoiceList ComboAudioCodec; // hidden: audio codec name
    TChoiceList ComboAudioBitrate; // hidden: audio bit rate
    TChoiceList ComboSamplingRate; // hidden: audio sample rate
    TChoiceList ComboAudioChannels; // "Stereo", "Mono"; never refilled
    TChoiceList ComboAspectRatio; // "Original", ...; never refilled
    TChoiceList ComboVideoQuality; // "Highest" .. "Lowest"; never refilled
    TChoiceList ComboAudioQuality; // "Highest" .. "Lowest"; never refilled

    // Format code of the catalogue row selected last ("MP4", "3GP" ...);
    // empty until the first format selection.
    std::string CurrentFormatCode;
    // Format list position selected last, used to undo picking a separator.
    int PreviousFormatIndex = 0;
};

} // namespace trevalux
