// The picture of the 3D sensor's housing seen from above: four lobes around the centre with the
// radial modules numbered as the angle fields are, 2 to the right (beside the Bluetooth mark and
// an arrow), 3 at the back, 4 to the left, 5 at the front. Drawn once, kept as a JPEG, shown
// stretched proportionally.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>

namespace testwin {

// The picture as the windows keep it: JPEG bytes.
const QByteArray& modulePictureJpeg();
// The picture within size, its proportions kept.
QPixmap modulePicture(const QSize& size);

}  // namespace testwin
