/*
 * Recognises an application's window menu and its zoom item by title, from a fixed table of title
 * pairs. A caller first finds the menu by its title, then passes that title along with each
 * item's, so that both are judged within one pair. Each lookup is a plain scan of the table.
 */
#include "activation/WindowZoomTitles.h"

#include "foundation/Text.h"

namespace velkor::WindowZoomTitles {

// A menu title may occur several times: "Okno" stands in four pairs with different zoom titles.
// The size is repeated in the header and must change with the table.
const std::array<std::pair<std::string_view, std::string_view>, 36> pairs{{
    {"Ablak", "Nagyítás"},
    {"Cửa sổ", "Thu phóng"},
    {"Fenster", "Zoomen"},
    {"Fenêtre", "Réduire/agrandir"},
    {"Fereastră", "Zoom"},
    {"Finestra", "Ridimensiona"},
    {"Finestra", "Zoom"},
    {"Fönster", "Zooma"},
    {"Ikkuna", "Zoomaa"},
    {"Janela", "Aumentar/reduzir"},
    {"Janela", "Zoom"},
    {"Jendela", "Zoom"},
    {"Okno", "Povečaj"},
    {"Okno", "Přepnout velikost"},
    {"Okno", "Zmeniť veľkosť"},
    {"Okno", "Zoom"},
    {"Pencere", "Büyüt/Küçült"},
    {"Prozor", "Zumiraj"},
    {"Tetingkap", "Zum"},
    {"Venster", "Vergroot/verklein"},
    {"Ventana", "Maximizar"},
    {"Ventana", "Zoom"},
    {"Vindu", "Zoom"},
    {"Vindue", "Zoom"},
    {"Window", "Zoom"},
    {"Παράθυρο", "Ζουμ"},
    {"Вікно", "Масштаб"},
    {"Окно", "Изменить масштаб"},
    {"חלון", "\u200Fזום"},
    {"نافذة", "تكبير/تصغير"},
    {"विंडो", "ज़ूम करें"},
    {"หน้าต่าง", "ซูม"},
    {"ウインドウ", "拡大/縮小"},
    {"窗口", "缩放"},
    {"視窗", "縮放"},
    {"윈도우", "확대/축소"},
}};

namespace {

constexpr std::string_view rightToLeftMark = "\u200F";

bool zoomTitleMatches(std::string_view wanted, std::string_view title) {
  if (Text::canonicallyEqual(wanted, title)) return true;
  // The mark is dropped only from the table's title, three bytes in UTF-8. A mark in the
  // application's title is not removed.
  if (wanted.starts_with(rightToLeftMark)) return Text::canonicallyEqual(wanted.substr(rightToLeftMark.size()), title);
  return false;
}

}  // namespace

bool isWindowMenuTitle(std::string_view title) {
  for (const auto& [menu, zoom] : pairs) {
    if (Text::canonicallyEqual(menu, title)) return true;
  }
  return false;
}

bool isZoomItemTitle(std::string_view menuTitle, std::string_view itemTitle) {
  for (const auto& [menu, zoom] : pairs) {
    // Both titles must match in the same pair: "Fenster" with "Zoom" fails, though each occurs in
    // the table.
    if (Text::canonicallyEqual(menu, menuTitle) && zoomTitleMatches(zoom, itemTitle)) return true;
  }
  return false;
}

}  // namespace velkor::WindowZoomTitles
