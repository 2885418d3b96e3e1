/*
 * Probes input files into file list rows and appends them. ProbeFileRow loads one file, reads its
 * first video stream and file information and fills the row's texts and shape. AddFilesToList runs
 * it over the files one by one on a single shared probe, appends each row, hands its position to
 * the callback and closes the probe once the loop ends.
 */
#include "shell/file_adding.h"

#include <exception>

#include <QFile>

#include "engine/trevalux_engine.h"
#include "shell/probe_texts.h"

namespace trevalux {

std::string ToEnginePath(const QString& APath)
{
    return QFile::encodeName(APath).toStdString();
}

TFileRow ProbeFileRow(TAVProbe& AProbe, const QString& AFileName, const QString& AFormatCode)
{
    TFileRow row;
    row.Texts[fcVideoFileName] = AFileName;
    // A file that fails to load keeps empty information columns and DisplayAspect -1 from the
    // row's defaults.
    if (!AProbe.LoadFile(ToEnginePath(AFileName), std::string())) {
        row.Texts[fcProgress] = kProbeErrorText;
        return row;
    }
    if (AProbe.VideoStreamCount() > 0) {
        TAVVideoStreamInfo video;
        AProbe.GetVideoStreamInfo(video);
        // The picture as players show it: a quarter turn exchanges its sides.
        const bool quarter_turn = video.Rotation == 90 || video.Rotation == 270;
        row.QuarterTurn = quarter_turn;
        // A 1920x1080 stream with rotation 90 shows as "1080x1920".
        row.Texts[fcVideoSize] = quarter_turn ? VideoSizeText(video.Height, video.Width)
                                              : VideoSizeText(video.Width, video.Height);
        row.Texts[fcFrameRate] = FrameRateColumnText(video.FrameRateNum, video.FrameRateDen);
        // Inverting along with the sides keeps the aspect that of the shown picture: 16/9 becomes
        // 9/16, while 0 stays 0.
        row.DisplayAspect
            = quarter_turn && video.DisplayAspect > 0 ? 1.0 / video.DisplayAspect : video.DisplayAspect;
    } else {
        // Without video DisplayAspect keeps its default of -1.
        row.Texts[fcVideoSize] = kNoVideoText;
        row.Texts[fcFrameRate] = kNoVideoText;
    }
    TAVFileInfo info;
    AProbe.GetFileInfo(info);
    row.Texts[fcDuration] = DurationColumnText(info.Duration);
    row.Texts[fcOutput] = AFormatCode;
    return row;
}

int AddFilesToList(TFileListModel& AList, TAVProbe& AProbe, const QStringList& AFiles,
    const QString& AFormatCode, const std::function<void(int ARow)>& AAfterRow)
{
    int added = 0;
    // A throw ends the loop at the file that raised it; that file gets no row and later files are
    // skipped.
    try {
        for (const QString& file : AFiles) {
            const int position = AList.AddRow(ProbeFileRow(AProbe, file, AFormatCode));
            ++added;
            if (AAfterRow)
                AAfterRow(position);
        }
    } catch (const std::exception&) {
        // Adding never reports errors; what was added stays.
    }
    // Runs after a caught throw as well as after the last file.
    AProbe.Close(); // keep no input file open between additions
    return added;
}

} // namespace trevalux
