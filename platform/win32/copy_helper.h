// The program's side of its copy helper (copy-helper.exe): a second process
// that copies some of a folder's files while the program's own threads copy
// the rest. Under Wine each process copies one round trip at a time through
// a lock of its own; two processes copy a large folder about a fifth faster.
#ifndef PLATFORM_WIN32_COPY_HELPER_H_
#define PLATFORM_WIN32_COPY_HELPER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/light_lock.h"
#include "platform/win32/copy_wire.h"
#include "platform/win32/scoped_handle.h"

// The access list of the helper's folder, in the system's text form: full
// access for the system and administrators, and for the running user only
// when the program is not elevated; none for anybody else, and nothing
// inherited. Empty when the user's account cannot be read.
std::wstring HelperFolderAccess();

class CopyHelper {
 public:
  // Answers one job: |result| is null when the helper ended before it
  // answered, and the copy is still to be made.
  using Done = std::function<void(const HelperResult* result)>;

  // Starts the helper from the copy-helper.exe that this program carries as a
  // resource. Returns null, with |why| set, when it cannot (a program without
  // the resource, a system that refuses the folder or the process).
  static std::unique_ptr<CopyHelper> Start(std::string* why);
  // Lets the helper finish, waits for it and removes its program file.
  ~CopyHelper();
  CopyHelper(const CopyHelper&) = delete;
  CopyHelper& operator=(const CopyHelper&) = delete;

  // The helper's handle of the open |folder|, handed to it on first use; 0
  // when it cannot be handed over. |folder| is held open until
  // ReleaseFolders, so that its handle's value is not given to another
  // folder meanwhile.
  std::uint64_t Share(const std::shared_ptr<ScopedHandle>& folder);
  // Sends |job| (its id is set here). |done| runs exactly once, on the
  // helper's reading thread or, once the helper is gone, on this one.
  void Send(HelperJob job, Done done);
  // Sends the jobs held back for a fuller write. To be called before waiting
  // for their answers.
  void Flush();
  // Lets the helper close every folder handle shared so far. To be called
  // only once every job into them was answered.
  void ReleaseFolders();
  // Whether the helper should take the next job: it runs, and it has no
  // more jobs unanswered than |others| (the program's own queue) and not so
  // many bytes of them that sending more could wait for it to read.
  bool TakesNext(std::size_t others);
  // The folder that holds the helper's program file.
  const std::wstring& folder() const { return folder_; }
  // Ends the helper at once, as a crash would (for tests).
  void KillForTest();

 private:
  CopyHelper() = default;
  void Read();
  // Marks the helper gone and answers its jobs with null.
  void GiveUp();

  std::wstring folder_, image_path_;
  ScopedHandle held_folder_;  // held so that it keeps its name and place
  bool made_ = false;         // whether the program file was made
  ScopedHandle image_;        // the program file, held so that nobody may change it
  ScopedHandle process_;
  ScopedHandle jobs_;     // the pipe to the helper's input
  ScopedHandle results_;  // the pipe from its output
  std::thread reader_;

  LightMutex mutex_;  // guards what follows
  bool gone_ = false;
  std::uint32_t next_id_ = 0;
  struct Waiting {
    Done done;
    std::size_t bytes;  // of the job as sent
  };
  std::map<std::uint32_t, Waiting> waiting_;
  std::size_t bytes_waiting_ = 0;
  std::string batch_;  // jobs held back
  std::size_t batched_ = 0;

  // The folders shared so far and the helper's handles of them; the walking
  // thread's alone.
  std::map<HANDLE, std::pair<std::shared_ptr<ScopedHandle>, std::uint64_t>> shared_;
};

#endif  // PLATFORM_WIN32_COPY_HELPER_H_
