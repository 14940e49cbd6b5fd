// The small colour circles of colour choices in menus.
#pragma once

#include <QImage>
#include <QString>

namespace kelvane {

//! A 12 × 12 image with a circle 10 across in the colour of the text (grey when it is
//! no colour text), drawn in its colour, never tinted. One image per text for the whole
//! process: asking again gives the same image. GUI thread only.
const QImage& colorSwatch(const QString& colorText);

}  // namespace kelvane
