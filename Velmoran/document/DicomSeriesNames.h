#pragma once
// The files of a numbered DICOM series: from one chosen file, the next file's name raises the last
// run of digits in the name by one and keeps its width and everything around it, so scanner names
// (IM0005.dcm, IM0006.dcm; S3A, S4A; 12.dcm, 13.dcm; IM0009.IMA, IM0010.IMA) follow one another.

#include <QString>

// The name of the file after `path` in its series (same folder), or an empty string when the file
// name holds no digit. A run of nines grows by one digit (IM99 -> IM100); any length of digits is
// counted as text, so long numbers never overflow.
QString NextSeriesFileName(const QString& path);
