/*
 * Converts a layer icon handle into a QIcon by decoding stored PNG bytes or copying raw ARGB
 * pixels row by row; missing, empty or undecodable data gives a null QIcon.
 */
#include "win/qt/bridge.h"
#include "win/resource.h"

#include <QImage>
#include <QPixmap>

#include <cstring>

namespace win::qt {

QIcon ToQIcon(HICON icon) {
  IconData data;
  if (!icon || !GetIconData(icon, data)) return QIcon();
  QPixmap pixmap;
  if (data.png) {
    if (!pixmap.loadFromData(data.png, static_cast<uint>(data.pngSize), "PNG")) return QIcon();
  } else if (data.argb && data.width > 0 && data.height > 0) {
    // Our pixels are 0xAARRGGBB words, which is what Format_ARGB32 holds.
    QImage image(data.width, data.height, QImage::Format_ARGB32);
    // Row y starts y*width words in, so a width of 16 puts row 2 at word 32.
    for (int y = 0; y < data.height; ++y)
      std::memcpy(image.scanLine(y), data.argb + std::size_t(y) * std::size_t(data.width),
                  std::size_t(data.width) * sizeof(std::uint32_t));
    pixmap = QPixmap::fromImage(image);
  } else {
    return QIcon();
  }
  return QIcon(pixmap);
}

}  // namespace win::qt
