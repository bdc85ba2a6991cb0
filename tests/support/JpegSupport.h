/*
 * Encodes a plain grey image in memory and wraps it as a data URL: jpegDataURL passes the bytes
 * from jpeg through base64.
 */
#pragma once
// A small real JPEG as a data URL, made with libjpeg, for thumbnail tests.
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace velkor::bridgetest {

// Each three bytes make a 24-bit number, cut into four 6-bit digits; a rest of one or two bytes is
// padded with "=". The single byte "M" (77) gives digits 19 and 16, so "TQ==".
inline std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts, a signed char of 0x80 or more would spread its sign over the higher bits.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out.push_back(digits[(n >> k) & 63]);
  }
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += std::string{digits[(n >> 18) & 63], digits[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += std::string{digits[(n >> 18) & 63], digits[(n >> 12) & 63], digits[(n >> 6) & 63], '='};
  }
  return out;
}

inline std::string jpeg(int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input color space, so that is set first.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  // One row serves for every scanline.
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 0x80);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  // The library allocated this buffer, but destroying the compressor does not free it; the bytes
  // are copied out first.
  std::free(buffer);
  return bytes;
}

inline std::string jpegDataURL(int width, int height) {
  return "data:image/jpeg;base64," + base64(jpeg(width, height));
}

}  // namespace velkor::bridgetest
