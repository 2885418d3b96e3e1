// TProfileController: the one place where the choice lists of an output
// profile change. It owns the lists (TProfileLists) and runs everything that
// edits them: the format selection (separator guard, profile fill, drop-down
// row count, the audio-only switch), the quality presets and the user's pick
// in any list. The desktop window binds its drop-down lists to the list
// models here and sends every pick back through SelectEntry; the command
// line drives the same calls.
//
// The letter-box ("Video Zoom") list is stored with the settings, so it
// stays in TAppOptions; the controller serves it like its own lists, with the
// drop-down row count the options read.
//
// Threads: UI thread only. Ownership: the options belong to the caller and
// must outlive the controller; the models belong to the controller.
#pragma once

#include <array>
#include <string>

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include "profiles/choice_list.h"
#include "shell/settings_store.h"

namespace trevalux {

// The lists the controller serves, by the names of the window's controls.
enum TProfileList : int {
    plOutputFormat, // ComboOutputFormat
    plVideoCodec, // ComboVideoCodec (hidden)
    plVideoSize, // ComboVideoSize
    plVideoBitrate, // ComboVideoBitrate (hidden)
    plVideoFramerate, // ComboVideoFramerate
    plAudioCodec, // ComboAudioCodec (hidden)
    plAudioBitrate, // ComboAudioBitrate (hidden)
    plSamplingRate, // ComboSamplingRate (hidden)
    plAudioChannels, // ComboAudioChannels
    plAspectRatio, // ComboAspectRatio
    plVideoQuality, // ComboVideoQuality
    plAudioQuality, // ComboAudioQuality
    plLetterBox, // ComboLetterBox (in TAppOptions)
    plListCount
};

// Rows the format list shows when opened before any format selection or
// opening has read the options' "Drop Down Items" value (the window's
// creation sets it), and whenever that value cannot be read.
inline constexpr int kDropDownFallbackRows = 25;

// One choice list as a Qt list model: one row per entry, its text as
// DisplayRole. A QComboBox shows it with setModel; the selected row and the
// enabled state come with their change signals. The model follows its list
// only through Sync, which the controller calls after every change it makes.
class TChoiceListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ CurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool enabled READ Enabled NOTIFY enabledChanged)

public:
    TChoiceListModel(TProfileList AWhich, const TChoiceList& AList, QObject* AParent = nullptr);

    TProfileList Which() const { return FWhich; }
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

    // The selected row, -1 when nothing is selected.
    int CurrentIndex() const { return FIndex; }
    // The selected entry's text; empty when nothing is selected.
    QString CurrentText() const;
    // Whether the user may change the list (the video lists are off for
    // audio-only formats).
    bool Enabled() const { return FEnabled; }

    // Takes over the list's present state and signals what changed: a
    // model reset for other entries, then currentIndexChanged (always after
    // a reset, since a view loses its selection then) and enabledChanged.
    // True when anything changed.
    bool Sync();
    // Signals the selected row again: a view that shows another row (the
    // user's pick was undone) goes back to it.
    void AnnounceIndex() { emit currentIndexChanged(FIndex); }

signals:
    void currentIndexChanged(int AIndex);
    void enabledChanged(bool AEnabled);

private:
    const TProfileList FWhich;
    const TChoiceList& FList;
    QStringList FEntries;
    int FIndex = -1;
    bool FEnabled = true;
};

class TProfileController : public QObject {
    Q_OBJECT

public:
    // The lists start as a freshly created main window holds them: the format
    // list at its first entry (no profile run yet), both qualities at
    // "Normal", the drop-down showing 25 rows.
    explicit TProfileController(TAppOptions& AOptions, QObject* AParent = nullptr);
    ~TProfileController() override;
    TProfileController(const TProfileController&) = delete;
    TProfileController& operator=(const TProfileController&) = delete;

    const TProfileLists& Lists() const { return FLists; }
    // For code that edits the lists itself (loading the settings): call
    // Refresh afterwards so the models and listeners learn of it.
    TProfileLists& MutableLists() { return FLists; }
    const TChoiceList& List(TProfileList AList) const;
    TChoiceListModel* Model(TProfileList AList) const;

    // FormShow: the format selection for the present entry of the format list,
    // then the quality presets, so that restored quality steps override the
    // profile's bit rates. A present entry that is a separator or none (a
    // stored position no format has) gives the first format.
    void FormShow();

    // The user picked entry AIndex of AList (its change event):
    //   plOutputFormat: the format selection (ComboOutputFormatChange); a
    //     separator puts the previous entry back and changes nothing else;
    //   plVideoQuality, plAudioQuality: the quality presets
    //     (ComboVideoQualityChange, ComboAudioQualityChange);
    //   any other list: the entry is selected.
    // An index outside the list leaves it with no selection (as typed text
    // that matches no entry does).
    void SelectEntry(TProfileList AList, int AIndex);
    // The same for a typed text: the first equal entry, or no selection.
    void SelectText(TProfileList AList, const QString& AText);
    // Selects AIndex and runs nothing else, as restoring a stored position
    // does before FormShow.
    void SetSelection(TProfileList AList, int AIndex);
    // The quality presets (ProcessQuality) for the present lists.
    void ApplyQuality();
    // isAudio: the video quality, size and frame-rate lists off for an
    // audio-only format, on otherwise (the end of a run does this).
    void ApplyIsAudio();
    // Takes over edits made through MutableLists.
    void Refresh();

    // The format code of the last selected format ("MP4"); empty before the
    // first format selection.
    QString CurrentFormatCode() const;
    // Whether the selected format is audio-only (its video lists are off).
    bool IsAudioFormat() const;

    // Rows the open format list shows. 25 after start-up; each format
    // selection and each opening of the list (ComboOutputFormatDropDown) set
    // it to the options' "Drop Down Items" value, and so does changing that
    // value (SetDropDownItems). The window applies it to its list.
    int DropDownCount() const { return FDropDownCount; }
    void ComboOutputFormatDropDown();
    // "Drop Down Items in Output Format List" changed: kept within 26..47,
    // and the format list's row count follows at once.
    void SetDropDownItems(int AValue);

    // The hints of the quality lists: the selected bit rate ("1200 Kbps",
    // "7400 bps"); empty when none, which shows no hint.
    QString VideoQualityHint() const;
    QString AudioQualityHint() const;

signals:
    // AList's entries, selection or enabled state changed.
    void listChanged(TProfileList AList);
    // The current format code changed (the file list's "Output" column
    // follows it).
    void formatCodeChanged(const QString& AFormatCode);
    void dropDownCountChanged(int ARows);

private:
    TChoiceList& MutableList(TProfileList AList);
    void SetDropDownCount(int ARows);
    // Syncs every model and signals what changed.
    void Publish();

    TAppOptions& Options;
    TProfileLists FLists;
    std::array<TChoiceListModel*, plListCount> Models {};
    std::string PublishedFormatCode;
    int FDropDownCount = kDropDownFallbackRows;
};

} // namespace trevalux
