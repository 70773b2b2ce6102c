#include "record/record_stamps.h"

#include <cstddef>

#include "platform/sha256.h"

namespace {

// The first line names the format and the record's digest; then one line
// per file of the record, in its order.
constexpr std::string_view kHeader = "module-setup stamps 1 ";

// A layer's stamps are one line of printable text; anything else is kept
// as none, so that no stamp can shift the lines after it.
bool OneLine(std::string_view stamps) {
  for (const char c : stamps) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string FormatStamps(const InstallRecord& record, std::string_view record_text) {
  std::string out;
  std::size_t room = kHeader.size() + 65;
  for (const RecordedFile& f : record.files) room += f.stamps.size() + 1;
  out.reserve(room);
  out += kHeader;
  out += Sha256Hex(record_text);
  out += '\n';
  for (const RecordedFile& f : record.files) {
    if (OneLine(f.stamps)) out += f.stamps;
    out += '\n';
  }
  return out;
}

bool ApplyStamps(std::string_view text, std::string_view record_text,
                 InstallRecord* record) {
  const std::size_t first = text.find('\n');
  if (first == std::string_view::npos ||
      text.substr(0, first).substr(0, kHeader.size()) != kHeader ||
      text.substr(kHeader.size(), first - kHeader.size()) != Sha256Hex(record_text)) {
    return false;
  }
  text.remove_prefix(first + 1);
  // One line per file, each ended: anything else was not made for this
  // record.
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  if (lines != record->files.size() || (!text.empty() && text.back() != '\n'))
    return false;
  for (RecordedFile& f : record->files) {
    const std::size_t end = text.find('\n');
    f.stamps = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  return true;
}
