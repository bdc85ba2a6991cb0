#include "platform/x11/X11WindowCapture.h"

#include <xcb/composite.h>

#include "platform/ImageScaling.h"

namespace velkor {
namespace {

CaptureError errorFor(const XError& e) {
  // BadDrawable (9) as well as BadWindow: the window is gone.
  return e.kind == XError::Kind::badWindow || e.errorCode == XCB_DRAWABLE ? CaptureError::windowNotFound
                                                                           : CaptureError::failed;
}

}  // namespace

X11WindowCapture::X11WindowCapture(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection)) {}

bool X11WindowCapture::compositeUsable() {
  int known = composite_.load();
  if (known == 0) {
    // Asked once per connection: a client states the version it speaks
    // before it uses the extension.
    const bool usable =
        connection_->extension(XExtension::composite) &&
        connection_
            ->reply<xcb_composite_query_version_reply_t>(xcb_composite_query_version(connection_->raw(), 0, 4),
                                                         connection_->defaultDeadline())
            .ok();
    known = usable ? 1 : 2;
    composite_.store(known);
  }
  return known == 1;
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

  Result<CapturedImage, CaptureError> image = fail(CaptureError::failed);
  if (composite) {
    if (!named && named.error().kind == XError::Kind::badMatch) {
      // Nobody redirects this window: we do, and leave it so (the server
      // frees the pixmap with the window). Automatic redirection keeps it
      // painted on screen as before; undoing it after every capture would
      // make the server rebuild the pixmap for each thumbnail.
      auto redirect = connection_->check(
          xcb_composite_redirect_window_checked(conn, windowNumber, XCB_COMPOSITE_REDIRECT_AUTOMATIC), deadline);
      if (redirect) {
        named = connection_->check(xcb_composite_name_window_pixmap_checked(conn, windowNumber, pixmap), deadline);
      }
    }
    if (named) {
      image = read(pixmap, width, height, depth);
      xcb_free_pixmap(conn, pixmap);
    } else if (named.error().kind == XError::Kind::badWindow) {
      return fail(CaptureError::windowNotFound);
    }
    connection_->flush();
  }
  // Without Composite: the visible pixels of the window itself.
  if (!image) image = read(windowNumber, width, height, depth);
  if (!image) return image;
  return scaleToFit(image.value(), maxSize);
}

Result<CapturedImage, CaptureError> X11WindowCapture::read(uint32_t drawable, uint16_t width, uint16_t height,
                                                           uint8_t depth) {
  auto* conn = connection_->raw();
  const xcb_setup_t* setup = xcb_get_setup(conn);
  uint8_t bitsPerPixel = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) bitsPerPixel = it.data->bits_per_pixel;
  }
  // 24- and 32-bit true colour in 32-bit pixels (red in the high byte) is what
  // every current server uses; other formats are not read.
  if (bitsPerPixel != 32 || (depth != 24 && depth != 32)) return fail(CaptureError::failed);
  auto reply = connection_->reply<xcb_get_image_reply_t>(
      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, width, height, ~0u),
      connection_->defaultDeadline());
  if (!reply) return fail(errorFor(reply.error()));
  const uint8_t* data = xcb_get_image_data(reply.value().get());
  size_t length = static_cast<size_t>(xcb_get_image_data_length(reply.value().get()));
  size_t stride = static_cast<size_t>(width) * 4;
  if (length < stride * height) return fail(CaptureError::failed);
  bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  CapturedImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(stride * height);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const uint8_t* p = data + i * 4;
    uint32_t pixel = lsbFirst ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                              : (p[3] | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24);
    uint8_t* out = image.rgba.data() + i * 4;
    out[0] = static_cast<uint8_t>(pixel >> 16);
    out[1] = static_cast<uint8_t>(pixel >> 8);
    out[2] = static_cast<uint8_t>(pixel);
    out[3] = depth == 32 ? static_cast<uint8_t>(pixel >> 24) : 255;
  }
  return image;
}

}  // namespace velkor
