#include "record/install_record.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/sha256.h"
#include "record/run_journal.h"

namespace {

// Version 1 records (no owner, no identity, no "found" marks and no closing
// count) are still read: their deliveries may be installed.
constexpr std::string_view kHeader1 = "module-setup install record 1";
constexpr std::string_view kHeader = "module-setup install record 2";
constexpr std::string_view kFound = "found";

// Fields are tab-separated on lines; names from a manifest may hold any byte,
// so tab, line breaks, '%' and other control bytes are written as %XX.
// Runs of plain bytes are appended whole: a record of tens of thousands of
// files is written in one pass that barely escapes anything.
void Escaped(std::string_view field, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Eight bytes at a time while none needs escaping: a byte below 0x20, '%'
  // or 0x7F (each test is exact for "any byte of the eight").
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = kOnes * 0x80;
  const auto has_below = [&](std::uint64_t x, std::uint64_t n) {
    return ((x - kOnes * n) & ~x & kHighs) != 0;
  };
  const auto has_byte = [&](std::uint64_t x, std::uint64_t b) {
    const std::uint64_t y = x ^ (kOnes * b);
    return ((y - kOnes) & ~y & kHighs) != 0;
  };
  std::size_t clean = 0;
  for (std::uint64_t w; clean + 8 <= field.size(); clean += 8) {
    std::memcpy(&w, field.data() + clean, 8);
    if (has_below(w, 0x20) || has_byte(w, '%') || has_byte(w, 0x7F)) break;
  }
  std::size_t plain = 0;  // where the run not yet appended starts
  for (std::size_t i = clean; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c != '%' && c != 0x7F) continue;
    out->append(field.data() + plain, i - plain);
    *out += '%';
    *out += kHex[c >> 4];
    *out += kHex[c & 15];
    plain = i + 1;
  }
  out->append(field.data() + plain, field.size() - plain);
}

bool Unescaped(std::string_view field, std::string* out) {
  if (field.find('%') == std::string_view::npos) {
    out->assign(field);
    return true;
  }
  out->clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *out += field[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= field.size()) return false;
    const auto r = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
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

// The tab-separated parts of |line| into |parts|, whose room is kept.
void SplitTabs(std::string_view line, std::vector<std::string_view>* parts) {
  parts->clear();
  while (true) {
    const std::size_t tab = line.find('\t');
    parts->push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return;
    line.remove_prefix(tab + 1);
  }
}

bool ParsedSize(const std::string& text, std::uint64_t* size) {
  const auto c = std::from_chars(text.data(), text.data() + text.size(), *size);
  return c.ec == std::errc() && c.ptr == text.data() + text.size();
}

// An "elsewhere-folder" or "elsewhere-file" line of an earlier "elsewhere"
// line, added to |r|; false for any other line.
bool ElsewhereLine(const std::vector<std::string>& f, InstallRecord* r) {
  if (f.size() < 3 || r->elsewhere.empty()) return false;
  std::uint64_t n = 0;
  if (!ParsedSize(f[1], &n) || n >= r->elsewhere.size()) return false;
  ElsewhereFolder& e = r->elsewhere[n];
  if (f[0] == "elsewhere-folder" && f.size() == 3) {
    e.folders.push_back(f[2]);
    return true;
  }
  if (f[0] != "elsewhere-file" || (f.size() != 5 && !(f.size() == 6 && f[5] == kFound))) {
    return false;
  }
  RecordedFile file{f[2], 0, f[4], f.size() == 6};
  if (!ParsedSize(f[3], &file.size)) return false;
  e.files.push_back(std::move(file));
  return true;
}

}  // namespace

void AddFieldsLine(std::initializer_list<std::string_view> fields, std::string* out) {
  AddLine(fields, out);
}

bool ParseFieldsLine(std::string_view line, std::vector<std::string>* fields) {
  std::vector<std::string_view> parts;
  SplitTabs(line, &parts);
  fields->resize(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!Unescaped(parts[i], &(*fields)[i])) return false;
  }
  return true;
}

UninstallEntry UninstallEntryOf(const InstallRecord& record) {
  return {record.entry_key,      record.id,           record.courses,
          record.product_folder, record.install_date, record.source};
}

std::string FileNameKey(std::string_view path, bool folds_case) {
  return folds_case ? FoldedName(path) : std::string(path);
}

void PathBelow(std::string_view prefix, std::string_view relative, bool folds_case,
               std::string* path) {
  path->assign(prefix);
  if (!prefix.empty() && !relative.empty()) *path += '\\';
  path->append(relative);
  if (folds_case) FoldInPlace(*path);
}

std::string ValueKey(const RecordedValue& value) {
  return FoldedName(value.key) + '\n' + FoldedName(value.name);
}

std::string RecordId(std::vector<std::string> module_strings) {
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
  // Room for the file lines, which are nearly all of a large record, made
  // once rather than grown through many copies.
  std::size_t room = 4096;
  for (const auto& f : r.files) room += f.path.size() + f.sha256.size() + 40;
  std::string out;
  out.reserve(room);
  out += kHeader;
  out += '\n';
  AddLine({"id", r.id}, &out);
  AddLine({"product", r.product_folder}, &out);
  if (!r.product_id.empty()) AddLine({"product-id", r.product_id}, &out);
  if (!r.owner.empty()) AddLine({"owner", r.owner}, &out);
  AddLine({"date", r.install_date}, &out);
  if (!r.source.empty()) AddLine({"source", r.source}, &out);
  for (const auto& m : r.modules) AddLine({"module", m}, &out);
  for (const auto& c : r.courses) AddLine({"course", c}, &out);
  for (const auto& f : r.folders) AddLine({"folder", f}, &out);
  for (const auto& f : r.files) {
    if (f.found) {
      AddLine({"file", f.path, std::to_string(f.size), f.sha256, kFound}, &out);
    } else {
      AddLine({"file", f.path, std::to_string(f.size), f.sha256}, &out);
    }
  }
  for (const auto& k : r.keys) AddLine({"key", k}, &out);
  for (const auto& v : r.values) {
    if (v.found) {
      AddLine({"value", v.key, v.name, v.text, kFound, v.earlier}, &out);
    } else {
      AddLine({"value", v.key, v.name, v.text}, &out);
    }
  }
  if (!r.entry_key.empty()) AddLine({"entry", r.entry_key}, &out);
  for (const auto& k : r.entry_keys_created) AddLine({"entry-key", k}, &out);
  for (std::size_t i = 0; i < r.elsewhere.size(); ++i) {
    const ElsewhereFolder& e = r.elsewhere[i];
    const std::string n = std::to_string(i);
    AddLine({"elsewhere", e.product_folder, e.product_id}, &out);
    for (const auto& f : e.folders) AddLine({"elsewhere-folder", n, f}, &out);
    for (const auto& f : e.files) {
      if (f.found) {
        AddLine({"elsewhere-file", n, f.path, std::to_string(f.size), f.sha256, kFound},
                &out);
      } else {
        AddLine({"elsewhere-file", n, f.path, std::to_string(f.size), f.sha256}, &out);
      }
    }
  }
  if (!r.seal_edition.empty())
    AddLine({"seal", r.seal_edition, r.seal_key, r.seal_digest}, &out);
  const auto lines = std::count(out.begin(), out.end(), '\n');
  AddLine({"end", std::to_string(lines)}, &out);
  return out;
}

bool ParseRecord(std::string_view text, InstallRecord* record, std::string* err) {
  InstallRecord r;
  // Made once, not grown through copies: a record's lines are nearly all
  // file lines. Room for no more lines than fit if each holds a hash, so
  // that a damaged or planted text of short "file" lines claims about its
  // own size in memory before it is refused, not ten times that.
  std::size_t file_lines = 0;
  for (std::size_t at = text.find("\nfile\t"); at != std::string_view::npos;
       at = text.find("\nfile\t", at + 1)) {
    ++file_lines;
  }
  r.files.reserve(std::min(file_lines, text.size() / 64));
  bool header = false, version1 = false, ended = false;
  std::size_t line_number = 0;
  // The fields of one line; the lists are kept from line to line.
  std::vector<std::string_view> parts;
  std::vector<std::string> f;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      *err = "the record ends in the middle of a line";
      return false;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++line_number;
    if (!header) {
      if (line != kHeader && line != kHeader1) break;
      header = true;
      version1 = line == kHeader1;
      continue;
    }
    if (ended) {
      *err = "the record goes on after its end";
      return false;
    }
    f.clear();
    SplitTabs(line, &parts);
    for (std::string_view part : parts) {
      f.emplace_back();
      if (!Unescaped(part, &f.back())) f.clear();
      if (f.empty()) break;
    }
    const auto kind = [&](std::string_view name, std::size_t n) {
      return !f.empty() && f[0] == name && f.size() == n;
    };
    // Each single line once: a second would say which one counts.
    const auto once = [&](std::string* field) {
      if (!field->empty()) f.clear();
      if (!f.empty()) *field = f[1];
      if (field->empty()) f.clear();
    };
    // File lines first: nearly every line is one.
    if (kind("file", 4) || (kind("file", 5) && !version1 && f[4] == kFound)) {
      RecordedFile file{std::move(f[1]), 0, std::move(f[3]), f.size() == 5};
      const auto c = std::from_chars(f[2].data(), f[2].data() + f[2].size(), file.size);
      if (c.ec != std::errc() || c.ptr != f[2].data() + f[2].size()) f.clear();
      r.files.push_back(std::move(file));
    } else if (kind("id", 2)) {
      once(&r.id);
    } else if (kind("product", 2)) {
      once(&r.product_folder);
    } else if (kind("product-id", 2) && !version1) {
      once(&r.product_id);
    } else if (kind("owner", 2) && !version1) {
      once(&r.owner);
    } else if (kind("source", 2) && !version1) {
      once(&r.source);
    } else if (kind("date", 2)) {
      r.install_date = f[1];
    } else if (kind("module", 2)) {
      r.modules.push_back(f[1]);
    } else if (kind("course", 2)) {
      r.courses.push_back(f[1]);
    } else if (kind("folder", 2)) {
      r.folders.push_back(f[1]);
    } else if (kind("key", 2) && !version1) {
      r.keys.push_back(f[1]);
    } else if (kind("value", 4)) {
      r.values.push_back({f[1], f[2], f[3], false, {}});
    } else if (kind("value", 6) && !version1 && f[4] == kFound) {
      r.values.push_back({f[1], f[2], f[3], true, f[5]});
    } else if (kind("entry", 2)) {
      once(&r.entry_key);
    } else if (kind("entry-key", 2)) {
      r.entry_keys_created.push_back(f[1]);
    } else if (kind("elsewhere", 3) && !version1 && !f[1].empty()) {
      r.elsewhere.push_back({f[1], f[2], {}, {}});
    } else if (!version1 && ElsewhereLine(f, &r)) {
      // Added to its earlier folder.
    } else if (kind("seal", 4) && !version1 && r.seal_edition.empty() && !f[1].empty()) {
      r.seal_edition = f[1];
      r.seal_key = f[2];
      r.seal_digest = f[3];
    } else if (kind("end", 2) && !version1) {
      if (f[1] != std::to_string(line_number - 1)) {
        *err = "the record's line count does not match its lines";
        return false;
      }
      ended = true;
    } else {
      f.clear();
    }
    if (f.empty()) {
      *err = "the record's line " + std::to_string(line_number) + " is damaged";
      return false;
    }
  }
  if (!header || r.id.empty() || r.product_folder.empty()) {
    *err = "the file is not an install record";
    return false;
  }
  if (!version1 && !ended) {
    *err = "the record is cut short";
    return false;
  }
  r.version = version1 ? 1 : 2;
  *record = std::move(r);
  return true;
}

std::string RecordingObserver::Join(std::string_view relative) const {
  std::string path;
  PathBelow(prefix_, relative, /*folds_case=*/false, &path);
  return path;
}

void RecordingObserver::FileCopied(std::string_view relative, std::uint64_t size,
                                   std::string_view sha256, CopyOutcome outcome,
                                   std::string_view stamps) {
  // A file found in place was there before this run: whether it was there
  // before any install the merge with the earlier record tells.
  record_.files.push_back({Join(relative), size, std::string(sha256),
                           outcome != CopyOutcome::kCreated, std::string(stamps)});
  if (outcome == CopyOutcome::kReplaced && journal_)
    replaced_.push_back(record_.files.back().path);
  ++files_;
  bytes_ += size;
  if (outcome == CopyOutcome::kUnchanged) ++unchanged_;
}

void RecordingObserver::KnowEarlier(const std::vector<RecordedFile>& files,
                                    bool folds_case) {
  folds_case_ = folds_case;
  earlier_.clear();
  earlier_.reserve(files.size());
  folded_.clear();
  if (folds_case) {
    folded_.reserve(files.size());  // never moved once a key views it
    for (const RecordedFile& f : files)
      earlier_.emplace(folded_.emplace_back(FoldedName(f.path)), &f);
  } else {
    for (const RecordedFile& f : files) earlier_.emplace(f.path, &f);
  }
  // A reinstall records about as many files as the earlier install did.
  record_.files.reserve(record_.files.size() + files.size());
}

bool RecordingObserver::Known(std::string_view relative, KnownContent* known) {
  if (earlier_.empty()) return false;
  // Asked once per file copied, possibly from several threads: the key is
  // made in each thread's own string, which keeps its room for the next.
  thread_local std::string key;
  PathBelow(prefix_, relative, folds_case_, &key);
  const auto it = earlier_.find(key);
  if (it == earlier_.end()) return false;
  known->size = it->second->size;
  known->sha256 = it->second->sha256;
  known->source_must_match = false;
  known->stamps = it->second->stamps;
  return true;
}

bool RecordingObserver::OwnBefore(std::string_view path) const {
  const std::string key = FileNameKey(path, folds_case_);
  return earlier_.count(key) > 0 || made_.count(key) > 0;
}

Before RecordingObserver::BeforeOf(const std::string& path, bool existed) {
  if (existed) return OwnBefore(path) ? Before::kOwn : Before::kForeign;
  made_.insert(FileNameKey(path, folds_case_));
  return Before::kAbsent;
}

std::string RecordingObserver::JournalFailure() const {
  return journal_ ? journal_->failure() : std::string();
}

bool RecordingObserver::Announce(std::string_view path, bool folder, bool existed) {
  if (!journal_) return true;
  journal_->Name(path, folder, BeforeOf(std::string(path), existed));
  return journal_->failure().empty();
}

bool RecordingObserver::WillWrite(std::string_view relative,
                                  std::span<const PlannedEntry> entries) {
  if (!journal_) return true;
  std::string lines, path;
  const std::string folder = Join(relative);
  bool own_files = false;
  for (const PlannedEntry& e : entries) {
    path = folder;
    if (!path.empty()) path += '\\';
    path += e.name;
    // An earlier edition's item of the other kind makes way first.
    const bool existed =
        e.existed && !(e.folder != e.existed_folder && clear_ && clear_(path, e.folder));
    const Before before = BeforeOf(path, existed);
    // Files the earlier install of this delivery wrote are named by their
    // folder alone: a reinstall leaves most of them as they are, and a later
    // run finds any that a copy replaced by the name it was kept under.
    if (before == Before::kOwn && !e.folder) {
      own_files = true;
      continue;
    }
    RunJournal::NameLine(path, e.folder, before, &lines);
  }
  if (own_files) RunJournal::OwnInLine(folder, &lines);
  journal_->Names(lines);
  return journal_->failure().empty();
}

void RecordingObserver::FolderCreated(std::string_view relative) {
  record_.folders.push_back(Join(relative));
}

std::uint64_t RecordingObserver::TakeFiles() { return std::exchange(files_, 0); }
std::uint64_t RecordingObserver::TakeBytes() { return std::exchange(bytes_, 0); }
std::uint64_t RecordingObserver::TakeUnchanged() { return std::exchange(unchanged_, 0); }
