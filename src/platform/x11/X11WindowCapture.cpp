#include "platform/x11/X11WindowCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <vector>

#include "platform/ImageScaling.h"

namespace velkor {
namespace {

CaptureError errorFor(const XError& e) {
  // BadDrawable (9) as well as BadWindow: the window is gone.
  return e.kind == XError::Kind::badWindow || e.errorCode == XCB_DRAWABLE ? CaptureError::windowNotFound
                                                                          : CaptureError::failed;
}

// Segments grow in whole mebibytes so that windows of similar sizes share one.
size_t segmentBytesFor(size_t bytes) {
  constexpr size_t step = size_t{1} << 20;
  return (bytes + step - 1) / step * step;
}

}  // namespace

X11WindowCapture::X11WindowCapture(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection)), repaints_(connection_) {}

X11WindowCapture::~X11WindowCapture() {
  std::lock_guard lock(mutex_);
  dropSegment();
}

X11WindowCapture::Transfer X11WindowCapture::lastTransfer() const {
  std::lock_guard lock(mutex_);
  return lastTransfer_;
}

void X11WindowCapture::releaseBuffers(size_t keepBytes) {
  std::lock_guard lock(mutex_);
  if (segment_ && segment_->size > keepBytes) dropSegment();
}

size_t X11WindowCapture::keptBytes() const {
  std::lock_guard lock(mutex_);
  return segment_ ? segment_->size : 0;
}

bool X11WindowCapture::sharedMemoryUnusable() const {
  std::lock_guard lock(mutex_);
  return shm_ == 2;
}

bool X11WindowCapture::compositeUsable() {
  int known = composite_.load();
  if (known == 0) {
    // Asked once per connection: a client states the version it speaks
    // before it uses the extension.
    const bool usable = connection_->extension(XExtension::composite) &&
                        connection_
                            ->reply<xcb_composite_query_version_reply_t>(
                                xcb_composite_query_version(connection_->raw(), 0, 4), connection_->defaultDeadline())
                            .ok();
    known = usable ? 1 : 2;
    composite_.store(known);
  }
  return known == 1;
}

void X11WindowCapture::dropSegment() {
  if (!segment_) return;
  xcb_shm_detach(connection_->raw(), segment_->id);
  connection_->flush();
  ::shmdt(segment_->data);
  segment_.reset();
}

const X11WindowCapture::Segment* X11WindowCapture::segmentFor(size_t bytes, XConnection::Deadline deadline) {
  if (shm_ == 0) {
    shm_ = 2;
    if (connection_->extension(XExtension::shm)) {
      auto version =
          connection_->reply<xcb_shm_query_version_reply_t>(xcb_shm_query_version(connection_->raw()), deadline);
      if (version) shm_ = 1;
    }
  }
  if (shm_ != 1 || bytes > maxSegmentBytes) return nullptr;
  if (segment_ && segment_->size >= bytes) return &*segment_;
  dropSegment();

  const size_t size = std::min(segmentBytesFor(bytes), maxSegmentBytes);
  // Owner-only: nobody else on the machine may read the windows we capture.
  const int shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmid < 0) return nullptr;  // out of segments for now: the socket serves
  void* data = ::shmat(shmid, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    ::shmctl(shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  auto* conn = connection_->raw();
  const xcb_shm_seg_t id = xcb_generate_id(conn);
  auto attached = connection_->check(xcb_shm_attach_checked(conn, id, static_cast<uint32_t>(shmid), 0), deadline);
  // Removed at once: the memory lives while either side is attached and is
  // freed when both have gone, however we end.
  ::shmctl(shmid, IPC_RMID, nullptr);
  if (!attached) {
    ::shmdt(data);
    if (attached.error().kind == XError::Kind::timeout) {
      // It may still attach: let it go again whenever it gets there.
      xcb_shm_detach(conn, id);
      connection_->flush();
    } else if (attached.error().kind != XError::Kind::disconnected) {
      // The server cannot see our memory (another host or IPC namespace):
      // asking again would fail the same way.
      shm_ = 2;
    }
    return nullptr;
  }
  segment_ = Segment{id, static_cast<uint8_t*>(data), size};
  return &*segment_;
}

Result<CapturedImage, CaptureError> X11WindowCapture::capture(uint32_t windowNumber, Size maxSize) {
  const bool composite = compositeUsable();
  auto* conn = connection_->raw();
  auto deadline = connection_->defaultDeadline();
  // One round trip for the window's state, its size and its off-screen
  // pixmap; the pixels come with a second.
  auto attributesCookie = xcb_get_window_attributes(conn, windowNumber);
  auto geometryCookie = xcb_get_geometry(conn, windowNumber);
  const xcb_pixmap_t pixmap = composite ? xcb_generate_id(conn) : 0;
  const xcb_void_cookie_t namedCookie =
      composite ? xcb_composite_name_window_pixmap_checked(conn, windowNumber, pixmap) : xcb_void_cookie_t{};
  auto attributes = connection_->reply<xcb_get_window_attributes_reply_t>(attributesCookie, deadline);
  auto geometry = connection_->reply<xcb_get_geometry_reply_t>(geometryCookie, deadline);
  Result<void, XError> named = fail(XError{});
  if (composite) named = connection_->check(namedCookie, deadline);
  auto freePixmap = [&] {
    if (composite && named) {
      xcb_free_pixmap(conn, pixmap);
      connection_->flush();
    }
  };
  if (!attributes || !geometry) {
    freePixmap();
    return fail(errorFor(!attributes ? attributes.error() : geometry.error()));
  }
  if (attributes.value()->map_state != XCB_MAP_STATE_VIEWABLE) {
    freePixmap();
    return fail(CaptureError::windowNotFound);
  }
  uint16_t width = geometry.value()->width, height = geometry.value()->height;
  uint8_t depth = geometry.value()->depth;

  if (composite && !named && named.error().kind == XError::Kind::badMatch) {
    // Nobody redirects this window: we do, and leave it so (the server
    // frees the pixmap with the window). Automatic redirection keeps it
    // painted on screen as before; undoing it after every capture would
    // make the server rebuild the pixmap for each thumbnail. The new pixmap
    // has the screen's pixels, with what covered the window, and the server
    // paints the window's background over all of it: its client must draw
    // first.
    // Only a window some client draws on Expose is drawn again (without
    // one, the server has painted the background in the redirection).
    const bool redrawn = attributes.value()->all_event_masks & XCB_EVENT_MASK_EXPOSURE ||
                         insideDrawnOnExpose(windowNumber, connection_->defaultDeadline());
    const uint32_t watched = redrawn ? repaints_.watch(windowNumber, width, height) : 0;
    const auto redirectCookie =
        xcb_composite_redirect_window_checked(conn, windowNumber, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (watched) repaints_.redirecting(watched, redirectCookie.sequence);
    auto redirect = connection_->check(redirectCookie, deadline);
    if (redirect) {
      // Judged once redirected: a window mapped over it just before (the
      // panel itself) put its pixels into the pixmap.
      if (watched) repaints_.waitForRepaint(watched, !wholeOnScreen(windowNumber, width, height));
      named = connection_->check(xcb_composite_name_window_pixmap_checked(conn, windowNumber, pixmap),
                                 connection_->defaultDeadline());
    } else if (watched) {
      repaints_.stop(watched);
    }
  }

  std::lock_guard lock(mutex_);
  lastTransfer_ = Transfer::none;
  Result<Pixels, CaptureError> pixels = fail(CaptureError::failed);
  if (composite) {
    if (named) {
      pixels = read(pixmap, width, height, depth);
      xcb_free_pixmap(conn, pixmap);
    } else if (named.error().kind == XError::Kind::badWindow) {
      return fail(CaptureError::windowNotFound);
    }
    connection_->flush();
  }
  // Without Composite: the visible pixels of the window itself.
  if (!pixels) pixels = read(windowNumber, width, height, depth);
  if (!pixels) return fail(pixels.error());
  return scaleToFit(RgbaView{pixels.value().data, width, height}, maxSize);
}

bool X11WindowCapture::insideDrawnOnExpose(uint32_t window, XConnection::Deadline deadline) {
  // Toolkits with widget windows (the X toolkit's clocks and eyes) draw in a
  // child covering the top-level, which asks for no Expose itself; Damage on
  // the top-level reports the child's drawing too. Two levels are enough.
  auto* conn = connection_->raw();
  std::vector<xcb_window_t> level{window};
  for (int depth = 0; depth < 2 && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t w : level) trees.push_back(xcb_query_tree(conn, w));
    std::vector<xcb_window_t> children;
    for (auto cookie : trees) {
      auto tree = connection_->reply<xcb_query_tree_reply_t>(cookie, deadline);
      if (!tree) continue;
      const xcb_window_t* list = xcb_query_tree_children(tree.value().get());
      children.insert(children.end(), list, list + xcb_query_tree_children_length(tree.value().get()));
    }
    constexpr size_t maxChildren = 64;
    if (children.size() > maxChildren) children.resize(maxChildren);
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (xcb_window_t w : children) asked.push_back(xcb_get_window_attributes(conn, w));
    bool found = false;
    for (auto cookie : asked) {
      auto attributes = connection_->reply<xcb_get_window_attributes_reply_t>(cookie, deadline);
      found = found || (attributes && attributes.value()->map_state == XCB_MAP_STATE_VIEWABLE &&
                        attributes.value()->all_event_masks & XCB_EVENT_MASK_EXPOSURE);
    }
    if (found) return true;
    level = std::move(children);
  }
  return false;
}

bool X11WindowCapture::wholeOnScreen(uint32_t window, uint16_t width, uint16_t height) {
  auto* conn = connection_->raw();
  const xcb_window_t root = connection_->root();
  const auto deadline = connection_->defaultDeadline();
  auto positionCookie = xcb_translate_coordinates(conn, window, root, 0, 0);
  auto stackingCookie = xcb_query_tree(conn, root);
  // The top-level that holds the window (the manager's frame, or the window).
  xcb_window_t top = window;
  for (int depth = 0;; ++depth) {
    auto tree = connection_->reply<xcb_query_tree_reply_t>(xcb_query_tree(conn, top), deadline);
    if (!tree || depth == 8) {
      connection_->discard(positionCookie.sequence);
      connection_->discard(stackingCookie.sequence);
      return false;
    }
    if (tree.value()->parent == root) break;
    top = tree.value()->parent;
  }
  auto position = connection_->reply<xcb_translate_coordinates_reply_t>(positionCookie, deadline);
  auto stacking = connection_->reply<xcb_query_tree_reply_t>(stackingCookie, deadline);
  if (!position || !stacking) return false;
  const int x0 = position.value()->dst_x, y0 = position.value()->dst_y, x1 = x0 + width, y1 = y0 + height;
  const xcb_screen_t* screen = connection_->screen();
  if (x0 < 0 || y0 < 0 || x1 > screen->width_in_pixels || y1 > screen->height_in_pixels) return false;

  // The root's children, bottom to top: those above the top-level.
  const xcb_window_t* children = xcb_query_tree_children(stacking.value().get());
  const int count = xcb_query_tree_children_length(stacking.value().get());
  int at = 0;
  while (at < count && children[at] != top) ++at;
  if (at == count) return false;
  struct Above {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Above> above;
  for (int i = at + 1; i < count; ++i)
    above.push_back({xcb_get_window_attributes(conn, children[i]), xcb_get_geometry(conn, children[i])});
  bool covered = false;
  for (const Above& a : above) {
    auto attributes = connection_->reply<xcb_get_window_attributes_reply_t>(a.attributes, deadline);
    auto geometry = connection_->reply<xcb_get_geometry_reply_t>(a.geometry, deadline);
    // A sibling gone meanwhile covers nothing.
    if (covered || !attributes || !geometry) continue;
    if (attributes.value()->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes.value()->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
      continue;
    const auto& g = *geometry.value();
    const int border = 2 * g.border_width;
    covered = g.x < x1 && x0 < g.x + g.width + border && g.y < y1 && y0 < g.y + g.height + border;
  }
  return !covered;
}

Result<X11WindowCapture::Pixels, CaptureError> X11WindowCapture::read(uint32_t drawable, uint16_t width,
                                                                      uint16_t height, uint8_t depth) {
  auto* conn = connection_->raw();
  const xcb_setup_t* setup = xcb_get_setup(conn);
  uint8_t bitsPerPixel = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) bitsPerPixel = it.data->bits_per_pixel;
  }
  // 24- and 32-bit true colour in 32-bit pixels (red in the high byte) is what
  // every current server uses; other formats are not read.
  if (bitsPerPixel != 32 || (depth != 24 && depth != 32)) return fail(CaptureError::failed);
  const size_t stride = static_cast<size_t>(width) * 4;
  const size_t bytes = stride * height;
  const auto deadline = connection_->defaultDeadline();

  uint8_t* data = nullptr;
  size_t length = 0;
  if (const Segment* segment = segmentFor(bytes, deadline)) {
    auto reply = connection_->reply<xcb_shm_get_image_reply_t>(
        xcb_shm_get_image(conn, drawable, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
        deadline);
    if (reply) {
      data = segment->data;
      length = std::min<size_t>(reply.value()->size, segment->size);
      lastTransfer_ = Transfer::sharedMemory;
    } else if (reply.error().kind == XError::Kind::badWindow || reply.error().kind == XError::Kind::timeout ||
               reply.error().kind == XError::Kind::disconnected) {
      return fail(errorFor(reply.error()));
    }
    // Any other refusal: the socket may still serve this image.
  }
  Pixels pixels;
  if (!data) {
    auto reply = connection_->reply<xcb_get_image_reply_t>(
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, width, height, ~0u), deadline);
    if (!reply) return fail(errorFor(reply.error()));
    pixels.socketReply = std::move(reply.value());
    data = xcb_get_image_data(pixels.socketReply.get());
    length = static_cast<size_t>(xcb_get_image_data_length(pixels.socketReply.get()));
    lastTransfer_ = Transfer::socket;
  }
  if (length < bytes) return fail(CaptureError::failed);
  const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // Converted in place: a second full-size buffer stayed resident between
  // captures, and copying into it cost as much as the conversion.
  const size_t pixelCount = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < pixelCount; ++i) {
    uint8_t* p = data + i * 4;
    const uint32_t pixel = lsbFirst ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                    : (p[3] | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24);
    p[0] = static_cast<uint8_t>(pixel >> 16);
    p[1] = static_cast<uint8_t>(pixel >> 8);
    p[2] = static_cast<uint8_t>(pixel);
    p[3] = depth == 32 ? static_cast<uint8_t>(pixel >> 24) : 255;
  }
  pixels.data = data;
  return pixels;
}

}  // namespace velkor
