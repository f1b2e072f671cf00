/*
 * Builds a PNG image in memory without a compression library: pixel rows are drawn as raw RGBA,
 * wrapped in a zlib stream of uncompressed blocks, and packed into length, type, data and CRC
 * chunks.
 */
#include "Png.h"

#include <cstdint>

namespace {

uint32_t Crc32(const std::string& data) {
  static uint32_t table[256];
  static bool ready = false;
  // The table is filled on first use from the reflected CRC-32 polynomial PNG uses.
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Put32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  // The CRC covers type and data but not the length field.
  std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, Crc32(body));
}

// zlib stream made of stored (uncompressed) blocks: no compressor needed.
std::string StoredZlib(const std::string& raw) {
  std::string out("\x78\x01", 2);
  size_t pos = 0;
  // Blocks hold at most 65535 bytes, each led by a final-block flag byte and LEN plus its one's
  // complement NLEN, little-endian; the do-while emits one empty final block when raw is empty.
  do {
    size_t n = std::min<size_t>(raw.size() - pos, 65535);
    bool last = pos + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  // The Adler-32 of the uncompressed bytes ends the zlib stream, big-endian.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string DrawLogoPng(int width, int height, unsigned topRgb, unsigned bottomRgb) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (width * 4 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      // A 2-pixel border gets 0xF0 in every colour channel; inside, each channel runs linearly
      // from top to bottom, e.g. height 3 and a channel from 0 to 255 give row 1 the value 255*1/2
      // = 127.
      bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      for (int shift = 16; shift >= 0; shift -= 8) {
        int top = (topRgb >> shift) & 0xFF, bottom = (bottomRgb >> shift) & 0xFF;
        int v = height > 1 ? top + (bottom - top) * y / (height - 1) : top;
        raw += static_cast<char>(frame ? 0xF0 : v);
      }
      raw += static_cast<char>(0xFF);
    }
  }
  std::string header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", StoredZlib(raw));
  Chunk(png, "IEND", "");
  return png;
}
