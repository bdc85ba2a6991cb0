// An X client that keeps the window list moving, for the session bench:
//   BenchChurnClient --flicker HZ       one window mapped and unmapped again, HZ times a second
//   BenchChurnClient --storm N HZ       N windows created, mapped and destroyed, HZ times a second
// It prints "ready" once its first windows are mapped, then runs until killed.
// Each round ends with a round trip, so that it never runs ahead of the
// server by more than one round: a slower server slows it down, as it would
// a real application.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

struct Atoms {
  xcb_atom_t utf8, netName, netPid, wmType, typeNormal;
};

xcb_window_t createWindow(xcb_connection_t* c, xcb_screen_t* screen, const Atoms& atoms, int index) {
  const xcb_window_t w = xcb_generate_id(c);
  const int x = 40 + (index * 13) % 1200, y = 40 + (index * 7) % 600;
  uint32_t values[] = {screen->white_pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x), int16_t(y), 240, 160, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  const std::string title = "Churn " + std::to_string(index + 1);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms.netName, atoms.utf8, 8, uint32_t(title.size()), title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, atoms.utf8, 8, uint32_t(title.size()),
                      title.data());
  static const char cls[] = "churn\0Churn\0";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls - 1, cls);
  const uint32_t pid = uint32_t(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms.netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms.wmType, XCB_ATOM_ATOM, 32, 1, &atoms.typeNormal);
  return w;
}

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

int usage() {
  std::fprintf(stderr, "usage: BenchChurnClient --flicker HZ | --storm WINDOWS HZ\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int windows = 0;
  double hz = 0;
  bool flicker = false;
  if (argc == 3 && std::strcmp(argv[1], "--flicker") == 0) {
    flicker = true;
    windows = 1;
    hz = std::atof(argv[2]);
  } else if (argc == 4 && std::strcmp(argv[1], "--storm") == 0) {
    windows = std::atoi(argv[2]);
    hz = std::atof(argv[3]);
  } else {
    return usage();
  }
  if (windows < 1 || hz <= 0) return usage();

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  const Atoms atoms{intern(c, "UTF8_STRING"), intern(c, "_NET_WM_NAME"), intern(c, "_NET_WM_PID"),
                    intern(c, "_NET_WM_WINDOW_TYPE"), intern(c, "_NET_WM_WINDOW_TYPE_NORMAL")};

  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
  auto next = Clock::now();
  if (flicker) {
    const xcb_window_t w = createWindow(c, screen, atoms, 0);
    xcb_map_window(c, w);
    roundTrip(c);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
      xcb_unmap_window(c, w);
      xcb_map_window(c, w);
      roundTrip(c);
      next += period;
      if (next > Clock::now())
        std::this_thread::sleep_until(next);
      else
        next = Clock::now();  // behind: no catching up in a rush
    }
  }
  bool announced = false;
  for (;;) {
    std::vector<xcb_window_t> open;
    for (int i = 0; i < windows; ++i) {
      open.push_back(createWindow(c, screen, atoms, i));
      xcb_map_window(c, open.back());
    }
    roundTrip(c);
    if (!announced) {
      std::printf("ready\n");
      std::fflush(stdout);
      announced = true;
    }
    // Half the round with the windows open, half without.
    std::this_thread::sleep_until(next + period / 2);
    for (xcb_window_t w : open) xcb_destroy_window(c, w);
    roundTrip(c);
    next += period;
    if (next > Clock::now())
      std::this_thread::sleep_until(next);
    else
      next = Clock::now();
  }
}
