/*
 * Presents the profile choice lists to Qt views and routes every change to them through one
 * controller. Each TChoiceListModel holds a reference to one TChoiceList. That list lives in the
 * controller's TProfileLists, or in the options for the letter-box list. A model copies the list's
 * entries, selection and enabled state only when Sync runs. Every controller operation first edits
 * the lists and then calls Publish. Publish syncs all models in enum order and emits listChanged
 * and formatCodeChanged for whatever differs from the last published state.
 */
#include "shell/profile_controller.h"

#include "profiles/format_catalogue.h"
#include "profiles/quality.h"

namespace trevalux {

namespace {

QString FromStd(const std::string& AText)
{
    return QString::fromStdString(AText);
}

} // namespace

TChoiceListModel::TChoiceListModel(TProfileList AWhich, const TChoiceList& AList, QObject* AParent)
    : QAbstractListModel(AParent)
    , FWhich(AWhich)
    , FList(AList)
{
    // This runs before anything can connect to the model, so it only fills the starting state and
    // its signals reach no one.
    Sync();
}

int TChoiceListModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : static_cast<int>(FEntries.size());
}

QVariant TChoiceListModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FEntries.size())
        return {};
    if (ARole == Qt::DisplayRole || ARole == Qt::EditRole)
        return FEntries[AIndex.row()];
    return {};
}

QString TChoiceListModel::CurrentText() const
{
    return FIndex >= 0 && FIndex < FEntries.size() ? FEntries[FIndex] : QString();
}

bool TChoiceListModel::Sync()
{
    QStringList entries;
    entries.reserve(FList.Count());
    for (const std::string& entry : FList.Entries())
        entries.append(FromStd(entry));
    // Entries compare by text, so refilling a list with the same entries keeps the view's rows
    // without a model reset.
    const bool reset = entries != FEntries;
    const bool moved = reset || FList.ItemIndex() != FIndex;
    const bool switched = FList.Enabled != FEnabled;
    if (reset) {
        beginResetModel();
        FEntries = std::move(entries);
        endResetModel();
    }
    FIndex = FList.ItemIndex();
    FEnabled = FList.Enabled;
    if (moved)
        emit currentIndexChanged(FIndex);
    if (switched)
        emit enabledChanged(FEnabled);
    // The controller emits listChanged only when this is true.
    return moved || switched;
}

TProfileController::TProfileController(TAppOptions& AOptions, QObject* AParent)
    : QObject(AParent)
    , Options(AOptions)
{
    // Models[i] serves list i, so Model and Publish can index and iterate by the enum value. The
    // controller is each model's QObject parent.
    for (int list = 0; list < plListCount; ++list)
        Models[static_cast<size_t>(list)] = new TChoiceListModel(
            static_cast<TProfileList>(list), List(static_cast<TProfileList>(list)), this);
}

TProfileController::~TProfileController() = default;

const TChoiceList& TProfileController::List(TProfileList AList) const
{
    // Returns the same reference MutableList picks; the const_cast only avoids writing the switch
    // twice.
    return const_cast<TProfileController*>(this)->MutableList(AList);
}

TChoiceList& TProfileController::MutableList(TProfileList AList)
{
    switch (AList) {
    case plOutputFormat:
        return FLists.ComboOutputFormat;
    case plVideoCodec:
        return FLists.ComboVideoCodec;
    case plVideoSize:
        return FLists.ComboVideoSize;
    case plVideoBitrate:
        return FLists.ComboVideoBitrate;
    case plVideoFramerate:
        return FLists.ComboVideoFramerate;
    case plAudioCodec:
        return FLists.ComboAudioCodec;
    case plAudioBitrate:
        return FLists.ComboAudioBitrate;
    case plSamplingRate:
        return FLists.ComboSamplingRate;
    case plAudioChannels:
        return FLists.ComboAudioChannels;
    case plAspectRatio:
        return FLists.ComboAspectRatio;
    case plVideoQuality:
        return FLists.ComboVideoQuality;
    case plAudioQuality:
        return FLists.ComboAudioQuality;
    case plLetterBox:
    case plListCount:
        break;
    }
    // plLetterBox and the plListCount sentinel both land on the options' letter-box list, so every
    // enum value yields a live reference.
    return Options.ComboLetterBox;
}

TChoiceListModel* TProfileController::Model(TProfileList AList) const
{
    // Values out of range, plListCount included, give null.
    return AList >= 0 && AList < plListCount ? Models[static_cast<size_t>(AList)] : nullptr;
}

void TProfileController::FormShow()
{
    // A restored position on a separator, or beyond the list, would leave
    // the first entry showing with no profile behind it and no format code,
    // so that every conversion failed: the first entry's profile runs then.
    if (FormatSelection(FLists) == TFormatSelection::fsSeparatorUndone
        || FindCatalogueRow(FLists.ComboOutputFormat.Text()) == nullptr)
        SelectOutputFormat(FLists, 0);
    SetDropDownCount(Options.DropDownItems());
    ProcessQuality(FLists);
    Publish();
}

void TProfileController::SelectEntry(TProfileList AList, int AIndex)
{
    MutableList(AList).Select(AIndex);
    switch (AList) {
    case plOutputFormat:
        // The row count is set after the profile fill, as the window did.
        if (FormatSelection(FLists) == TFormatSelection::fsSelected)
            SetDropDownCount(Options.DropDownItems());
        break;
    case plVideoQuality:
    case plAudioQuality:
        ProcessQuality(FLists);
        break;
    default:
        break;
    }
    Publish();
    // The list may have ended on a row other than the one asked for, back where it was before.
    // Sync then saw no change and emitted nothing, so the view still shows the user's row.
    // Announcing the index again moves the view back.
    if (List(AList).ItemIndex() != AIndex)
        Model(AList)->AnnounceIndex();
}

void TProfileController::SelectText(TProfileList AList, const QString& AText)
{
    SelectEntry(AList, List(AList).IndexOf(AText.toStdString()));
}

void TProfileController::SetSelection(TProfileList AList, int AIndex)
{
    MutableList(AList).Select(AIndex);
    Publish();
}

void TProfileController::ApplyQuality()
{
    ProcessQuality(FLists);
    Publish();
}

void TProfileController::ApplyIsAudio()
{
    isAudio(FLists);
    Publish();
}

void TProfileController::Refresh()
{
    Publish();
}

QString TProfileController::CurrentFormatCode() const
{
    return FromStd(FLists.CurrentFormatCode);
}

bool TProfileController::IsAudioFormat() const
{
    return IsAudioEntry(FLists.ComboOutputFormat.Text());
}

void TProfileController::ComboOutputFormatDropDown()
{
    SetDropDownCount(Options.DropDownItems());
}

void TProfileController::SetDropDownItems(int AValue)
{
    Options.SetDropDownItems(AValue);
    SetDropDownCount(Options.DropDownItems());
}

QString TProfileController::VideoQualityHint() const
{
    return FromStd(trevalux::VideoQualityHint(FLists));
}

QString TProfileController::AudioQualityHint() const
{
    return FromStd(trevalux::AudioQualityHint(FLists));
}

void TProfileController::SetDropDownCount(int ARows)
{
    // An unchanged count emits nothing, so repeated openings of the list raise no signal.
    if (ARows == FDropDownCount)
        return;
    FDropDownCount = ARows;
    emit dropDownCountChanged(ARows);
}

void TProfileController::Publish()
{
    for (TChoiceListModel* model : Models) {
        if (model->Sync())
            emit listChanged(model->Which());
    }
    // This compares against the last published string, not the previous list state, so
    // formatCodeChanged fires once per actual change of code. PublishedFormatCode starts empty, so
    // the first non-empty code is always announced.
    if (FLists.CurrentFormatCode != PublishedFormatCode) {
        PublishedFormatCode = FLists.CurrentFormatCode;
        emit formatCodeChanged(CurrentFormatCode());
    }
}

} // namespace trevalux
