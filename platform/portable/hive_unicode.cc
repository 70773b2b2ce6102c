/*
 * Converts registry export text between REGEDIT4 in Windows-1252 and the 5.00 form in UTF-8 or
 * UTF-16LE. Reading decodes the text to code points, narrows these to ANSI bytes, swaps the header
 * and then rewrites string data held in hex. Writing swaps the header and rewrites the hex data
 * first, and encodes the whole text last. Either way the hex step sees text of one byte per
 * character, which its line scanner relies on. The form reported on reading is the one to pass
 * back for writing.
 */
#include "platform/portable/hive_unicode.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";

// Windows-1252 bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
// The five unassigned bytes map to the control characters of their codes.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
                                0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
                                0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D,
                                0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
                                0x0153, 0x009D, 0x017E, 0x0178};

char32_t FromAnsi(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c; }

// Undoes FromAnsi for each of the 256 byte values, since no table entry occurs twice or falls in
// the ranges that map to themselves. The other direction can lose text: a character outside the
// code page becomes "?".
char ToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC: the lead byte holds the top bits, each later
// byte six more.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of UTF-16LE |bytes|; a lone surrogate reads as U+FFFD.
std::u32string FromUtf16(std::string_view bytes) {
  std::u32string out;
  // An odd byte at the end forms no unit and is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = static_cast<unsigned char>(bytes[i]) |
                 static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                           static_cast<unsigned char>(bytes[i + 3]) << 8;
      // Only a low surrogate is consumed together with the high one; any other unit is left for
      // the next round. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    out += c >= 0xD800 && c < 0xE000 ? 0xFFFD : c;
  }
  return out;
}

void AppendUtf16(char32_t c, std::string* out) {
  auto unit = [out](char32_t u) {
    *out += static_cast<char>(u & 0xFF);
    *out += static_cast<char>(u >> 8);
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // The reverse of the sum in FromUtf16: 0x1F600 splits into D83D and DE00.
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// The code points of UTF-8 |text|; a byte that starts no sequence reads as
// the Windows-1252 character it is.
std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The number of bytes that must follow the lead. C0 and C1 could only start overlong forms,
    // and F5 and above lie beyond U+10FFFF, so they count as no lead.
    const std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 1
                          : lead >= 0xE0 && lead <= 0xEF ? 2
                          : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                         : 0;
    bool ok = n > 0;
    char32_t c = n == 1 ? lead & 0x1F : n == 2 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; ok && k <= n; ++k) {
      ok =
          i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!ok) {
      // Only the lead is consumed, so the bytes after it are looked at afresh: E9 74 reads as
      // U+00E9 and then "t".
      out += FromAnsi(lead);
      ++i;
      continue;
    }
    out += c;
    i += n + 1;
  }
  return out;
}

// Whether the value line |line| holds string data in hex (types 1, 2 and
// 7), which the Unicode form stores as UTF-16; |at| gets where its bytes
// start.
bool IsHexText(std::string_view line, std::size_t* at) {
  std::size_t i = 0;
  if (line.starts_with("@")) {
    i = 1;
  } else if (line.starts_with("\"")) {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) {
      // Steps over the escaped character, so that \" does not end the name. With the escape at the
      // line's end this can carry the index past the size, where the substr below would throw;
      // hence the >= check after the loop.
      if (line[i] == '\\') ++i;
    }
    // A name without its closing quote (an escape at the line's end) is no
    // value line.
    if (i >= line.size()) return false;
    ++i;
  } else {
    return false;
  }
  // In "expand"=hex(2):25 the name ends at 8 and the data starts at 16. Plain hex: is binary and
  // not listed, so its bytes stay as they are.
  for (const std::string_view kind : {"=hex(1):", "=hex(2):", "=hex(7):"}) {
    if (line.substr(i).starts_with(kind)) {
      *at = i + kind.size();
      return true;
    }
  }
  return false;
}

// The bytes of hex data "xx,xx,..." (line joins already taken out).
std::string HexBytes(std::string_view hex) {
  std::string bytes;
  unsigned value = 0;
  int digits = 0;
  for (const char c : hex) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    // Passes over the commas, and over the backslashes, spaces and carriage returns that joined
    // lines leave in the text.
    if (d < 0) continue;
    value = value * 16 + static_cast<unsigned>(d);
    if (++digits == 2) {
      bytes += static_cast<char>(value);
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  // Room for a comma, two digits and the closing zero. The cast below keeps bytes from 0x80 up
  // within two digits where char is signed.
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x",
                  static_cast<unsigned char>(bytes[i]));
    out += buf;
  }
  return out;
}

// Rewrites the data of every hex(1), hex(2) and hex(7) value of |text| with
// |convert|, one line per value.
template <typename Convert>
std::string RewriteHexText(std::string_view text, Convert convert) {
  std::string out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::size_t at = 0;
    if (!IsHexText(line, &at)) {
      out += line;
      if (nl != std::string_view::npos) out += '\n';
      continue;
    }
    std::string hex(line.substr(at));
    // Hex data goes on after a line that ends in ",\".
    auto joined = [](std::string_view l) {
      while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.remove_suffix(1);
      return l.ends_with("\\");
    };
    // The test looks at the newest end of the data each time, and stops at the end of the text
    // even if the last line asks for more.
    while (joined(hex) && !text.empty()) {
      nl = text.find('\n');
      hex += text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    out += line.substr(0, at);
    out += Hex(convert(HexBytes(hex)));
    out += "\r\n";
  }
  return out;
}

}  // namespace

std::string ToRegedit4(std::string_view text, HiveForm* form) {
  *form = HiveForm::kRegedit4;
  std::u32string chars;
  bool utf16 = false;
  if (text.starts_with("\xFF\xFE")) {
    utf16 = true;
    chars = FromUtf16(text.substr(2));
  } else {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The header is checked before decoding because REGEDIT4 text is ANSI already: read as UTF-8,
    // a pair such as C3 A9 would merge into one character.
    std::size_t start = text.find_first_not_of("\r\n \t");
    if (start == std::string_view::npos ||
        !text.substr(start).starts_with(kUnicodeHeader)) {
      return std::string(text);
    }
    chars = FromUtf8(text);
  }
  std::string ansi;
  for (const char32_t c : chars) ansi += ToAnsi(c);
  // For UTF-16 input this is the first look at the header. The form stays kRegedit4 unless the
  // header is the first thing in the text.
  const std::size_t header = ansi.find(kUnicodeHeader);
  if (header == std::string::npos || ansi.find_first_not_of("\r\n \t") != header) {
    return ansi;  // not a hive: the reader says so
  }
  *form = utf16 ? HiveForm::kRegedit5Utf16 : HiveForm::kRegedit5Utf8;
  ansi.replace(header, kUnicodeHeader.size(), "REGEDIT4");
  return RewriteHexText(ansi, [](const std::string& bytes) {
    std::string out;
    for (const char32_t c : FromUtf16(bytes)) out += ToAnsi(c);
    return out;
  });
}

std::string FromRegedit4(std::string_view text, HiveForm form) {
  if (form == HiveForm::kRegedit4) return std::string(text);
  std::string ansi(text);
  if (const std::size_t header = ansi.find("REGEDIT4"); header != std::string::npos) {
    ansi.replace(header, 8, kUnicodeHeader);
  }
  // Each ANSI byte becomes one two-byte unit, so the data doubles: 25,54 turns into 25,00,54,00.
  ansi = RewriteHexText(ansi, [](const std::string& bytes) {
    std::string out;
    for (const char c : bytes) AppendUtf16(FromAnsi(static_cast<unsigned char>(c)), &out);
    return out;
  });
  std::string out = form == HiveForm::kRegedit5Utf16 ? "\xFF\xFE" : "";
  for (const char c : ansi) {
    const char32_t u = FromAnsi(static_cast<unsigned char>(c));
    if (form == HiveForm::kRegedit5Utf16) {
      AppendUtf16(u, &out);
    } else {
      AppendUtf8(u, &out);
    }
  }
  return out;
}
