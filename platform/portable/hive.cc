/*
 * Holds a registry hive as a tree of keys and values and reads and writes it as text headed
 * REGEDIT4. Hive::Parse converts its input to that form, joins wrapped lines and applies each key
 * or value line to the tree; Hive::Write walks the tree and converts back to the form Parse noted
 * in form_. Entries keep the order in which they were first added, while names are matched with
 * case folded. Short lists are scanned and longer ones go through a name index, which has to be
 * brought up to date whenever an entry is added or removed.
 */
#include "platform/portable/hive.h"

#include <cstdio>

#include "platform/case_fold.h"

namespace {

// Lines of hex bytes are wrapped about here, as regedit wraps them.
constexpr std::size_t kWrapColumn = 76;

// Takes the first backslash-separated part off |rest|; false when none is
// left.
bool NextPart(std::string_view* rest, bool* more, std::string_view* part) {
  if (!*more) return false;
  const std::size_t sep = rest->find('\\');
  *part = rest->substr(0, sep);
  *more = sep != std::string_view::npos;
  rest->remove_prefix(*more ? sep + 1 : rest->size());
  return true;
}

// Entries from which a key keeps an index of its subkeys or values.
constexpr std::size_t kIndexFrom = 8;
// The largest size_t, which no position in a list can reach.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Also drops the \r, so lines ending in \r\n and in \n read alike.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads a quoted text at the start of |s| (the opening quote included),
// undoing the \\ and \" escapes. Leaves |s| after the closing quote.
bool ReadQuoted(std::string_view* s, std::string* out) {
  // Text is appended to |out|, so callers pass an empty string. On failure |s| is unchanged, but
  // |out| may hold part of the text.
  if (s->empty() || s->front() != '"') return false;
  std::size_t i = 1;
  for (; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    // A backslash before any other character stands for itself, so a lone one, as in C:\temp, is
    // kept.
    if (c == '\\' && i + 1 < s->size() && ((*s)[i + 1] == '\\' || (*s)[i + 1] == '"')) {
      ++i;
      out->push_back((*s)[i]);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// No bytes at all is valid, and so is a comma after the last byte. Bytes read before an error stay
// in |out|.
bool ReadHexBytes(std::string_view s, std::vector<std::uint8_t>* out) {
  s = TrimRight(TrimLeft(s));
  while (!s.empty()) {
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return false;
    out->push_back(static_cast<std::uint8_t>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
    s = TrimLeft(s.substr(2));
    if (s.empty()) break;
    if (s.front() != ',') return false;
    s = TrimLeft(s.substr(1));
  }
  return true;
}

bool ReadHexNumber(std::string_view s, std::uint32_t* out, std::size_t max_digits) {
  // Callers allow 8 digits, which is as much as 32 bits hold, so the sum below cannot overflow.
  if (s.empty() || s.size() > max_digits) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    if (HexDigit(c) < 0) return false;
    v = v * 16 + HexDigit(c);
  }
  *out = v;
  return true;
}

// Reads the data after "=": a quoted string, dword:, hex: or hex(N):.
bool ReadValueData(std::string_view s, HiveValue* value) {
  if (!s.empty() && s.front() == '"') {
    std::string text;
    // Only blanks may follow the closing quote.
    if (!ReadQuoted(&s, &text) || !TrimRight(s).empty()) return false;
    value->type = 1;
    value->data.assign(text.begin(), text.end());
    // The text form leaves out the terminating zero; the stored data includes it, and
    // WritableAsString looks for it.
    value->data.push_back(0);
    return true;
  }
  if (s.starts_with("dword:")) {
    std::uint32_t v;
    if (!ReadHexNumber(TrimRight(s.substr(6)), &v, 8)) return false;
    value->type = 4;
    // Stored lowest byte first: dword:12345678 becomes 78 56 34 12.
    value->data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)};
    return true;
  }
  if (s.starts_with("hex:")) {
    value->type = 3;
    return ReadHexBytes(s.substr(4), &value->data);
  }
  if (s.starts_with("hex(")) {
    const std::size_t close = s.find("):");
    if (close == std::string_view::npos) return false;
    // The type in the brackets is hexadecimal too, so hex(10): means type 16. Empty brackets fail
    // here.
    if (!ReadHexNumber(s.substr(4, close - 4), &value->type, 8)) return false;
    return ReadHexBytes(s.substr(close + 2), &value->data);
  }
  return false;
}

// Escapes just the two characters that ReadQuoted unescapes, so the two must change together.
void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

// A value written as "name"="text" must read back as the same bytes.
bool WritableAsString(const HiveValue& value) {
  // Data without a final zero, or with a zero or line break inside, is written as hex(1): instead,
  // because the quoted form would lose or split it. A lone zero byte passes and is written as "".
  if (value.type != 1 || value.data.empty() || value.data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < value.data.size(); ++i) {
    const std::uint8_t c = value.data[i];
    if (c == 0 || c == '\r' || c == '\n') return false;
  }
  return true;
}

void AppendValue(std::string* out, const HiveValue& value) {
  const std::size_t line_start = out->size();
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out->push_back('=');
  char buf[32];
  if (WritableAsString(value)) {
    // Leaves off the final zero, which ReadValueData puts back.
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                       value.data.size() - 1));
  } else if (value.type == 4 && value.data.size() == 4) {
    // The top byte is widened before the shift, since 0x80 or more shifted by 24 would not fit a
    // signed int. Type 4 data of any other length goes out as hex(4): below.
    const std::uint32_t v = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                            static_cast<std::uint32_t>(value.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    *out += buf;
  } else {
    if (value.type == 3) {
      *out += "hex:";
    } else {
      std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
      *out += buf;
    }
    // The name and prefix count towards the width. With "a"=hex: taking 8 columns, the first line
    // holds 23 bytes (8 + 23 * 3 = 77, the first total to reach 76) and each full line after it 25
    // (2 + 25 * 3 = 77).
    std::size_t column = out->size() - line_start;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%02x", value.data[i]);
      *out += buf;
      column += 2;
      // The last byte gets no comma, so a wrapped line always has another byte to follow it.
      if (i + 1 == value.data.size()) break;
      out->push_back(',');
      ++column;
      if (column >= kWrapColumn) {
        *out += "\\\r\n  ";
        column = 2;
      }
    }
  }
  *out += "\r\n";
}

// |path| is the key's full path; it is extended for each subkey and left as
// it was.
void AppendKey(std::string* out, const HiveKey& key, std::string* path, bool top_level) {
  // A root key is written only when it holds values of its own.
  if (!top_level || !key.values().empty()) {
    out->push_back('[');
    *out += *path;
    *out += "]\r\n";
    for (const HiveValue& value : key.values()) AppendValue(out, value);
    *out += "\r\n";
  }
  const std::size_t length = path->size();
  for (const auto& child : key.children()) {
    path->push_back('\\');
    *path += child->name();
    AppendKey(out, *child, path, false);
    // One buffer serves the whole walk; cutting it back removes this child's name before the next
    // one is added.
    path->resize(length);
  }
}

}  // namespace

// Hashes folded characters, because names that FoldedNameEqual calls equal must have equal hashes.
// The last step mixes in the high half, which a 32-bit size_t would otherwise drop.
std::size_t FoldedNameHash::operator()(std::string_view name) const {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : name) {
    h ^= static_cast<unsigned char>(FoldedChar(c));
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h ^ (h >> 32));
}

bool FoldedNameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldedChar(a[i]) != FoldedChar(b[i])) return false;
  }
  return true;
}

namespace {

// These overloads let Position and Reindex serve both subkeys and values.
std::string_view NameOf(const std::unique_ptr<HiveKey>& key) { return key->name(); }
std::string_view NameOf(const HiveValue& value) { return value.name; }

// The position of the entry called |name| in |entries| (a key's subkeys or
// values), or kNone.
template <typename Entries>
std::size_t Position(const HiveNameIndex* index, const Entries& entries,
                     std::string_view name) {
  // Without an index the list has fewer than kIndexFrom entries, so a scan is cheap.
  if (index) {
    const auto it = index->find(name);
    return it == index->end() ? kNone : it->second;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (FoldedNameEqual()(NameOf(entries[i]), name)) return i;
  }
  return kNone;
}

// Brings |index| up to date with |entries| after one was added at the end
// (|appended|) or one was removed, which moves the later ones down.
template <typename Entries>
void Reindex(std::unique_ptr<HiveNameIndex>& index, const Entries& entries,
             bool appended) {
  const std::size_t count = entries.size();
  // An addition at the end leaves earlier positions valid, so one new entry is enough.
  if (appended && index) {
    index->emplace(NameOf(entries[count - 1]), count - 1);
    return;
  }
  // A list that shrinks from 8 entries to 7 drops its index and is scanned again.
  if (count < kIndexFrom) {
    index.reset();
    return;
  }
  if (!index) index = std::make_unique<HiveNameIndex>();
  // Removing entry 3 of 0 to 9 moves 4 to 9 down by one, so the positions are all entered afresh.
  index->clear();
  for (std::size_t i = 0; i < count; ++i) index->emplace(NameOf(entries[i]), i);
}

}  // namespace

HiveKey* HiveKey::FindChild(std::string_view name) const {
  const std::size_t at = Position(child_index_.get(), children_, name);
  return at == kNone ? nullptr : children_[at].get();
}

HiveKey* HiveKey::AddChild(std::string_view name, bool* created) {
  const std::size_t at = Position(child_index_.get(), children_, name);
  if (created) *created = at == kNone;
  // An existing key is returned with the spelling it was first given.
  if (at != kNone) return children_[at].get();
  children_.push_back(std::make_unique<HiveKey>(std::string(name)));
  Reindex(child_index_, children_, /*appended=*/true);
  // Each key is a separate allocation, so this pointer stays valid while siblings are added; Parse
  // relies on that for |current|.
  return children_.back().get();
}

bool HiveKey::RemoveChild(std::string_view name) {
  const std::size_t at = Position(child_index_.get(), children_, name);
  if (at == kNone) return false;
  // Destroys the whole subtree, and with it any pointer into it.
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(at));
  Reindex(child_index_, children_, /*appended=*/false);
  return true;
}

const HiveValue* HiveKey::FindValue(std::string_view name) const {
  const std::size_t at = Position(value_index_.get(), values_, name);
  // Points into values_, so it may not outlive a later SetValue or RemoveValue on this key.
  return at == kNone ? nullptr : &values_[at];
}

void HiveKey::SetValue(std::string_view name, std::uint32_t type,
                       std::vector<std::uint8_t> data) {
  if (const std::size_t at = Position(value_index_.get(), values_, name); at != kNone) {
    // Replacing keeps the value's place in the order and its first spelling.
    values_[at].type = type;
    values_[at].data = std::move(data);
    return;
  }
  values_.push_back(HiveValue{std::string(name), type, std::move(data)});
  Reindex(value_index_, values_, /*appended=*/true);
}

bool HiveKey::RemoveValue(std::string_view name) {
  const std::size_t at = Position(value_index_.get(), values_, name);
  if (at == kNone) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
  Reindex(value_index_, values_, /*appended=*/false);
  return true;
}

// An empty path looks for a subkey with an empty name; it does not give the root.
HiveKey* Hive::FindKey(std::string_view path) {
  HiveKey* key = &root_;
  bool more = true;
  for (std::string_view part; NextPart(&path, &more, &part);) {
    key = key->FindChild(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

HiveKey* Hive::CreateKey(std::string_view path, bool* created) {
  // Checked before the walk, so a bad path adds no keys.
  if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
      path.find("\\\\") != std::string_view::npos) {
    return nullptr;
  }
  HiveKey* key = &root_;
  bool more = true;
  bool added = false;
  for (std::string_view part; NextPart(&path, &more, &part);) {
    key = key->AddChild(part, &added);
  }
  // |added| is overwritten at each step, so |created| tells about the last key alone, not about
  // parents made on the way.
  if (created) *created = added;
  return key;
}

// Lines are applied on top of what the tree already holds, and a failure keeps the changes made by
// the lines before it.
bool Hive::Parse(std::string_view text, std::string* err) {
  const std::string plain = ToRegedit4(text, &form_);
  // |text| now views |plain|, which must live until the end of the loop.
  text = plain;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  HiveKey* current = nullptr;
  bool header = false;
  std::size_t line_no = 0;
  auto fail = [&](std::size_t line, std::string_view what) {
    *err = "line " + std::to_string(line) + ": " + std::string(what);
    return false;
  };
  while (!text.empty()) {
    // One logical line: hex data goes on after a line that ends in ",\".
    std::string line;
    // Errors name the line where a wrapped value begins, not the one where it ends.
    const std::size_t first_line = line_no + 1;
    while (true) {
      const std::size_t nl = text.find('\n');
      std::string_view raw = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      ++line_no;
      raw = TrimRight(raw);
      if (!line.empty()) raw = TrimLeft(raw);
      line += raw;
      // If the text ends on a wrapped line, the backslash stays and ReadHexBytes rejects the
      // value, so cut-off data is not taken as complete.
      if (!raw.ends_with(",\\") || text.empty()) break;
      line.pop_back();  // the backslash; the comma stays between the bytes
    }
    std::string_view s = line;
    if (!header) {
      if (TrimLeft(s).empty()) continue;
      if (s != "REGEDIT4")
        return fail(first_line, "the file does not start with REGEDIT4");
      header = true;
      continue;
    }
    if (TrimLeft(s).empty() || s.front() == ';') continue;
    if (s.front() == '[') {
      if (s.back() != ']') return fail(first_line, "a key line does not end with ]");
      s = s.substr(1, s.size() - 2);
      if (s.starts_with("-")) {
        s.remove_prefix(1);
        const std::size_t sep = s.rfind('\\');
        HiveKey* parent =
            sep == std::string_view::npos ? &root_ : FindKey(s.substr(0, sep));
        // Deleting a key that does not exist, or whose parent does not, is no error.
        if (parent)
          parent->RemoveChild(s.substr(sep == std::string_view::npos ? 0 : sep + 1));
        // |current| may have been inside the removed subtree. Values that follow are refused until
        // the next key line.
        current = nullptr;
        continue;
      }
      current = CreateKey(s);
      if (current == nullptr) return fail(first_line, "a key path has an empty key name");
      continue;
    }
    if (current == nullptr) return fail(first_line, "a value stands outside any key");
    HiveValue value;
    if (s.front() == '@') {
      // @ leaves the name empty, which is how the key's default value is stored.
      s.remove_prefix(1);
    } else if (!ReadQuoted(&s, &value.name)) {
      return fail(first_line, "a value name is not quoted");
    }
    if (s.empty() || s.front() != '=') return fail(first_line, "a value has no =");
    s.remove_prefix(1);
    if (s == "-") {
      current->RemoveValue(value.name);
      continue;
    }
    if (!ReadValueData(s, &value))
      return fail(first_line, "a value's data cannot be read");
    current->SetValue(value.name, value.type, std::move(value.data));
  }
  // Reached when the text is empty or holds only blank lines.
  if (!header) return fail(line_no, "the file does not start with REGEDIT4");
  return true;
}

std::string Hive::Write() const {
  std::string out = "REGEDIT4\r\n\r\n";
  std::string path;
  // The root itself has no name and is not written; its children begin the paths.
  for (const auto& top : root_.children()) {
    path = top->name();
    AppendKey(&out, *top, &path, true);
  }
  return FromRegedit4(out, form_);
}
