/*
 * Holds the fixed layout of the install window and runs the copy once, on the first activation,
 * between opening and closing the clip; the window is unloaded last.
 */
#include "install/install_window.h"

#include <array>

namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Label3 is wider than the client area on purpose: the window's edge cuts it.
constexpr std::array<WindowLabel, 2> kLabels = {{
    {"Label3", "Installing.......", 120, 120, 6375, 375, kBlue, "Arial", 11.25, true,
     true},
    {"Label1", "Copying files", 120, 1920, 4335, 255, kBlue, "Arial", 11.25, true, true},
}};

constexpr WindowLayout kLayout = {
    "Module_Insertion_v2", "Velmoric", 4680, 2370, kWhite, kLabels, 360, 600, 3975, 1095,
};

}  // namespace

const WindowLayout& Module_Insertion_v2::Layout() { return kLayout; }

void Module_Insertion_v2::Form_Activate() {
  if (ran_) return;
  // Set before the copy, so that an activation arriving while copy_ runs returns at once instead
  // of starting it again.
  ran_ = true;
  window_.OpenClip(clip_);
  const std::optional<ClosingBox> box = copy_();
  window_.CloseClip();
  if (box) window_.MessageBox(box->text, kMbIconExclamation, box->title);
  window_.UnloadInstallWindow();
}
