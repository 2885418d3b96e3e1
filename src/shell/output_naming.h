// Names of the output files: the input's base name in the output folder with
// the format's extension, made unique unless overwriting is allowed, and never
// the path of a file the list still has to read.
#pragma once

#include <QString>
#include <QStringList>

namespace trevalux {

// APath without its extension (the part from the last "." of the file name
// on), plus AExtension, when nothing exists under that name; otherwise the
// first of base + "-1" + AExtension, base + "-2" + AExtension ... that does
// not exist. Anything under the name counts as existing: a file, a folder, a
// link (even one that points nowhere).
QString UniqueFileName(const QString& APath, const QString& AExtension);

// True when APath and AOther name the same existing file once links are
// followed (symbolic links, hard links, "..", repeated separators).
bool SameExistingFile(const QString& APath, const QString& AOther);

struct TOutputName {
    QString Path;
    // Overwriting was on, but the plain name is an input of the list, so
    // the unique name was taken instead.
    bool AvoidedInput = false;
    // Overwriting was on, but the plain name is an output this run already
    // wrote (two inputs of one base name), so the unique name was taken.
    bool AvoidedEarlierOutput = false;
    QString PlainPath; // the name overwriting would have used
};

// The output file for ASource: AFolder, a separator, the source's file name
// with its extension replaced by AExtension (".mp4"). With AOverwrite an
// existing file of that name is replaced, unless it is (after following
// links) one of AInputs or one of AWrittenThisRun: then, and without
// AOverwrite, the name is made unique with UniqueFileName.
TOutputName OutputFileName(const QString& ASource, const QString& AFolder, const QString& AExtension,
    bool AOverwrite, const QStringList& AInputs, const QStringList& AWrittenThisRun = {});

// The note a row gets when its output was renamed to spare an input or an
// earlier output of the run.
QString InputSparedNote(const TOutputName& AName);

} // namespace trevalux
