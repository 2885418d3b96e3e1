// Names of the output files: the input's base name in the output folder with
// the format's extension, made unique unless overwriting is allowed, and never
// the path of a file the list still has to read.
//
// An output is written under a hidden name of its own (TPendingOutput) and
// appears under its final name only when it is moved there, without
// replacing anything another row or another process put there meanwhile.
// So a file under an output name is always a complete one, and two runs
// writing same-named outputs into one folder at once both keep theirs.
#pragma once

#include <QString>
#include <QStringList>

namespace trevalux {

// APath without its extension (the part from the last "." of the file name
// on), plus AExtension, when nothing exists under that name; otherwise the
// first of base + "-1" + AExtension, base + "-2" + AExtension ... that does
// not exist. Anything under the name counts as existing: a file, a folder, a
// link (even one that points nowhere), and so does any of ATaken (names other
// conversions are writing at the moment).
QString UniqueFileName(const QString& APath, const QString& AExtension, const QStringList& ATaken = {});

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
    // Overwriting was on, but another row converting at the same time writes
    // the plain name, so the unique name was taken.
    bool AvoidedRunningOutput = false;
    bool Avoided() const { return AvoidedInput || AvoidedEarlierOutput || AvoidedRunningOutput; }
    QString PlainPath; // the name overwriting would have used
};

// The output file for ASource: AFolder, a separator, the source's file name
// with its extension replaced by AExtension (".mp4"). With AOverwrite an
// existing file of that name is replaced, unless it is (after following
// links) one of AInputs or one of AWrittenThisRun: then, and without
// AOverwrite, the name is made unique with UniqueFileName. The names of
// AReserved (outputs of rows converting at the same time, not written yet)
// count as taken either way: two rows at once never get one name.
TOutputName OutputFileName(const QString& ASource, const QString& AFolder, const QString& AExtension,
    bool AOverwrite, const QStringList& AInputs, const QStringList& AWrittenThisRun = {},
    const QStringList& AReserved = {});

// The note a row gets when its output was renamed to spare an input or an
// earlier output of the run.
QString InputSparedNote(const TOutputName& AName);

// Moves the file AFrom to AFinalPath. With AReplace an existing file there is
// replaced; otherwise nothing is: when the name is taken, the file goes to the
// next free UniqueFileName candidate, checked and taken in one step
// (renameat2 with RENAME_NOREPLACE, or link and unlink where a file system
// lacks it), so no other writer can take the same name in between.
// Returns the path the file has now; throws std::system_error with the
// system's reason when it cannot be moved (the file then stays at AFrom).
QString MoveToFreeName(const QString& AFrom, const QString& AFinalPath, bool AReplace);

// The hidden file an output is written to while its row converts: in the
// output folder, named "." + the final file name's base + "." + six random
// characters + the final extension (the muxer is chosen by it), created new
// (O_CREAT | O_EXCL), so it never is an existing file, least of all an input.
// The owner writes it by path (the engine opens and truncates it), then either
// moves it to its final name (Publish) or lets it go: the destructor removes
// whatever was not published.
//
// Threads: one thread at a time; the driver's lives on the UI thread.
class TPendingOutput {
public:
    // Creates the hidden file for AFinalPath; throws std::system_error with
    // the system's reason when the folder does not allow it (a name longer
    // than its file system takes included).
    explicit TPendingOutput(const QString& AFinalPath);
    ~TPendingOutput();
    TPendingOutput(const TPendingOutput&) = delete;
    TPendingOutput& operator=(const TPendingOutput&) = delete;

    const QString& TempPath() const { return FTempPath; }
    // Moves the written file to AFinalPath with MoveToFreeName and returns
    // the name it got. Empty when nothing is left to move: the writer removed
    // an output that stayed empty. Throws std::system_error when it cannot
    // be moved, or when nothing is left because its folder is gone.
    QString Publish(const QString& AFinalPath, bool AReplace);

private:
    QString FTempPath;
    bool FPublished = false;
};

} // namespace trevalux
