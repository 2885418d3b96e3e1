// Small rules of the front ends that do not draw: the tooltip of a list row,
// line breaks of message texts, the counts of a run's results and whether
// its end is worth a desktop notification.
#pragma once

#include <QString>

namespace trevalux {

class TFileListModel;
struct TFileRow;

// Message texts break lines with a line feed followed by a carriage return,
// as the program always wrote them. Shown as they are, the carriage return
// leaves a stray mark or a blank line: this gives plain line feeds.
QString PlainLineBreaks(QString AText);

// What hovering a row shows: the engine's reason for a row that ended
// "Fail", and the note of a row whose output got another name (it would
// have overwritten an input or an earlier output); both on lines of their
// own when there are both. Empty when there is nothing to say.
QString RowToolTip(const TFileRow& ARow);

// The results of the last run as the rows show them (Start empties every
// "Progress", so rows with a final text are the ones that run reached).
struct TRunCounts {
    int Done = 0;
    int Failed = 0;
    int Aborted = 0;
    int Finished() const { return Done + Failed + Aborted; }
};
TRunCounts CountRunResults(const TFileListModel& AList);

// Whether the end of a run earns a desktop notification: it converted more
// than one file and the window is not the active one (the user looks
// elsewhere). A run of one file, or one watched, ends quietly as always.
bool ShouldNotifyRunEnd(const TRunCounts& ACounts, bool AWindowActive);

} // namespace trevalux
