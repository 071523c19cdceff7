#pragma once
// The program's own pictures: the splash picture and the application icon, drawn in code.

#include <QIcon>
#include <QPixmap>

// The splash picture (1440 x 900 at full size): three slice outlines of a brain with a cross-hair,
// a small network of regions and the program's names.
QPixmap DrawSplashPicture(QSize size);
QIcon DrawApplicationIcon();
