/*
 * Pure helpers the front ends share: a row's tooltip from its fail reason and result note,
 * line-break cleanup, counting a run's results from the Progress column, and the notification
 * test.
 */
#include "shell/front_end_rules.h"

#include "shell/conversion_driver.h"
#include "shell/file_list_model.h"

namespace trevalux {

QString PlainLineBreaks(QString AText)
{
    // The two-character pairs are replaced first so each becomes one line feed; replacing lone
    // carriage returns first would turn "\n\r" into two breaks.
    AText.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return AText;
}

QString RowToolTip(const TFileRow& ARow)
{
    QStringList lines;
    if (ARow.Texts[fcProgress] == kResultFail && !ARow.FailReason.isEmpty())
        lines.append(PlainLineBreaks(ARow.FailReason).trimmed());
    if (!ARow.ResultNote.isEmpty())
        lines.append(PlainLineBreaks(ARow.ResultNote).trimmed());
    return lines.join(QLatin1Char('\n'));
}

TRunCounts CountRunResults(const TFileListModel& AList)
{
    TRunCounts counts;
    for (int row = 0; row < AList.Count(); ++row) {
        const QString result = AList.Text(row, fcProgress);
        counts.Done += result == kResultDone;
        counts.Failed += result == kResultFail;
        counts.Aborted += result == kResultAbort;
    }
    return counts;
}

bool ShouldNotifyRunEnd(const TRunCounts& ACounts, bool AWindowActive)
{
    return ACounts.Finished() > 1 && !AWindowActive;
}

} // namespace trevalux
