// TFileListModel: the conversion queue as the file list shows it. One row per
// input file, in the order the files were added: a check box (only checked
// rows are converted), the file path as caption and six texts: "Video Size",
// "FrameRate", "Duration" (filled from the probe when the file is added),
// "Output" (the format code), "Progress" and "Frames" (written by the
// conversion driver).
//
// Besides the shown texts a row keeps what the driver needs later and a
// command line wants to report: the probed display aspect, the output file
// the row was converted to, a note about its name and the reason of a
// failure. The desktop program shows the columns, and the reason or the
// note as the row's tooltip (Qt::ToolTipRole, see RowToolTip).
//
// A Qt item model, so a view can show it directly. It lives on the UI thread
// and every change happens there.
#pragma once

#include <array>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

namespace trevalux {

// Columns in order: the caption, then the six sub-items.
enum TFileColumn : int {
    fcVideoFileName,
    fcVideoSize,
    fcFrameRate,
    fcDuration,
    fcOutput,
    fcProgress,
    fcFrames,
    fcColumnCount
};

struct TFileColumnInfo {
    const char* Caption;
    int Width; // pixels
};

inline constexpr std::array<TFileColumnInfo, fcColumnCount> kFileColumns {{
    {"Video File Name", 310},
    {"Video Size", 90},
    {"FrameRate", 80},
    {"Duration", 60},
    {"Output", 65},
    {"Progress", 57},
    {"Frames", 60},
}};

struct TFileRow {
    bool Checked = true; // a new row is always checked
    // Indexed by TFileColumn; [fcVideoFileName] is the caption, the full path
    // of the input file as it was given.
    std::array<QString, fcColumnCount> Texts;
    // width x sample aspect / height of the first video stream as the probe
    // reported it, for the picture turned as players show it: 0 when the
    // sample aspect is unknown, -1 without video or when the file could not
    // be probed.
    double DisplayAspect = -1.0;
    // Players turn the picture a quarter: "Video Size" and DisplayAspect are
    // of the turned picture.
    bool QuarterTurn = false;
    // Set by the conversion driver for the last run.
    QString OutputFile; // the file the row was converted into
    QString ResultNote; // why the output got another name than expected
    QString FailReason; // the engine's message when the row ended "Fail"
};

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TFileListModel(QObject* AParent = nullptr);

    // Extra roles of column 0, for views that want more than the texts.
    enum TRole { OutputFileRole = Qt::UserRole + 1, ResultNoteRole, FailReasonRole };

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    QVariant headerData(
        int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

    int Count() const { return static_cast<int>(Rows.size()); }
    // Throws std::out_of_range for a row outside 0..Count()-1.
    const TFileRow& Row(int ARow) const;

    // Appends ARow; returns its position.
    int AddRow(const TFileRow& ARow);
    // Removes one row; a position outside the list does nothing.
    void RemoveRow(int ARow);
    void Clear();

    bool Checked(int ARow) const { return Row(ARow).Checked; }
    void SetChecked(int ARow, bool AChecked);
    void SetAllChecked(bool AChecked);

    QString Caption(int ARow) const { return Row(ARow).Texts[fcVideoFileName]; }
    QString Text(int ARow, TFileColumn AColumn) const { return Row(ARow).Texts[AColumn]; }
    void SetText(int ARow, TFileColumn AColumn, const QString& AText);

    // Empties the "Progress" text of every row (Add File and Start do).
    void ClearProgress();
    // Writes AFormatCode into the "Output" text of every row (the output
    // format changed).
    void SetOutputCode(const QString& AFormatCode);

    void SetOutputFile(int ARow, const QString& AFile);
    void SetResultNote(int ARow, const QString& ANote);
    void SetFailReason(int ARow, const QString& AReason);
    // Forgets output file, note and reason of every row (a new run starts).
    void ClearRunRecords();

    // True while the adding routine runs: removing and clearing rows and
    // starting a conversion do nothing then.
    bool AddingFiles = false;

private:
    TFileRow& MutableRow(int ARow);
    void RowChanged(int ARow, int AFirstColumn, int ALastColumn, const QList<int>& ARoles = {});

    std::vector<TFileRow> Rows;
};

} // namespace trevalux
