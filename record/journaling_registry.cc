#include "record/journaling_registry.h"

#include <iterator>
#include <vector>

#include "record/install_record.h"

namespace {

std::string Joined(const std::string& root, std::string_view subkey) {
  while (!subkey.empty() && subkey.front() == '\\') subkey.remove_prefix(1);
  while (!subkey.empty() && subkey.back() == '\\') subkey.remove_suffix(1);
  if (root.empty()) return std::string(subkey);
  if (subkey.empty()) return root;
  return root + "\\" + std::string(subkey);
}

}  // namespace

bool JournalingRegistry::PathOf(RegHandle key, std::string* path) const {
  if (key == kHkeyLocalMachine) {
    path->clear();
    return true;
  }
  const auto it = paths_.find(key);
  if (it == paths_.end()) return false;
  *path = it->second;
  return true;
}

long JournalingRegistry::OpenKey(RegHandle root, std::string_view subkey,
                                 std::uint32_t options, std::uint32_t sam,
                                 RegHandle* out) {
  const long r = inner_.OpenKey(root, subkey, options, sam, out);
  std::string base;
  if (r == kRegOk && PathOf(root, &base)) {
    const std::string path = Joined(base, subkey);
    paths_[*out] = path;
    known_keys_.insert(FoldedName(path));
  }
  return r;
}

long JournalingRegistry::CreateKey(RegHandle root, std::string_view subkey,
                                   std::string_view key_class, std::uint32_t options,
                                   std::uint32_t sam,
                                   const RegSecurityAttributes* security, RegHandle* out,
                                   std::uint32_t* disposition) {
  std::string base;
  const bool known_root = PathOf(root, &base);
  std::string path;
  if (known_root) {
    path = Joined(base, subkey);
    const std::string folded = FoldedName(path);
    if (!known_keys_.count(folded)) {
      // Every key along the path that is missing now is made by this call:
      // each is written down, parents first, before any is made. The path
      // may be as deep as a name is long: each level is looked at a bounded
      // number of times, so the cost stays linear in the depth.
      std::vector<std::size_t> ends;  // the length of each level's path
      for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\') ends.push_back(i);
      }
      ends.push_back(path.size());
      const auto level = [&](std::size_t i) {
        return std::string_view(folded).substr(0, ends[i]);
      };
      // The deepest level known to exist, or made by this run.
      std::size_t first_unknown = ends.size();
      while (first_unknown > 0 && !known_keys_.count(level(first_unknown - 1)) &&
             !made_keys_.count(level(first_unknown - 1))) {
        --first_unknown;
      }
      // Below a key this run made stands only what this run made, which is
      // known: nothing to ask. Otherwise the whole path is asked for first
      // (a key that is there already costs one look), then each level down
      // until one is missing: all below it are missing too.
      std::size_t first_missing = first_unknown;
      const bool below_made =
          first_unknown > 0 && made_keys_.count(level(first_unknown - 1));
      ScopedRegKey probe(inner_);
      if (!below_made && Look(path, kKeyRead, &probe) == kRegOk) {
        first_missing = ends.size();
        known_keys_.insert(folded);
      }
      while (!below_made && first_missing < ends.size()) {
        ScopedRegKey step(inner_);
        if (Look(path.substr(0, ends[first_missing]), kKeyRead, &step) != kRegOk) break;
        known_keys_.insert(std::string(level(first_missing)));
        ++first_missing;
      }
      for (std::size_t i = first_missing; i < ends.size(); ++i) {
        journal_.KeyMade(path.substr(0, ends[i]));
        made_keys_.insert(std::string(level(i)));
      }
      if (first_missing < ends.size() && !journal_.failure().empty())
        return kRegAccessDenied;
    }
  }
  const long r =
      inner_.CreateKey(root, subkey, key_class, options, sam, security, out, disposition);
  if (r == kRegOk && known_root) {
    paths_[*out] = path;
    known_keys_.insert(FoldedName(path));
  }
  return r;
}

long JournalingRegistry::Look(const std::string& path, std::uint32_t sam,
                              ScopedRegKey* out) {
  const std::string folded_path = FoldedName(path);
  for (std::size_t cut = path.rfind('\\'); cut != std::string::npos && cut > 0;
       cut = path.rfind('\\', cut - 1)) {
    if (!known_keys_.count(std::string_view(folded_path).substr(0, cut))) continue;
    const std::string above = path.substr(0, cut);
    const std::string folded = folded_path.substr(0, cut);
    auto& held = held_[folded];
    if (!held) {
      held = std::make_unique<ScopedRegKey>(inner_);
      if (inner_.OpenKey(kHkeyLocalMachine, above, 0, kKeyRead, held->receive()) !=
          kRegOk) {
        held.reset();
        held_.erase(folded);
        break;
      }
    }
    return inner_.OpenKey(held->get(), std::string_view(path).substr(cut + 1), 0, sam,
                          out->receive());
  }
  return inner_.OpenKey(kHkeyLocalMachine, path, 0, sam, out->receive());
}

void JournalingRegistry::NoteValue(RegHandle key, const std::string& path,
                                   std::string_view name) {
  (void)key;  // opened for writing, perhaps without the right to read
  if (!noted_.insert(FoldedName(path) + '\n' + FoldedName(name)).second) return;
  // A key this run made held nothing before it: no need to ask.
  if (made_keys_.count(FoldedName(path))) {
    journal_.ValueBefore(path, name, false, 0, {});
    return;
  }
  std::uint32_t type = 0, size = 0;
  std::vector<std::uint8_t> data;
  ScopedRegKey reading(inner_);
  long r = Look(path, kKeyQueryValue, &reading);
  if (r == kRegOk) r = inner_.QueryValue(reading.get(), name, &type, nullptr, &size);
  if (r == kRegOk || r == kRegMoreData) {
    data.resize(size);
    r = inner_.QueryValue(reading.get(), name, &type, data.data(), &size);
    data.resize(size);
  }
  // Only a value that is not there is written down as missing: one that
  // cannot be read could not be set back.
  if (r != kRegOk && r != kRegFileNotFound) {
    journal_.Fail("the value " + std::string(name) + " of " + path +
                  " cannot be read (error " + std::to_string(r) + ")");
  }
  journal_.ValueBefore(path, name, r == kRegOk, type, data);
}

long JournalingRegistry::SetValue(RegHandle key, std::string_view name,
                                  std::uint32_t type,
                                  std::span<const std::uint8_t> data) {
  std::string path;
  if (PathOf(key, &path)) NoteValue(key, path, name);
  if (!journal_.failure().empty()) return kRegAccessDenied;
  return inner_.SetValue(key, name, type, data);
}

long JournalingRegistry::DeleteValue(RegHandle key, std::string_view name) {
  std::string path;
  if (PathOf(key, &path)) NoteValue(key, path, name);
  if (!journal_.failure().empty()) return kRegAccessDenied;
  return inner_.DeleteValue(key, name);
}

long JournalingRegistry::DeleteKey(RegHandle root, std::string_view subkey) {
  std::string base;
  if (!journal_.failure().empty()) return kRegAccessDenied;
  if (PathOf(root, &base)) {
    // A held handle of the key, or of one below it, would lead nowhere.
    const std::string folded = FoldedName(Joined(base, subkey));
    known_keys_.erase(folded);
    made_keys_.erase(folded);
    for (auto it = held_.lower_bound(folded);
         it != held_.end() && it->first.starts_with(folded);) {
      const bool below =
          it->first.size() == folded.size() || it->first[folded.size()] == '\\';
      it = below ? held_.erase(it) : std::next(it);
    }
  }
  return inner_.DeleteKey(root, subkey);
}

long JournalingRegistry::CloseKey(RegHandle key) {
  paths_.erase(key);
  return inner_.CloseKey(key);
}
