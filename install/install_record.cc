/*
 * Turns an install record into text and back, and collects what the copies write. FormatRecord
 * puts one item on each line after a fixed header, as escaped fields parted by tabs; ParseRecord
 * splits at the tabs first and unescapes each field after that. The kind words and field counts
 * must agree on both sides. RecordingObserver appends copied files and created folders to record_
 * under the current prefix, and keeps running totals beside it.
 */
#include "install/install_record.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/sha256.h"

namespace {

constexpr std::string_view kHeader = "module-setup install record 1";

// Fields are tab-separated on lines; names from a manifest may hold any byte,
// so tab, line breaks, '%' and other control bytes are written as %XX.
void Escaped(std::string_view field, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so that bytes from 0x80 up compare as large and pass unchanged; a tab (0x09) becomes
  // %09 and '%' becomes %25.
  for (unsigned char c : field) {
    if (c < 0x20 || c == '%' || c == 0x7F) {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

bool Unescaped(std::string_view field, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *out += field[i];
      continue;
    }
    unsigned value = 0;
    // Two characters must follow the '%', or the read below would run past the field: for "%4", i
    // is 0 and 2 >= 2 refuses it.
    if (i + 2 >= field.size()) return false;
    const auto r = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
    // from_chars stops at the first character that is no hex digit, so "%4G" is caught by r.ptr.
    if (r.ec != std::errc() || r.ptr != field.data() + i + 3) return false;
    *out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

void AddLine(std::initializer_list<std::string_view> fields, std::string* out) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) *out += '\t';
    first = false;
    Escaped(f, out);
  }
  *out += '\n';
}

// Gives one part more than there are tabs, empty ones included: "a\t\tb" gives "a", "" and "b",
// and an empty line gives one empty part.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t tab = line.find('\t');
    parts.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return parts;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

// Folds A to Z only; other bytes stay, so names that differ in the case of an accented letter
// remain different.
std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string RecordId(std::vector<std::string> module_strings) {
  // Sorted first, so that the order in which the strings are listed does not change the id.
  std::sort(module_strings.begin(), module_strings.end());
  Sha256 hash;
  for (const std::string& s : module_strings) {
    // The length first, so that no two lists hash the same bytes.
    const std::string length = std::to_string(s.size()) + ":";
    hash.Update(length.data(), length.size());
    hash.Update(s.data(), s.size());
  }
  return "VelmoricCourses-" + hash.HexDigest().substr(0, 16);
}

std::string FormatRecord(const InstallRecord& r) {
  std::string out(kHeader);
  out += '\n';
  AddLine({"id", r.id}, &out);
  AddLine({"product", r.product_folder}, &out);
  AddLine({"date", r.install_date}, &out);
  for (const auto& m : r.modules) AddLine({"module", m}, &out);
  for (const auto& c : r.courses) AddLine({"course", c}, &out);
  for (const auto& f : r.folders) AddLine({"folder", f}, &out);
  for (const auto& f : r.files) {
    AddLine({"file", f.path, std::to_string(f.size), f.sha256}, &out);
  }
  for (const auto& v : r.values) AddLine({"value", v.key, v.name, v.text}, &out);
  if (!r.entry_key.empty()) AddLine({"entry", r.entry_key}, &out);
  for (const auto& k : r.entry_keys_created) AddLine({"entry-key", k}, &out);
  return out;
}

// Fills *record only on success; on failure it stays as it was and *err says why.
bool ParseRecord(std::string_view text, InstallRecord* record, std::string* err) {
  InstallRecord r;
  bool header = false;
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // FormatRecord ends each line with a break, so a last line without one was cut off.
    if (end == std::string_view::npos) {
      *err = "the record ends in the middle of a line";
      return false;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++line_number;
    if (!header) {
      if (line != kHeader) break;
      header = true;
      continue;
    }
    std::vector<std::string> f;
    for (std::string_view part : SplitTabs(line)) {
      f.emplace_back();
      // An empty f marks a damaged line from here on: no kind matches it, and the check after the
      // chain reports it.
      if (!Unescaped(part, &f.back())) f.clear();
      if (f.empty()) break;
    }
    const auto kind = [&](std::string_view name, std::size_t n) {
      return !f.empty() && f[0] == name && f.size() == n;
    };
    if (kind("id", 2)) {
      r.id = f[1];
    } else if (kind("product", 2)) {
      r.product_folder = f[1];
    } else if (kind("date", 2)) {
      r.install_date = f[1];
    } else if (kind("module", 2)) {
      r.modules.push_back(f[1]);
    } else if (kind("course", 2)) {
      r.courses.push_back(f[1]);
    } else if (kind("folder", 2)) {
      r.folders.push_back(f[1]);
    } else if (kind("file", 4)) {
      RecordedFile file{f[1], 0, f[3]};
      const auto c = std::from_chars(f[2].data(), f[2].data() + f[2].size(), file.size);
      // The size must be a number to its last character and must fit: "12x" clears f, which fails
      // the whole record below.
      if (c.ec != std::errc() || c.ptr != f[2].data() + f[2].size()) f.clear();
      r.files.push_back(std::move(file));
    } else if (kind("value", 4)) {
      r.values.push_back({f[1], f[2], f[3]});
    } else if (kind("entry", 2)) {
      r.entry_key = f[1];
    } else if (kind("entry-key", 2)) {
      r.entry_keys_created.push_back(f[1]);
    } else {
      f.clear();
    }
    if (f.empty()) {
      *err = "the record's line " + std::to_string(line_number + 1) + " is damaged";
      return false;
    }
  }
  if (!header || r.id.empty() || r.product_folder.empty()) {
    *err = "the file is not an install record";
    return false;
  }
  *record = std::move(r);
  return true;
}

std::string RecordingObserver::Join(std::string_view relative) const {
  // With the prefix "About", an empty relative gives "About" itself, and "a.txt" gives
  // "About\a.txt".
  if (relative.empty()) return prefix_;
  if (prefix_.empty()) return std::string(relative);
  return prefix_ + "\\" + std::string(relative);
}

void RecordingObserver::FileCopied(std::string_view relative, std::uint64_t size,
                                   std::string_view sha256) {
  record_.files.push_back({Join(relative), size, std::string(sha256)});
  ++files_;
  bytes_ += size;
}

void RecordingObserver::FolderCreated(std::string_view relative) {
  record_.folders.push_back(Join(relative));
}

// Returns the count since the last call and restarts it at zero; the record keeps its files.
std::uint64_t RecordingObserver::TakeFiles() { return std::exchange(files_, 0); }
std::uint64_t RecordingObserver::TakeBytes() { return std::exchange(bytes_, 0); }
