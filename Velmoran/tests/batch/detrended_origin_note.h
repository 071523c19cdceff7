#pragma once
// The line a closing message adds for subjects whose detrended volumes no record of Detrend's vouches
// for (batch/DetrendedVolumesOrigin.h): the tests' studies written by a script hold such volumes.

#include <QString>

// "What the detrended volumes of Sub1 and Sub2 were made from is not known: ...", `subjects` as named.
inline QString NotKnownOriginLine(const QString& subjects) {
    return QStringLiteral("What the detrended volumes of ") + subjects +
           QStringLiteral(" were made from is not known: no record of Detrend's beside them vouches for them, so "
                          "they were read as they are.");
}
