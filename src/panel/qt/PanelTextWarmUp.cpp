#include "panel/qt/PanelTextWarmUp.h"

#include <QImage>
#include <QPainter>

#include "panel/qt/SceneView.h"

namespace velkor::qtpanel {
namespace {

// The sizes and weights the panel's layouts and notices draw text in.
struct Face {
  double size;
  FontWeight weight;
};
constexpr Face panelFaces[] = {
    {9, FontWeight::regular},   {9, FontWeight::medium},   {9, FontWeight::semibold}, {10, FontWeight::regular},
    {10, FontWeight::semibold}, {11, FontWeight::regular}, {12, FontWeight::regular}, {12, FontWeight::medium},
    {12, FontWeight::semibold}, {13, FontWeight::regular}, {13, FontWeight::medium},  {14, FontWeight::bold},
    {16, FontWeight::bold},
};

// Every printable ASCII character: names and titles are mostly made of them.
const char sample[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

void warmPanelText() {
  // The panel's own surface format, so the glyphs are cached as it draws them.
  QImage image(320, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Whole, cut at the end and in the middle (the ellipsis), and wrapped: each
  // takes its own path through the text engine.
  const Truncation cuts[] = {Truncation::none, Truncation::tail, Truncation::middle, Truncation::wrap};
  for (const Face& face : panelFaces)
    for (Truncation cut : cuts) {
      PaintItem item;
      item.kind = NodeKind::label;
      item.text = sample;
      item.rect = QRectF(0, 0, cut == Truncation::none ? 320 : 120, 48);
      item.textStyle = TextStyle{face.size, face.weight, {}, TextAlign::left, cut};
      item.textColor = Qt::white;
      paintItem(painter, item, nullptr, nullptr);
    }
}

}  // namespace velkor::qtpanel
