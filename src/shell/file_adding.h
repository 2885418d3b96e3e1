// The adding routine of the file list: every given file is probed and gets a
// row at once, in the given order. A file the probe cannot open still gets a
// row, with "Error" in "Progress" and empty information columns, so that the
// user sees it.
#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "shell/file_list_model.h"

namespace trevalux {

class TAVProbe;

// "Progress" of a row whose file could not be probed.
inline const QString kProbeErrorText = QStringLiteral("Error");

// A path as the engine and the probe take it (the file system's encoding).
std::string ToEnginePath(const QString& APath);

// The row for AFileName: probed columns and the display aspect when the
// probe opens it, the "Error" row otherwise. Leaves the probe closed or on
// this file. Throws FFMpegException when the libraries are not bound.
TFileRow ProbeFileRow(TAVProbe& AProbe, const QString& AFileName, const QString& AFormatCode);

// Appends a row for every file of AFiles, in order, with AFormatCode in
// "Output". After each row AAfterRow (may be empty) gets its position: the
// caller scrolls it into view and lets pending events run. An error raised
// on the way (the libraries not bound) ends the loop silently; the rows added
// so far stay. Returns the number of rows added. The caller sets the list's
// AddingFiles around it.
int AddFilesToList(TFileListModel& AList, TAVProbe& AProbe, const QStringList& AFiles,
    const QString& AFormatCode, const std::function<void(int ARow)>& AAfterRow = {});

} // namespace trevalux
