#pragma once
// Where the renderer gets application icons, thumbnails and tab previews. An
// empty image means "not available": the renderer then draws its stand-in.
#include <QImage>
#include <QSize>

#include "panel/PanelScene.h"

namespace velkor {

class PanelImageSource {
 public:
  virtual ~PanelImageSource() = default;
  virtual QImage image(const ImageRef& ref, QSize size) const = 0;
};

}  // namespace velkor
