#include "startup/run_endings.h"

#include <exception>

std::string ListedBox(std::string message, std::span<const std::string> items) {
  for (std::size_t i = 0; i < items.size() && i < kMaxListedItems; ++i) {
    message += "\n" + items[i];
  }
  if (items.size() > kMaxListedItems) {
    message += "\n... and " + std::to_string(items.size() - kMaxListedItems) + " more";
  }
  return message;
}

ExitCode StatusOfOpen(DeliveryOpen opened) {
  switch (opened) {
    case DeliveryOpen::kReady:
      break;
    case DeliveryOpen::kNoManifest:
    case DeliveryOpen::kNotInstalled:
      return ExitCode::kRefused;
    case DeliveryOpen::kManifestUnreadable:
      return ExitCode::kManifestUnreadable;
    case DeliveryOpen::kBusy:
      return ExitCode::kBusy;
    case DeliveryOpen::kDamaged:
    case DeliveryOpen::kUnfinished:
      return ExitCode::kInstalledWithFailures;
  }
  return ExitCode::kInstalled;
}

ExitCode CatchAll(Platform& platform, bool tell_window,
                  const std::function<ExitCode()>& run,
                  const std::function<void(const std::string& failure)>& ended) {
  try {
    return run();
  } catch (const std::exception& e) {
    const std::string failure = std::string("unexpected failure: ") + e.what();
    if (tell_window) platform.window.ReportError(failure);
    platform.log.Line(failure);
    ended(failure);
    return ExitCode::kInternalError;
  }
}
