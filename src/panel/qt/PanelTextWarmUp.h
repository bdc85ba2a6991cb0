#pragma once
// What the panel's first paints of text would load: the font database, the
// faces and shapers of the panel's fonts, their glyphs. Sample text is drawn
// with each of the panel's text styles, through the panel's own painting, into
// a small image that is thrown away. Run once while idle after start, the
// first sessions neither wait for it nor grow the program by it.
namespace velkor::qtpanel {

void warmPanelText();

}  // namespace velkor::qtpanel
