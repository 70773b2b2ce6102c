/*
 * Writes and reads the journal of a run: a header line, a line saying which run it is, then one
 * line of fields per step. Start opens it, the step methods format a line and hand it to Add,
 * Commit writes the closing line durably, and End removes the run's hold on it. A failed write is
 * remembered instead of returned, so callers learn of it at Commit. Parse turns such a text back
 * into lines of fields.
 */
#include "record/run_journal.h"

#include "platform/sha256.h"
#include "record/install_record.h"

namespace {

// Version 2 added lines that name files by their folder, and moves out of a
// new edition's way: a program that knows only version 1 must not settle
// such a journal, and refuses it as no journal it can read.
constexpr std::string_view kHeader = "module-setup run journal 2";
// Start writes only the newer header; this one is kept so that Parse still reads journals of
// version 1.
constexpr std::string_view kHeaderVersion1 = "module-setup run journal 1";

std::string_view KindName(RunKind kind) {
  switch (kind) {
    case RunKind::kInstall:
      return "install";
    case RunKind::kUninstall:
      return "uninstall";
    case RunKind::kRepair:
      return "repair";
  }
  // Reached only by a value that is none of the enumerators.
  return "install";
}

// Two lowercase digits per byte, high half first, so that any bytes fit in a text field: 0x0a 0xff
// becomes "0aff".
std::string Hex(std::span<const std::uint8_t> data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (const std::uint8_t b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

bool RunJournal::Start(RunKind kind, std::string_view id, std::string_view product_folder,
                       std::string_view product_id, std::string_view token,
                       std::string* err) {
  std::string text(kHeader);
  text += '\n';
  // Parse requires these six fields on the first line after the header, so a field added here must
  // be counted there too.
  AddFieldsLine({"run", KindName(kind), id, product_folder, product_id, token}, &text);
  started_ = store_.StartJournal(text, err);
  return started_;
}

void RunJournal::Add(const std::string& text) {
  // After the first failed write nothing more is added, so the journal never has a gap with later
  // steps behind it. Commit reports that first failure.
  if (!started_ || text.empty() || !failure_.empty()) return;
  std::string err;
  if (!store_.AddToJournal(text, /*durable=*/false, &err)) failure_ = err;
}

void RunJournal::NameLine(std::string_view path, bool folder, Before before,
                          std::string* out) {
  // The enumerator's value is itself the character written, ended by a NUL to make it a
  // one-character text.
  const char state[] = {static_cast<char>(before), '\0'};
  AddFieldsLine({"name", state, folder ? "folder" : "file", path}, out);
}

void RunJournal::OwnInLine(std::string_view folder, std::string* out) {
  AddFieldsLine({"own-in", folder}, out);
}

void RunJournal::SettlerLine(std::string_view token, std::string* out) {
  AddFieldsLine({"settler", token}, out);
}

void RunJournal::Name(std::string_view path, bool folder, Before before) {
  std::string line;
  NameLine(path, folder, before, &line);
  Add(line);
}

// Takes lines already formatted, as NameLine, OwnInLine and SettlerLine append them, and writes
// them in a single call to the store.
void RunJournal::Names(std::string_view lines) { Add(std::string(lines)); }

void RunJournal::KeyMade(std::string_view key) {
  std::string line;
  AddFieldsLine({"key", key}, &line);
  Add(line);
}

void RunJournal::ValueBefore(std::string_view key, std::string_view name, bool existed,
                             std::uint32_t type, std::span<const std::uint8_t> data) {
  std::string line;
  // A value that did not exist gets "-" for its type, which keeps it apart from an existing one of
  // type 0 with no data.
  AddFieldsLine({"value", key, name, existed ? std::to_string(type) : "-", Hex(data)},
                &line);
  Add(line);
}

void RunJournal::Aside(std::string_view folder) {
  std::string line;
  AddFieldsLine({"aside", folder}, &line);
  Add(line);
}

void RunJournal::Drop(std::string_view path, std::uint64_t size, std::string_view sha256,
                      std::string_view owner, bool put_back) {
  std::string line;
  AddFieldsLine({"drop", path, std::to_string(size), sha256, owner, put_back ? "1" : "0"},
                &line);
  Add(line);
}

void RunJournal::DropFolder(std::string_view path) {
  std::string line;
  AddFieldsLine({"drop-folder", path}, &line);
  Add(line);
}

void RunJournal::MovedAside(std::string_view from, std::string_view to) {
  std::string line;
  AddFieldsLine({"moved", from, to}, &line);
  Add(line);
}

void RunJournal::FolderGone(std::string_view path) {
  std::string line;
  AddFieldsLine({"folder-gone", path}, &line);
  Add(line);
}

bool RunJournal::Commit(std::string_view record, std::string* err) {
  // Without a started journal there is nothing to commit, and that counts as success.
  if (!started_) return true;
  if (!failure_.empty()) {
    *err = "the journal could not be kept (" + failure_ + ")";
    return false;
  }
  std::string line;
  // "-" stands for a run that leaves no record; otherwise the digest ties this line to the exact
  // record text.
  AddFieldsLine({"commit", record.empty() ? "-" : RecordDigest(record)}, &line);
  // Everything before it reaches the disk before the record and the
  // registry are stored.
  return store_.AddToJournal(line, /*durable=*/true, err);
}

void RunJournal::End() {
  if (!started_) return;
  std::string err;
  store_.EndJournal(&err);
  // From here on Add and Commit do nothing until another Start.
  started_ = false;
}

std::string RunJournal::RecordDigest(std::string_view record) {
  Sha256 hash;
  hash.Update(record.data(), record.size());
  return hash.HexDigest();
}

bool RunJournal::Parse(std::string_view text, std::vector<JournalLine>* lines,
                       std::string* err) {
  lines->clear();
  bool first = true;
  while (!text.empty()) {
    // Only a line closed by its newline is taken. If even the header was cut short, no line is
    // seen and the journal counts as empty.
    const std::size_t end = text.find('\n');
    // A line the killed run did not finish writing names nothing it did.
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      first = false;
      if (line != kHeader && line != kHeaderVersion1) {
        *err = "the file is not a run journal";
        return false;
      }
      continue;
    }
    JournalLine parsed;
    if (!ParseFieldsLine(line, &parsed.fields) || parsed.fields.empty()) {
      *err = "the journal's line " + std::to_string(lines->size() + 2) + " is damaged";
      return false;
    }
    lines->push_back(std::move(parsed));
  }
  if (first) {
    *err = "the journal is empty";
    return false;
  }
  // The emptiness test must come first, since front() needs an element.
  if (lines->empty() || lines->front().fields.size() != 6 ||
      lines->front().fields[0] != "run") {
    *err = "the journal does not say which run wrote it";
    return false;
  }
  return true;
}
