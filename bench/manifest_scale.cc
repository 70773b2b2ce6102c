// Times whole installer runs over manifests of 3,276 and 32,767 courses and
// prints the ratio, the peak memory and how often the hive file was written.
// A run that grows linearly costs about ten times as much for ten times the
// courses.
//
//   manifest_scale [--runs N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/console_window.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/hive_registry.h"
#include "startup/install_run.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A delivery of |courses| courses; every course has an About document, every
// tenth a Trademark series of two and a Glossary document.
void MakeDelivery(const fs::path& root, int courses) {
  std::string manifest = "Content\r\n1.0\r\n";
  for (int i = 0; i < courses; ++i) {
    const std::string name = "Course " + std::to_string(i);
    manifest +=
        name + "\r\nVM-" + std::to_string(i) + "\r\n" + std::to_string(i % 1000) + "\r\n";
    Write(root / "delivery" / ("About " + name + ".txt"), "about " + name);
    if (i % 10 == 0) {
      Write(root / "delivery" / ("Trademark " + name + "_1.txm"), "tm1");
      Write(root / "delivery" / ("Trademark " + name + "_2.txm"), "tm2");
      Write(root / "delivery" / ("Glossary " + name + ".txt"), "glossary");
    }
  }
  Write(root / "delivery" / "info.txt", manifest);
  Write(root / "delivery" / "Content" / "a.txt", "content");
}

struct Result {
  double seconds;
  long peak_kib;
  int saves;
  int status;
};

// Installs the delivery in a child process, so each run's peak memory is its
// own, from a fresh product folder and hive.
Result RunOnce(const fs::path& root) {
  fs::remove_all(root / "product");
  Write(root / "product" / "Velmoric_1.0.exe", "exe");
  const std::string hive = (root / "hive.reg").string();
  Write(hive,
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric "
        "1.0]\r\n\"path\"=\"" +
            (root / "product").string() + "/\"\r\n\"version\"=\"1.0\"\r\n");
  // Each run starts with nothing left to write back from the one before, as
  // the copy benchmark's runs do.
  ::sync();
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::FILE* null = std::fopen("/dev/null", "w");
    DiskFileSystem files;
    ConsoleWindow window((root / "delivery").string(), "bench", null, null);
    HiveRegistry registry(hive);
    std::string err;
    registry.Load(&err);
    Platform platform{files, registry, window};
    const auto start = std::chrono::steady_clock::now();
    const int status =
        static_cast<int>(RunInstall(platform, Delivery{platform.window.ProgramFolder()}));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Result r{seconds, 0, registry.save_count(), status};
    if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  Result r{};
  if (::read(fds[0], &r, sizeof r) != sizeof r) std::exit(1);
  ::close(fds[0]);
  int status;
  struct rusage usage;
  ::wait4(pid, &status, 0, &usage);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
    runs = std::max(1, std::atoi(argv[2]));
  const fs::path root =
      fs::temp_directory_path() / ("manifest-scale-" + std::to_string(::getpid()));
  const int sizes[2] = {3276, 32767};
  std::vector<double> seconds[2];
  long peak[2] = {0, 0};
  int saves[2] = {0, 0};
  for (int s = 0; s < 2; ++s) MakeDelivery(root / std::to_string(s), sizes[s]);
  // Alternate the sizes so a drift in the machine's speed hits both alike.
  for (int run = 0; run < runs; ++run) {
    for (int s = 0; s < 2; ++s) {
      const Result r = RunOnce(root / std::to_string(s));
      if (r.status != 0) {
        std::fprintf(stderr, "run over %d courses ended with status %d\n", sizes[s],
                     r.status);
        return 1;
      }
      seconds[s].push_back(r.seconds);
      peak[s] = std::max(peak[s], r.peak_kib);
      saves[s] = r.saves;
    }
  }
  fs::remove_all(root);
  std::printf("%-10s %14s %14s %12s\n", "courses", "median s", "peak MiB", "hive writes");
  for (int s = 0; s < 2; ++s) {
    std::printf("%-10d %14.3f %14.1f %12d\n", sizes[s], Median(seconds[s]),
                peak[s] / 1024.0, saves[s]);
  }
  const double ratio = Median(seconds[1]) / Median(seconds[0]);
  std::printf("ratio 32767/3276: %.2f (linear: 10.0; goal: at most 11)\n", ratio);
  return 0;
}
