// make-nsis-script DELIVERY SCRIPT.nsi SETUP.exe: writes the NSIS script a
// vendor would write for the job this program does on DELIVERY, so the two
// can be timed on the same delivery. The script reads the product folder
// from the product key (the registry's 32-bit view, where the product keeps
// it), copies each content folder with CopyFiles, and for each course writes
// its two values and copies each of its documents that the delivery may hold
// (About, the Trademark series up to the first missing number, Glossary),
// tested one by one with IfFileExists, as this program tests them. It is
// silent and stores its data uncompressed, and is built for 64-bit Windows.
//
// info.txt is read by this program's own manifest reader, so both tools see
// the same content folders and courses.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "install/install_state.h"
#include "manifest/manifest.h"
#include "platform/portable/disk_file_system.h"

namespace fs = std::filesystem;

namespace {

// An NSIS string in double quotes: "$" starts a variable and "$\"" is a
// quote; a backslash is an ordinary character.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '$') {
      out += "$$";
    } else if (c == '"') {
      out += "$\\\"";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Copies |name| from the delivery into |folder| (an NSIS expression) when
// the delivery holds it at run time.
void CopyIfThere(std::ofstream& out, const std::string& name, const std::string& folder) {
  const std::string source = "\"$EXEDIR\\" + Quoted(name).substr(1);
  out << "  IfFileExists " << source << " 0 +2\n"
      << "    CopyFiles /SILENT " << source << ' ' << folder << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make-nsis-script DELIVERY SCRIPT.nsi SETUP.exe\n");
    return 64;
  }
  const fs::path delivery = argv[1];
  InstallState state;
  DiskFileSystem files(0);
  std::string err;
  state.ManifestStream = files.OpenTextFile((delivery / "info.txt").string(), &err);
  if (!state.ManifestStream) {
    std::fprintf(stderr, "make-nsis-script: %s\n", err.c_str());
    return 1;
  }
  try {
    ReadManifest(state);
  } catch (const ManifestError& e) {
    std::fprintf(stderr, "make-nsis-script: info.txt: %s\n", e.what());
    return 1;
  }
  CloseManifest(state);

  std::ofstream out(argv[2], std::ios::binary);
  const std::string product = std::string(ProductRegistryPath);
  out << "; The same job as module-setup.exe on " << Quoted(delivery.string()) << "\n"
      << "Target amd64-unicode\n"
      << "SetCompress off\n"
      << "SilentInstall silent\n"
      << "RequestExecutionLevel admin\n"
      << "Name \"Velmoric 1.0 Modules\"\n"
      << "OutFile " << Quoted(argv[3]) << "\n"
      << "Section\n"
      << "  SetRegView 32\n"
      << "  ReadRegStr $0 HKLM " << Quoted(product) << " \"path\"\n"
      << "  StrCmp $0 \"\" 0 +2\n"
      << "    Abort\n";
  for (const std::string& folder : state.ContentFolders) {
    if (folder.empty() || !fs::is_directory(delivery / folder)) continue;
    out << "  CopyFiles /SILENT \"$EXEDIR\\" << Quoted(folder).substr(1) << " \"$0\"\n";
  }
  out << "  WriteRegStr HKLM " << Quoted(product + " Module Setup")
      << " \"InstallFolder\" \"$0\"\n"
      << "  CreateDirectory \"$0About\"\n"
      << "  CreateDirectory \"$0Glossary\"\n";
  for (std::size_t k = 0; k < state.ModuleNames.size(); ++k) {
    const std::string& name = state.ModuleNames[k];
    const std::string key = Quoted(product + "\\" + name + "\\Modules");
    out << "  WriteRegStr HKLM " << key << " \"ModuleString\" "
        << Quoted(state.ModuleStrings[k]) << '\n'
        << "  WriteRegStr HKLM " << key << " \"RepNum\" " << Quoted(state.RepNums[k])
        << '\n';
    CopyIfThere(out, "About " + name + ".txt", "\"$0About\"");
    // Each number the delivery holds, and the first one it lacks, which ends
    // the series at run time as it does here.
    for (int n = 1; n <= 32767; ++n) {
      std::string trademark = "Trademark " + name + "_";
      trademark += std::to_string(n);
      trademark += ".txm";
      CopyIfThere(out, trademark, "\"$0About\"");
      if (!fs::exists(delivery / trademark)) break;
    }
    CopyIfThere(out, "Glossary " + name + ".txt", "\"$0Glossary\"");
  }
  out << "SectionEnd\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-nsis-script: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
