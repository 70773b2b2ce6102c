// The file-system port on Win32 calls, with UTF-16 paths converted from the
// system's ANSI code page.
#ifndef PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_
#define PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/file_system.h"

class Win32FileSystem : public FileSystem {
 public:
  // To be made on the thread that runs the window.
  Win32FileSystem();

  // |pump| runs between files and between chunks of a large file, so that a
  // window keeps answering during a long copy.
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

  bool FileExists(std::string_view path) override;
  bool FolderExists(std::string_view path) override;
  bool CreateFolder(std::string_view path, std::string* err) override;
  bool CopyFile(std::string_view from, std::string_view to, std::string* err) override;
  bool CopyFolder(std::string_view from, std::string_view to, std::string* err) override;
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override;

  // Runs the pump when it is due.
  void Pump();

 private:
  bool CopyOneFile(const std::wstring& from, const std::wstring& to, std::string* err);
  // Copies the bytes, times and attributes of |from| into a new file |temp|
  // and, once it is whole, renames it over |to|. Returns false with |err| set
  // when any step fails; |temp| may then be left for the caller to remove.
  bool CopyContent(const std::wstring& from, const std::wstring& temp,
                   const std::wstring& to, std::string* err);
  // Creates the folders below |to| and queues every file's copy in |pool|.
  void CopyTree(const std::wstring& from, const std::wstring& to, int depth,
                CopyPool& pool);

  std::function<void()> pump_;
  unsigned long long last_pump_ = 0;
  const unsigned long window_thread_;
  std::atomic<unsigned> temp_counter_{0};
};

#endif  // PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_
