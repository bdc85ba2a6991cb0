/*
 * Turns a Base64 JPEG data URL into a BrowserTabImage, or into nothing. decode checks the prefix
 * and sizes and unpacks the Base64; decodeJpeg then runs the scan lines through libjpeg purely as
 * a test, so the pixels are dropped and the original bytes kept. Fatal libjpeg errors jump back
 * into decodeJpeg, while warnings set a flag that is read at the end.
 */
#include "bridge/BrowserTabThumbnail.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "foundation/Base64.h"

namespace velkor::BrowserTabThumbnail {
namespace {

constexpr std::string_view prefix = "data:image/jpeg;base64,";
// 184320 bytes encode to exactly 245760 Base64 characters; the 23 characters of the prefix count
// towards this limit too.
constexpr size_t maxURL = 245'760;
constexpr size_t maxBytes = 184'320;

struct ErrorManager {
  // Must stay the first member: the callbacks cast libjpeg's jpeg_error_mgr pointer back to the
  // whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool damaged;
};

// error_exit must not return to libjpeg, and the library's default would end the process.
void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Warnings mean corrupt data that libjpeg papered over (a cut-off image is
// padded with grey): such an image is refused too.
void onMessage(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<ErrorManager*>(info->err)->damaged = true;
}
void noOutput(j_common_ptr) {}

// Decodes every scan line; libjpeg reports errors through longjmp, so nothing
// with a destructor may live in this frame.
bool decodeJpeg(const unsigned char* data, size_t size, int& width, int& height, unsigned char* row, size_t rowBytes) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
  errors.damaged = false;
  errors.base.output_message = noOutput;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // The header alone gives the dimensions, so an oversized image is refused before decompression
  // starts.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width < 1 || info.image_width > 320 ||
      info.image_height < 1 || info.image_height > 200 || info.num_components > 4) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // An RGB line of the widest image takes 320 * 3 = 960 bytes, within the 1280 that decode
  // provides.
  if (static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components) > rowBytes) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Read only after jpeg_finish_decompress, which can still warn while it looks for the end of the
  // image.
  return !errors.damaged;
}

}  // namespace

std::optional<BrowserTabImage> decode(std::string_view dataURL) {
  if (dataURL.size() > maxURL || dataURL.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view payload = dataURL.substr(prefix.size());
  if (payload.size() / 4 * 3 > maxBytes + 3) return std::nullopt;
  auto bytes = Base64::decode(payload);
  if (!bytes || bytes->empty() || bytes->size() > maxBytes) return std::nullopt;
  // Allocated here because a longjmp inside decodeJpeg would skip the vector's destructor.
  std::vector<unsigned char> row(320 * 4);
  int width = 0, height = 0;
  if (!decodeJpeg(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), width, height, row.data(),
                  row.size())) {
    return std::nullopt;
  }
  return BrowserTabImage{width, height, std::move(*bytes)};
}

}  // namespace velkor::BrowserTabThumbnail
