// The about box's pictures, drawn in code so no image files ship with the program.
#pragma once

#include <QImage>

namespace zolvane {

// 121 x 164: a film frame with a play arrow over a blue gradient.
QImage AboutPicture();
// 169 x 33: the program's name on a transparent ground.
QImage AboutTitlePicture();

} // namespace zolvane
