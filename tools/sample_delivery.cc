#include "tools/sample_delivery.h"

#include <sys/stat.h>

#include <fstream>

#include "tools/avi_writer.h"

namespace fs = std::filesystem;

namespace {

bool WriteText(const fs::path& path, const std::string& text, std::string* err) {
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, opening the file fails and
  // the flush below reports it.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Flushing before the test pushes buffered bytes out, so a late write error is caught too.
  if (out.flush()) return true;
  *err = "cannot write " + path.string();
  return false;
}

// Some bytes that differ per file, so a copy that mixes files up shows.
std::string Filler(const std::string& seed, std::size_t size) {
  std::string s;
  s.reserve(size);
  std::uint32_t x = 2166136261u;
  // Folds the seed's characters into the starting state. Nothing random enters, so the same seed
  // and size give the same bytes on every run.
  for (char c : seed) x = (x ^ static_cast<std::uint8_t>(c)) * 16777619u;
  while (s.size() < size) {
    // Three shift-and-xor steps advance the 32-bit state, and its low byte becomes the next output
    // byte.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.push_back(static_cast<char>(x));
  }
  return s;
}

}  // namespace

bool WriteProductHive(const fs::path& hive, const std::string& product_folder,
                      const std::string& version, std::string* err) {
  std::string escaped;
  for (char c : product_folder) {
    // In a .reg string a backslash or quote needs a backslash before it, so C:\App is written as
    // C:\\App.
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return WriteText(hive,
                   "REGEDIT4\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"
                   "\"path\"=\"" +
                       escaped +
                       "\"\r\n"
                       "\"version\"=\"" +
                       version + "\"\r\n\r\n",
                   err);
}

bool WriteSampleDelivery(const fs::path& root, SampleLayout* layout, std::string* err) {
  std::error_code ec;
  const fs::path base = fs::absolute(root, ec);
  layout->delivery = base / "delivery";
  layout->product = base / "sandbox" / "Velmoric";
  layout->hive = base / "sandbox" / "HKEY_LOCAL_MACHINE.reg";
  // Both folders are deleted whole, so leftovers from an earlier run, such as a broken delivery's
  // extra files, cannot mix with the new sample.
  fs::remove_all(layout->delivery, ec);
  fs::remove_all(base / "sandbox", ec);
  const fs::path& d = layout->delivery;

  // The first line names the content folders and the second the version. Each course then takes
  // three lines: name, number and rep number.
  const std::string manifest =
      "Media,Lessons\r\n"
      "1.0\r\n"
      "Intro Course\r\nVM-INTRO-01\r\n001\r\n"
      "Advanced Topics\r\nVM-ADV-02\r\n014\r\n"
      "Safety\r\nVM-SAFE-03\r\n007\r\n";
  const std::pair<std::string, std::string> files[] = {
      {"info.txt", manifest},
      {"filecopy.avi", EncodeAvi(DrawFileCopyClip())},
      {"Media/cover.bmp", Filler("cover", 3000)},
      {"Media/video/intro.dat", Filler("intro", 200000)},
      {"Media/video/advanced.dat", Filler("advanced", 150000)},
      {"Lessons/readme.txt", "Lessons of the Velmoric sample delivery.\r\n"},
      {"Lessons/unit1/lesson1.txt", "Unit 1, lesson 1.\r\n"},
      {"Lessons/unit1/lesson2.txt", "Unit 1, lesson 2.\r\n"},
      {"Lessons/unit2/lesson1.txt", "Unit 2, lesson 1.\r\n"},
      {"Lessons/unit2/quiz/answers.dat", Filler("answers", 4096)},
      // A complete Trademark series, 1 to 3.
      {"About Intro Course.txt", "About the Intro Course.\r\n"},
      {"Trademark Intro Course_1.txm", "Intro Course trademark 1\r\n"},
      {"Trademark Intro Course_2.txm", "Intro Course trademark 2\r\n"},
      {"Trademark Intro Course_3.txm", "Intro Course trademark 3\r\n"},
      {"Glossary Intro Course.txt", "Intro Course glossary.\r\n"},
      // A series with a gap: 4 is not installed, since 3 is missing.
      {"About Advanced Topics.txt", "About Advanced Topics.\r\n"},
      {"Trademark Advanced Topics_1.txm", "Advanced Topics trademark 1\r\n"},
      {"Trademark Advanced Topics_2.txm", "Advanced Topics trademark 2\r\n"},
      {"Trademark Advanced Topics_4.txm", "Advanced Topics trademark 4\r\n"},
      {"Glossary Advanced Topics.txt", "Advanced Topics glossary.\r\n"},
      // Safety comes with its glossary only.
      {"Glossary Safety.txt", "Safety glossary.\r\n"},
  };
  // Names with slashes need no preparation, as WriteText creates the folders on the way.
  for (const auto& [name, text] : files) {
    if (!WriteText(d / name, text, err)) return false;
  }
  if (!WriteText(layout->product / "Velmoric_1.0.exe", "placeholder for the product\r\n",
                 err)) {
    return false;
  }
  // The slash supplies the final separator that the "path" value must end with.
  return WriteProductHive(layout->hive, layout->product.string() + "/", "1.0", err);
}

bool WriteBrokenDelivery(const fs::path& root, bool special_files, SampleLayout* layout,
                         std::string* err) {
  if (!WriteSampleDelivery(root, layout, err)) return false;
  // In the manifest below, the literal is split after \xA9 because the "d" that follows is a hex
  // digit and would be read as part of the escape.
  const fs::path& d = layout->delivery;
  // Each line holds its mistakes: a doubled comma, a blank after a name, a
  // name that climbs out, a device name, a folder that differs in case; a
  // blank after the version; UTF-8 text; a course named twice; an empty rep
  // number; and a record cut short at the end.
  const std::string manifest =
      "Media ,,..\\Shared,AUX,lessons\r\n"
      "1.0 \r\n"
      "Intro Course\r\nVM-INTRO-01 \xC3\xA9"
      "dition\r\n001\r\n"
      "Advanced Topics\r\nVM-ADV-02\r\n\r\n"
      "Safety\r\nVM-SAFE-03\r\n007\r\n"
      "intro course\r\nVM-INTRO-02\r\n002\r\n"
      "Extra\r\nVM-EXTRA\r\n";
  std::string clip = EncodeAvi(DrawFileCopyClip());
  // The first "vids" is the stream type in the strh chunk. Swapping four bytes for four leaves
  // every chunk size and index offset valid.
  clip.replace(clip.find("vids"), 4, "auds");  // a sound stream
  // The first two replace files of the good sample, and the others are added beside it. The long
  // name comes to 244 characters with its extension.
  const std::pair<std::string, std::string> files[] = {
      {"info.txt", manifest},
      {"filecopy.avi", clip},
      {"About Intro Cours.txt", "A misspelt About document.\r\n"},
      {"Media/" + std::string(240, 'n') + ".txt", "A long name.\r\n"},
  };
  for (const auto& [name, text] : files) {
    if (!WriteText(d / name, text, err)) return false;
  }
  if (!special_files) return true;
  std::error_code ec;
  // mkfifo fails if the path exists, so this relies on the old delivery having been removed. The
  // Media folder is there from the sample's own files.
  if (::mkfifo((d / "Media" / "pipe").c_str(), 0600) != 0) {
    *err = "cannot make a FIFO in " + (d / "Media").string();
    return false;
  }
  // The target is an absolute path in the sandbox folder, next to the delivery, so the link leads
  // out of it.
  fs::create_symlink(layout->hive, d / "Media" / "registry.reg", ec);
  if (ec) {
    *err = "cannot make a link in " + (d / "Media").string() + ": " + ec.message();
    return false;
  }
  return true;
}
