#include "platform/win32/win32_window.h"

#include <commctrl.h>

#include "platform/program_info.h"
#include "platform/win32/win32_text.h"

namespace {

constexpr wchar_t kWindowClass[] = L"Module_Insertion_v2";
constexpr UINT kRunMessage = WM_APP + 1;
constexpr int kProgramIcon = 1;
// The labels' control ids, in the layout's order.
constexpr int kFirstLabelId = 100;
// The label that says what the run is doing.
constexpr std::string_view kStatusLabel = "Label1";

COLORREF ToColorref(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

Win32Window::Win32Window(HINSTANCE instance) : instance_(instance) {
  HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
}

Win32Window::~Win32Window() {
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
  if (background_) DeleteObject(background_);
}

int Win32Window::Pixels(int twips) const { return MulDiv(twips, dpi_, 1440); }

void Win32Window::MessageBox(std::string_view text, unsigned style,
                             std::optional<std::string_view> title) {
  const std::string shown_title = title ? std::string(*title) : MODULE_SETUP_TITLE;
  ::MessageBoxA(window_, std::string(text).c_str(), shown_title.c_str(), style);
}

std::string Win32Window::LoadString(int id) {
  // Without a buffer LoadStringW hands out the resource's own text.
  const wchar_t* text = nullptr;
  const int n =
      LoadStringW(instance_, static_cast<UINT>(id), reinterpret_cast<wchar_t*>(&text), 0);
  return n > 0 ? Narrow(std::wstring_view(text, static_cast<std::size_t>(n)))
               : std::string();
}

std::wstring RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n =
        GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string Win32Window::ProgramFolder() {
  const std::wstring path = RunningProgramPath();
  if (path.empty()) return {};
  return Narrow(path.substr(0, path.find_last_of(L'\\')));
}

void Win32Window::ShowInstallWindow(const WindowLayout& layout,
                                    InstallWindowEvents* events) {
  layout_ = &layout;
  events_ = events;
  background_ = CreateSolidBrush(ToColorref(layout.background));

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kProgramIcon));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = background_;
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);

  // The design gives the client area; the frame goes around it.
  RECT frame = {0, 0, Pixels(layout.client_width), Pixels(layout.client_height)};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  window_ =
      CreateWindowExW(0, kWindowClass, Widen(layout.caption).c_str(), WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, instance_, this);
  if (!window_) {
    ReportError("the install window could not be created: " + ErrorText(GetLastError()));
    return;
  }

  // Every label shares one font in this design; take the first one's.
  if (!layout.labels.empty()) {
    const WindowLabel& first = layout.labels.front();
    font_ =
        CreateFontW(-MulDiv(static_cast<int>(first.points * 100), dpi_, 7200), 0, 0, 0,
                    first.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, Widen(first.font).c_str());
  }
  int id = kFirstLabelId;
  for (const WindowLabel& label : layout.labels) {
    HWND control = CreateWindowExW(
        0, L"STATIC", Widen(label.text).c_str(),
        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, Pixels(label.left),
        Pixels(label.top), Pixels(label.width), Pixels(label.height), window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  // The clip plays by itself once open, on the control's own thread, so it
  // keeps moving while the copy runs on this one.
  animation_ = CreateWindowExW(
      0, ANIMATE_CLASSW, L"",
      WS_CHILD | WS_VISIBLE | ACS_AUTOPLAY | ACS_CENTER | ACS_TRANSPARENT,
      Pixels(layout.clip_left), Pixels(layout.clip_top), Pixels(layout.clip_width),
      Pixels(layout.clip_height), window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(200)), instance_, nullptr);

  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void Win32Window::RunUntilUnloaded() {
  if (!window_) return;
  MSG msg;
  while (window_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Window::UnloadInstallWindow() {
  if (!window_) return;
  running_ = false;
  HWND window = window_;
  window_ = nullptr;
  DestroyWindow(window);
}

bool Win32Window::OpenClip(std::string_view path) {
  if (!animation_) return false;
  const std::wstring wide = WinPath(path);
  return SendMessageW(animation_, ACM_OPENW, 0, reinterpret_cast<LPARAM>(wide.c_str())) !=
         0;
}

void Win32Window::CloseClip() {
  if (animation_) SendMessageW(animation_, ACM_OPENW, 0, 0);
}

void Win32Window::ShowStatus(std::string_view text) {
  if (!window_ || !layout_) return;
  for (std::size_t i = 0; i < layout_->labels.size(); ++i) {
    const WindowLabel& label = layout_->labels[i];
    if (label.name != kStatusLabel) continue;
    HWND control = GetDlgItem(window_, kFirstLabelId + static_cast<int>(i));
    if (!control) return;
    SetWindowTextW(control, Widen(text.empty() ? label.text : text).c_str());
    // A transparent label shows the window through it: the old text goes
    // only when the window behind it is painted again, before the label.
    // Painted now, since the run may not answer the window for a while.
    RECT area;
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
    RedrawWindow(window_, &area, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return;
  }
}

void Win32Window::Yield() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave it for the loop that waits for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Window::ReportError(std::string_view text) {
  ::MessageBoxA(window_, std::string(text).c_str(), MODULE_SETUP_TITLE,
                MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                         LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  const LRESULT handled = self->Handle(message, wparam, lparam);
  return handled != -1 ? handled : DefWindowProcW(hwnd, message, wparam, lparam);
}

// Returns -1 for messages left to the default handling.
LRESULT Win32Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      // The first activation starts the run. It is posted so that the
      // activation itself finishes first.
      if (LOWORD(wparam) != WA_INACTIVE && !activated_) {
        activated_ = true;
        PostMessageW(window_, kRunMessage, 0, 0);
      }
      return -1;
    case kRunMessage:
      running_ = true;
      if (events_) events_->Form_Activate();
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      if (reinterpret_cast<HWND>(lparam) == animation_) {
        return reinterpret_cast<LRESULT>(background_);
      }
      // Labels draw on the window's own background.
      const int index = GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) - kFirstLabelId;
      if (layout_ && index >= 0 &&
          static_cast<std::size_t>(index) < layout_->labels.size()) {
        SetTextColor(dc, ToColorref(layout_->labels[index].color));
      }
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_CLOSE:
      // Closing the window does not interrupt a run that has begun: the run
      // unloads it when done.
      if (running_) return 0;
      return -1;
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return -1;
  }
}
