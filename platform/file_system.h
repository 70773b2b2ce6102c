// The file-system port: every file the installer touches goes through here.
//
// Paths are the installer's own texts: "\" joins names, a doubled separator
// reads as one, and "/" is accepted as a separator as well. Names are bytes in
// the system's ANSI code page; each layer maps them to its own file names.
//
// No member throws except std::bad_alloc.
#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <string_view>

// An open text file, read line by line. Line ends are CR LF, LF or a lone CR;
// a line end at the very end of the file begins no further line.
class TextStream {
 public:
  virtual ~TextStream() = default;
  // Reads the next line without its line end. Returns false, with |err| set,
  // when nothing is left to read or the read failed.
  virtual bool ReadLine(std::string* line, std::string* err) = 0;
  // Returns true when nothing is left to read (also after a read failure).
  virtual bool AtEndOfStream() = 0;
  // Closes the stream; further reads fail. Returns false, with |err| set, when
  // the close failed.
  virtual bool Close(std::string* err) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Returns true when a file (not a folder) exists at |path|; false otherwise
  // and on any error.
  virtual bool FileExists(std::string_view path) = 0;
  // Returns true when a folder exists at |path|; false otherwise and on any
  // error.
  virtual bool FolderExists(std::string_view path) = 0;
  // Creates the one folder |path|, whose parent must exist. Returns false, with
  // |err| set, when it could not be created (an existing folder is an error).
  virtual bool CreateFolder(std::string_view path, std::string* err) = 0;
  // Copies one file, replacing any file at |to|. The copy is atomic: |to| is
  // always either its old content or the complete new one. Returns false, with
  // |err| set, when the file could not be copied; |to| is then unchanged.
  virtual bool CopyFile(std::string_view from, std::string_view to, std::string* err) = 0;
  // Copies every file and subfolder below |from| into |to|, creating |to| and
  // the folders below it when missing and replacing files of the same names.
  // Each file lands atomically as with CopyFile. Goes on past a file that
  // fails; returns false, with |err| naming the first failure, when anything
  // could not be copied.
  virtual bool CopyFolder(std::string_view from, std::string_view to,
                          std::string* err) = 0;
  // Opens a text file for reading from its start. Returns null, with |err|
  // set, when it cannot be opened.
  virtual std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                                   std::string* err) = 0;
};

#endif  // PLATFORM_FILE_SYSTEM_H_
