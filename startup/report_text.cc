#include "startup/report_text.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
// The five bytes the code page leaves undefined stand for the control
// characters of the same number, as Windows itself reads them: five names
// that differ only there stay five names.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Whether |c| is a byte the code page leaves undefined.
bool Undefined(unsigned char c) {
  return c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] == c;
}

// Writes at most three bytes, so |c| must be below 0x10000. 0x20AC becomes E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendAnsi(unsigned char c, std::string* out) {
  if (c >= 0x80 && c < 0xA0) {
    // The five bytes without a character, such as 0x81, come out as U+FFFD rather than fail.
    AppendUtf8(kCp1252High[c - 0x80], out);
  } else {
    AppendUtf8(c, out);
  }
}

}  // namespace

std::string Utf8FromAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Where char is signed, a byte from 0x80 up would be negative without the cast.
  for (const char ch : text) AppendAnsi(static_cast<unsigned char>(ch), &out);
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || Undefined(c)) {
      // Control characters, the undefined bytes among them, are escaped.
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      AppendAnsi(c, &out);
    }
  }
  return out + "\"";
}
