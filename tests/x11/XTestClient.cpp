// A small X client for the x11 tests: opens top-level windows as described on
// the command line, prints one line "0x<id>" per window once all are mapped,
// and stays until killed or until the window manager has closed every window
// (WM_DELETE_WINDOW).
//
//   XTestClient --window [--title T] [--class instance.Class] [--type normal|dialog|utility|...]
//               [--transient-for INDEX] [--geometry X,Y,W,H] [--pid N] [--gtk-id ID]
//               [--background RRGGBB] [--icon AARRGGBB]   (solid colours, hex) [--border PIXELS]
//               [--drawn]   (no background: the client paints the colour on each Expose, as toolkits do)
//               [--paint-delay MS]   (a busy client: each Expose is painted MS milliseconds late)
//               [--drawn-over RRGGBB]   (as --drawn, over a background of this colour that the server paints
//                                        first on each exposure, as terminals do)
//               [--drawn-inside]   (with --drawn or --drawn-over: the drawing happens in a child window
//                                   filling the window, which alone asks for Expose, as widget toolkits do)
//               [--no-input]   (WM_HINTS: takes no keyboard input, as a clock)
//               [--take-focus]   (WM_TAKE_FOCUS: sets the input focus itself when the manager asks)
//               [--save-prompt]   (a document with unsaved changes: WM_DELETE_WINDOW opens a modal dialog
//                                  "Save changes?" of the window's class over it, once, and leaves it open;
//                                  Escape typed in the dialog answers it: the dialog goes, the document stays)
//               [--plain-save-prompt]   (the same dialog without the modal state, only transient for the
//                                        window, as some toolkits make their message boxes)
//               [--stay-mapped]   (refuses to be minimized: maps the window again as soon as the manager
//                                  unmaps it, which asks the manager to show it again)
//               [--window ...]
//               [--client-leader instance.Class | --group-leader instance.Class]
//                             (an unmapped leader window of that class, which every window names in
//                              WM_CLIENT_LEADER or in WM_HINTS' window group, as toolkits do)
//               [--churn N]   (after them: N more windows, each destroyed while a new one is mapped, without
//                              end; they take no input, so the listed ones keep the focus)
#include <xcb/xcb.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct WindowSpec {
  std::string title = "Test window";
  std::string instance = "xtestclient";
  std::string className = "XTestClient";
  std::string type = "normal";
  int transientFor = -1;
  int x = 10, y = 10, w = 300, h = 200;
  long pid = -1;
  std::string gtkId;
  long background = -1;  // the screen's white when unset
  long icon = -1;        // no _NET_WM_ICON when unset
  bool noInput = false;
  bool takeFocus = false;
  bool savePrompt = false;
  bool plainPrompt = false;  // the prompt without _NET_WM_STATE_MODAL
  int border = 0;            // the X border width, as xclock -bw sets it
  bool drawn = false;
  int paintDelayMs = 0;
  long drawnOver = -1;  // the server's background under the drawn colour
  bool drawnInside = false;
  bool stayMapped = false;
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

void setString(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& s) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, uint32_t(s.size()), s.data());
}

constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

// The first keysym of a key code.
xcb_keysym_t keysymOf(xcb_connection_t* c, xcb_keycode_t code) {
  auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr);
  if (!r) return 0;
  const xcb_keysym_t sym = xcb_get_keyboard_mapping_keysyms_length(r) > 0 ? xcb_get_keyboard_mapping_keysyms(r)[0] : 0;
  std::free(r);
  return sym;
}

std::string upper(std::string s) {
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<WindowSpec> specs;
  int churn = 0;
  std::string leaderClass;
  bool groupLeader = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value for %s\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--window") {
      specs.emplace_back();
      continue;
    }
    if (arg == "--client-leader" || arg == "--group-leader") {
      groupLeader = arg == "--group-leader";
      leaderClass = next();
      continue;
    }
    if (arg == "--churn") {
      churn = std::atoi(next().c_str());
      continue;
    }
    if (specs.empty()) {
      std::fprintf(stderr, "options come after --window\n");
      return 2;
    }
    WindowSpec& s = specs.back();
    if (arg == "--title")
      s.title = next();
    else if (arg == "--class") {
      std::string v = next();
      auto dot = v.find('.');
      s.instance = v.substr(0, dot);
      s.className = dot == std::string::npos ? v : v.substr(dot + 1);
    } else if (arg == "--type")
      s.type = next();
    else if (arg == "--transient-for")
      s.transientFor = std::atoi(next().c_str());
    else if (arg == "--geometry") {
      if (std::sscanf(next().c_str(), "%d,%d,%d,%d", &s.x, &s.y, &s.w, &s.h) != 4) return 2;
    } else if (arg == "--pid")
      s.pid = std::atol(next().c_str());
    else if (arg == "--gtk-id")
      s.gtkId = next();
    else if (arg == "--border")
      s.border = std::atoi(next().c_str());
    else if (arg == "--background")
      s.background = std::strtol(next().c_str(), nullptr, 16);
    else if (arg == "--icon")
      s.icon = static_cast<long>(std::strtoul(next().c_str(), nullptr, 16));
    else if (arg == "--no-input")
      s.noInput = true;
    else if (arg == "--take-focus")
      s.takeFocus = true;
    else if (arg == "--save-prompt")
      s.savePrompt = true;
    else if (arg == "--plain-save-prompt")
      s.savePrompt = s.plainPrompt = true;
    else if (arg == "--drawn")
      s.drawn = true;
    else if (arg == "--paint-delay")
      s.paintDelayMs = std::atoi(next().c_str());
    else if (arg == "--drawn-inside")
      s.drawnInside = true;
    else if (arg == "--stay-mapped")
      s.stayMapped = true;
    else if (arg == "--drawn-over") {
      s.drawn = true;
      s.drawnOver = std::strtol(next().c_str(), nullptr, 16);
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (specs.empty()) specs.emplace_back();

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  const xcb_atom_t utf8 = intern(c, "UTF8_STRING"), netName = intern(c, "_NET_WM_NAME"),
                   netPid = intern(c, "_NET_WM_PID"), wmType = intern(c, "_NET_WM_WINDOW_TYPE"),
                   typeNormal = intern(c, "_NET_WM_WINDOW_TYPE_NORMAL"),
                   typeDialog = intern(c, "_NET_WM_WINDOW_TYPE_DIALOG"), protocols = intern(c, "WM_PROTOCOLS"),
                   deleteWindow = intern(c, "WM_DELETE_WINDOW"), gtkId = intern(c, "_GTK_APPLICATION_ID"),
                   takeFocus = intern(c, "WM_TAKE_FOCUS");

  xcb_window_t leader = XCB_WINDOW_NONE;
  if (!leaderClass.empty()) {
    leader = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, leader, screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    auto dot = leaderClass.find('.');
    std::string cls = leaderClass.substr(0, dot) + '\0' +
                      (dot == std::string::npos ? leaderClass : leaderClass.substr(dot + 1)) + '\0';
    setString(c, leader, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, leader, intern(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1,
                        &leader);
  }

  std::vector<xcb_window_t> windows;
  std::set<xcb_window_t> open;
  struct Painter {
    xcb_gcontext_t gc;
    int delayMs;
  };
  std::map<xcb_window_t, Painter> painters;              // the drawn windows' colours
  std::map<xcb_window_t, const WindowSpec*> asksToSave;  // to the window's spec; a dialog once asked
  std::set<xcb_window_t> prompts;                        // the dialogs open now
  std::set<xcb_window_t> stayMapped;                     // mapped again whenever the manager unmaps them
  for (const WindowSpec& s : specs) {
    xcb_window_t w = xcb_generate_id(c);
    // A 24-bit true-colour root visual takes the RGB value as the pixel.
    const uint32_t colour = s.background >= 0 ? uint32_t(s.background) : screen->white_pixel;
    uint32_t values[] = {colour, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    if (s.drawn) {
      // Background None: what the server shows of the window is only what
      // the client drew (or the background it paints first, with --drawn-over).
      values[0] = s.drawnOver >= 0 ? uint32_t(s.drawnOver) : XCB_BACK_PIXMAP_NONE;
      values[1] |= XCB_EVENT_MASK_EXPOSURE;
    }
    const bool pixel = !s.drawn || s.drawnOver >= 0;
    const bool inside = s.drawn && s.drawnInside;
    uint32_t topValues[] = {values[0], inside ? values[1] & ~uint32_t(XCB_EVENT_MASK_EXPOSURE) : values[1]};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(s.x), int16_t(s.y), uint16_t(s.w),
                      uint16_t(s.h), uint16_t(s.border), XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      (pixel ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_EVENT_MASK, topValues);
    xcb_window_t drawnWindow = w;
    if (inside) {
      drawnWindow = xcb_generate_id(c);
      const uint32_t childValues[] = {values[0], XCB_EVENT_MASK_EXPOSURE};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, drawnWindow, w, 0, 0, uint16_t(s.w), uint16_t(s.h), 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                        (pixel ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_EVENT_MASK, childValues);
      xcb_map_window(c, drawnWindow);
    }
    if (s.drawn) {
      const xcb_gcontext_t gc = xcb_generate_id(c);
      xcb_create_gc(c, gc, drawnWindow, XCB_GC_FOREGROUND, &colour);
      painters[drawnWindow] = Painter{gc, s.paintDelayMs};
    }
    setString(c, w, netName, utf8, s.title);
    // WM_NAME carries the same text in UTF-8 too (clients commonly do so).
    setString(c, w, XCB_ATOM_WM_NAME, utf8, s.title);
    std::string cls = s.instance + '\0' + s.className + '\0';
    setString(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls);
    uint32_t pid = s.pid >= 0 ? uint32_t(s.pid) : uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_atom_t type = s.type == "dialog"   ? typeDialog
                      : s.type == "normal" ? typeNormal
                                           : intern(c, ("_NET_WM_WINDOW_TYPE_" + upper(s.type)).c_str());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmType, XCB_ATOM_ATOM, 32, 1, &type);
    const xcb_atom_t windowProtocols[] = {deleteWindow, takeFocus};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, s.takeFocus ? 2 : 1,
                        windowProtocols);
    if (!s.gtkId.empty()) setString(c, w, gtkId, utf8, s.gtkId);
    if (s.icon >= 0) {
      // Three sizes of one solid colour, as applications ship several.
      std::vector<uint32_t> icon;
      for (uint32_t side : {16u, 48u, 64u}) {
        icon.push_back(side);
        icon.push_back(side);
        icon.insert(icon.end(), size_t(side) * side, uint32_t(s.icon));
      }
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                          uint32_t(icon.size()), icon.data());
    }
    if (s.transientFor >= 0 && size_t(s.transientFor) < windows.size()) {
      xcb_window_t owner = windows[size_t(s.transientFor)];
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    }
    // Ask the window manager to honour the requested position.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition | USSize | PPosition | PSize
    hints[1] = uint32_t(s.x);
    hints[2] = uint32_t(s.y);
    hints[3] = uint32_t(s.w);
    hints[4] = uint32_t(s.h);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (s.noInput || (leader && groupLeader)) {
      uint32_t wmHints[9] = {};
      if (s.noInput) wmHints[0] |= 1;  // InputHint set, input false
      if (leader && groupLeader) {
        wmHints[0] |= 1u << 6;  // WindowGroupHint
        wmHints[8] = leader;
      }
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    }
    if (leader && !groupLeader)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1, &leader);
    xcb_map_window(c, w);
    windows.push_back(w);
    open.insert(w);
    if (s.savePrompt) asksToSave[w] = &s;
    if (s.stayMapped) stayMapped.insert(w);
  }
  xcb_flush(c);
  for (xcb_window_t w : windows) std::printf("0x%x\n", w);
  std::fflush(stdout);

  if (churn > 0) {
    // Windows come and go for as long as the client runs: one more mapped,
    // the oldest destroyed, a round trip, again.
    uint32_t values[] = {screen->white_pixel};
    const uint32_t pid = uint32_t(getpid());
    const uint32_t noInput[9] = {1, 0};
    std::deque<xcb_window_t> passing;
    for (unsigned n = 0;; ++n) {
      xcb_window_t w = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(400 + n % 40), 300, 80, 60, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
      setString(c, w, netName, utf8, "Passing");
      std::string cls = std::string("passing") + '\0' + "Passing" + '\0';
      setString(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmType, XCB_ATOM_ATOM, 32, 1, &typeNormal);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, noInput);
      xcb_map_window(c, w);
      passing.push_back(w);
      if (passing.size() > size_t(churn)) {
        xcb_destroy_window(c, passing.front());
        passing.pop_front();
      }
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      if (xcb_connection_has_error(c)) return 1;
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) std::free(ev);
      usleep(1000);
    }
  }

  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_EXPOSE) {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
      if (auto painter = painters.find(e->window); painter != painters.end()) {
        const xcb_rectangle_t area{int16_t(e->x), int16_t(e->y), e->width, e->height};
        if (painter->second.delayMs > 0) usleep(useconds_t(painter->second.delayMs) * 1000);
        xcb_poly_fill_rectangle(c, e->window, painter->second.gc, 1, &area);
        xcb_flush(c);
      }
    }
    if (type == XCB_UNMAP_NOTIFY) {
      auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      if (u->event == u->window && stayMapped.count(u->window)) {
        xcb_map_window(c, u->window);
        xcb_flush(c);
      }
    }
    if (type == XCB_KEY_PRESS) {
      auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
      // Escape cancels a prompt: it goes and its document stays.
      if (prompts.count(k->event) && keysymOf(c, k->detail) == kEscapeKeysym) {
        xcb_destroy_window(c, k->event);
        xcb_flush(c);
        prompts.erase(k->event);
      }
    }
    if (type == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (m->type == protocols && m->data.data32[0] == takeFocus) {
        // Globally active: the client gives itself the focus, at the manager's time.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, m->window, m->data.data32[1]);
        xcb_flush(c);
      }
      if (m->type == protocols && m->data.data32[0] == deleteWindow && asksToSave.count(m->window)) {
        // The document stays; a modal dialog over it asks, as an editor does.
        if (const WindowSpec* spec = std::exchange(asksToSave[m->window], nullptr)) {
          const xcb_window_t dialog = xcb_generate_id(c);
          const uint32_t values[] = {0xeeeeee, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS};
          xcb_create_window(c, XCB_COPY_FROM_PARENT, dialog, screen->root, int16_t(spec->x + 20), int16_t(spec->y + 20),
                            240, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                            XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
          const std::string title = "Save changes?";
          setString(c, dialog, netName, utf8, title);
          setString(c, dialog, XCB_ATOM_WM_NAME, utf8, title);
          setString(c, dialog, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, spec->instance + '\0' + spec->className + '\0');
          const uint32_t pid = spec->pid >= 0 ? uint32_t(spec->pid) : uint32_t(getpid());
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, dialog, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, dialog, wmType, XCB_ATOM_ATOM, 32, 1, &typeDialog);
          if (!spec->plainPrompt) {
            const xcb_atom_t modal = intern(c, "_NET_WM_STATE_MODAL");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, dialog, intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                                &modal);
          }
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                              &m->window);
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, dialog, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
          xcb_map_window(c, dialog);
          xcb_flush(c);
          prompts.insert(dialog);
        }
      } else if (m->type == protocols && m->data.data32[0] == deleteWindow) {
        xcb_destroy_window(c, m->window);
        xcb_flush(c);
        open.erase(m->window);
        if (open.empty()) {
          std::free(ev);
          break;
        }
      }
    }
    std::free(ev);
  }
  xcb_disconnect(c);
  return 0;
}
