// The add-file filter on Linux. The filter text (OpenDialogFilter) is a list
// of label and pattern pairs in the form "label|*.a;*.b|...", with blanks
// after some semicolons. Read literally on Linux its patterns would match
// nothing (" *.qt" with its blank) and only lower-case names; here they are
// split, trimmed and matched without regard to letter case, for the open
// dialog and for dropped folders alike.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace trevalux {

struct TAddFileFilter {
    QString Label; // "All Supported Files", "AVI Files (*.avi)" ...
    QStringList Patterns; // "*.avi", "*.mpeg" ... trimmed, in the text's order
};

// The pairs of the filter text in order; the first is the dialog's default.
const QList<TAddFileFilter>& AddFileFilters();

// Name filters for a Qt file dialog, one per pair: the label followed by its
// patterns in parentheses, as Qt reads them ("AVI Files (*.avi) (*.avi)"
// shows the label as written; the last parentheses carry the patterns).
QStringList AddFileNameFilters();

// Every extension any pair of the filter names, lower case, without the
// dot ("avi", "mpeg", "ape" ...), each once.
const QStringList& AddFileExtensions();

// True when AFileName (a name or a path) ends in "." and one of
// AddFileExtensions, in any letter case: "clip.AVI", "a.b.Mp4".
bool MatchesAddFileFilter(const QString& AFileName);

// The files a drop adds, in order: a dropped file as it is, whatever its
// name; a dropped folder walked recursively in name order (letter case
// ignored; files and sub-folders in one sequence), keeping only files that
// match the filter. Hidden entries are skipped; a folder reached twice
// through links is walked once. Paths that name nothing are passed on as
// files (adding them gives an "Error" row).
QStringList ExpandDrop(const QStringList& APaths);

} // namespace trevalux
