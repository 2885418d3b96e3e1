/*
 * Keeps the file rows in a vector and presents them to Qt views as a flat table. Writes go through
 * MutableRow, which checks the row and throws outside the list, and are announced through
 * RowChanged or the insert, remove and reset brackets, so views learn of each change. SetChecked
 * and SetText skip the signal when the value is unchanged. The output file, note and reason travel
 * as extra roles, announced on column 0.
 */
#include "shell/file_list_model.h"

#include <stdexcept>

#include "shell/front_end_rules.h"

namespace trevalux {

TFileListModel::TFileListModel(QObject* AParent)
    : QAbstractTableModel(AParent)
{
}

int TFileListModel::rowCount(const QModelIndex& AParent) const
{
    // A flat table: a valid parent has no children.
    return AParent.isValid() ? 0 : Count();
}

int TFileListModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : fcColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& AIndex, int ARole) const
{
    // A valid index never has a negative row or column, so only the upper bounds need checking.
    if (!AIndex.isValid() || AIndex.row() >= Count() || AIndex.column() >= fcColumnCount)
        return {};
    const TFileRow& row = Rows[static_cast<size_t>(AIndex.row())];
    switch (ARole) {
    case Qt::DisplayRole:
        return row.Texts[static_cast<size_t>(AIndex.column())];
    case Qt::CheckStateRole:
        if (AIndex.column() == fcVideoFileName)
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        // Every column but the first is centred.
        if (AIndex.column() != fcVideoFileName)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    // An empty tip returns an invalid QVariant, so the view shows none.
    case Qt::ToolTipRole: {
        const QString tip = RowToolTip(row);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    // These roles answer on any column, though the setters announce them on column 0 only.
    case OutputFileRole:
        return row.OutputFile;
    case ResultNoteRole:
        return row.ResultNote;
    case FailReasonRole:
        return row.FailReason;
    default:
        return {};
    }
}

bool TFileListModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole)
{
    // Only the caption's check box is editable; any other edit is refused.
    if (!AIndex.isValid() || AIndex.row() >= Count() || AIndex.column() != fcVideoFileName
        || ARole != Qt::CheckStateRole)
        return false;
    // PartiallyChecked counts as unchecked.
    SetChecked(AIndex.row(), AValue.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    // No ItemIsEditable: the check box is toggled through ItemIsUserCheckable and setData, and the
    // texts cannot be edited.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (AIndex.column() == fcVideoFileName)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant TFileListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= fcColumnCount)
        return {};
    if (ARole == Qt::DisplayRole)
        return QString::fromLatin1(kFileColumns[static_cast<size_t>(ASection)].Caption);
    // The caption header stays left-aligned like its cells.
    if (ARole == Qt::TextAlignmentRole && ASection != fcVideoFileName)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

const TFileRow& TFileListModel::Row(int ARow) const
{
    if (ARow < 0 || ARow >= Count())
        throw std::out_of_range("file list row out of range");
    return Rows[static_cast<size_t>(ARow)];
}

TFileRow& TFileListModel::MutableRow(int ARow)
{
    if (ARow < 0 || ARow >= Count())
        throw std::out_of_range("file list row out of range");
    return Rows[static_cast<size_t>(ARow)];
}

void TFileListModel::RowChanged(int ARow, int AFirstColumn, int ALastColumn, const QList<int>& ARoles)
{
    emit dataChanged(index(ARow, AFirstColumn), index(ARow, ALastColumn), ARoles);
}

int TFileListModel::AddRow(const TFileRow& ARow)
{
    const int position = Count();
    // The new row's position is the old count; the push must sit inside the bracket so views see
    // the row only once the vector holds it.
    beginInsertRows(QModelIndex(), position, position);
    Rows.push_back(ARow);
    endInsertRows();
    return position;
}

void TFileListModel::RemoveRow(int ARow)
{
    if (ARow < 0 || ARow >= Count())
        return;
    beginRemoveRows(QModelIndex(), ARow, ARow);
    // Later rows move up one place, so positions held elsewhere shift.
    Rows.erase(Rows.begin() + ARow);
    endRemoveRows();
}

void TFileListModel::Clear()
{
    // An empty list sends no reset signal.
    if (Rows.empty())
        return;
    beginResetModel();
    Rows.clear();
    endResetModel();
}

void TFileListModel::SetChecked(int ARow, bool AChecked)
{
    TFileRow& row = MutableRow(ARow);
    // Unchanged values return early, so SetAllChecked signals only the rows that flip.
    if (row.Checked == AChecked)
        return;
    row.Checked = AChecked;
    RowChanged(ARow, fcVideoFileName, fcVideoFileName, {Qt::CheckStateRole});
}

void TFileListModel::SetAllChecked(bool AChecked)
{
    for (int i = 0; i < Count(); ++i)
        SetChecked(i, AChecked);
}

void TFileListModel::SetText(int ARow, TFileColumn AColumn, const QString& AText)
{
    TFileRow& row = MutableRow(ARow);
    QString& text = row.Texts[static_cast<size_t>(AColumn)];
    // The same early return keeps ClearProgress and SetOutputCode from signalling rows that
    // already hold the text.
    if (text == AText)
        return;
    text = AText;
    RowChanged(ARow, AColumn, AColumn, {Qt::DisplayRole});
}

void TFileListModel::ClearProgress()
{
    // Each changed row sends its own dataChanged.
    for (int i = 0; i < Count(); ++i)
        SetText(i, fcProgress, QString());
}

void TFileListModel::SetOutputCode(const QString& AFormatCode)
{
    for (int i = 0; i < Count(); ++i)
        SetText(i, fcOutput, AFormatCode);
}

void TFileListModel::SetOutputFile(int ARow, const QString& AFile)
{
    // Unlike SetText, these setters notify even when the value is unchanged.
    MutableRow(ARow).OutputFile = AFile;
    RowChanged(ARow, fcVideoFileName, fcVideoFileName, {OutputFileRole});
}

void TFileListModel::SetResultNote(int ARow, const QString& ANote)
{
    MutableRow(ARow).ResultNote = ANote;
    RowChanged(ARow, fcVideoFileName, fcVideoFileName, {ResultNoteRole});
}

void TFileListModel::SetFailReason(int ARow, const QString& AReason)
{
    MutableRow(ARow).FailReason = AReason;
    RowChanged(ARow, fcVideoFileName, fcVideoFileName, {FailReasonRole});
}

void TFileListModel::ClearRunRecords()
{
    for (TFileRow& row : Rows) {
        row.OutputFile.clear();
        row.ResultNote.clear();
        row.FailReason.clear();
    }
    // One dataChanged spans column 0 of every row instead of one per row, sent even when the
    // records were already empty.
    if (!Rows.empty())
        emit dataChanged(index(0, fcVideoFileName), index(Count() - 1, fcVideoFileName),
            {OutputFileRole, ResultNoteRole, FailReasonRole});
}

} // namespace trevalux
