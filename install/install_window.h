// The install window: two fixed labels and the copy animation. Its activation
// runs the whole installation once and then unloads it.
#ifndef INSTALL_INSTALL_WINDOW_H_
#define INSTALL_INSTALL_WINDOW_H_

#include "install/install_state.h"
#include "platform/platform.h"

// At most this many failed items are listed by name in the closing box.
inline constexpr std::size_t kMaxListedFailures = 20;

class Module_Insertion_v2 : public InstallWindowEvents {
 public:
  Module_Insertion_v2(InstallState& state, Platform& platform)
      : state_(state), platform_(platform) {}

  // The window's design.
  static const WindowLayout& Layout();

  // Copies every content folder, records the install folder, then records
  // each course and copies its documents; closes the clip and unloads the
  // window. Runs once, however often the window is activated.
  void Form_Activate() override;

  bool ran() const { return ran_; }

 private:
  void ReportFailures();
  // Holds a sealed delivery's edition to the one installed, and has the
  // record keep the seal. False, with the failure listed, for an older
  // edition the command line does not allow.
  bool TakeSealedEdition();

  InstallState& state_;
  Platform& platform_;
  bool ran_ = false;
};

#endif  // INSTALL_INSTALL_WINDOW_H_
