// box-helper OUT STOP [SHOT.bmp]: watches the desktop as a person would while
// the installer runs. Each message box is written to OUT as one line
//   box <TAB> title <TAB> icon <TAB> text       (line breaks in text as \n)
// and then answered with its OK button. The install window is described once
//   window <TAB> caption <TAB> client WxH <TAB> dpi <TAB> label|label <TAB> clip yes|no
// with a screenshot of it saved to SHOT, and how long it took at most to
// answer a message while it was up:
//   response_max_ms <TAB> N
// and how many answers that figure is taken from, and when (local time) that
// longest wait began, to be set beside the program's log:
//   responses <TAB> N
//   response_max_at <TAB> HH:MM:SS.mmm
// The helper stops once the file STOP exists, or after two minutes. With the
// environment variable BOX_HELPER_CLOSE set to a path, it also asks the
// install window to close (as the frame's close box does) as soon as that
// path exists, which the test makes a sign that the run has begun, and looks
// again half a second later whether the window is still there:
//   closed
//   open_after_close <TAB> yes|no
// With BOX_HELPER_POLL set, it only times the install window's answers, for
// runs long enough that a window that stopped answering must be told from a
// slow one: it waits up to two minutes for each answer instead of five
// seconds, counts a wait that the window's end cut short, watches for up to
// ten minutes, and leaves the window undescribed.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::FILE* out = nullptr;
std::wstring shot_path;
std::set<HWND> answered;
HWND install_window = nullptr;
ULONGLONG install_seen_at = 0;
bool described = false;
double response_max_ms = 0;
SYSTEMTIME response_max_at = {};  // when the longest wait began to be timed

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n,
                      nullptr, nullptr);
  std::string escaped;
  for (char c : s) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c != '\r') {
      escaped += c;
    }
  }
  return escaped;
}

std::wstring Text(HWND hwnd) {
  wchar_t buffer[4096];
  const int n = GetWindowTextW(hwnd, buffer, 4096);
  return std::wstring(buffer, n > 0 ? n : 0);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buffer[256];
  const int n = GetClassNameW(hwnd, buffer, 256);
  return std::wstring(buffer, n > 0 ? n : 0);
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// Saves the screen's pixels inside |rect| as a 24-bit BMP; returns whether
// any pixel has the colour |wanted| inside |probe|.
bool Capture(const RECT& rect, const RECT& probe, COLORREF wanted) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  const int stride = (w * 3 + 3) & ~3;
  bool found = false;
  for (int y = probe.top; y < probe.bottom && !found; ++y) {
    for (int x = probe.left; x < probe.right && !found; ++x) {
      const int rx = x - rect.left, ry = y - rect.top;
      if (rx < 0 || ry < 0 || rx >= w || ry >= h) continue;
      const auto* p =
          static_cast<const unsigned char*>(bits) + (h - 1 - ry) * stride + rx * 3;
      found = RGB(p[2], p[1], p[0]) == wanted;
    }
  }
  if (!shot_path.empty()) {
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + stride * h;
    if (std::FILE* f = _wfopen(shot_path.c_str(), L"wb")) {
      std::fwrite(&file, sizeof file, 1, f);
      std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
      std::fwrite(bits, 1, static_cast<std::size_t>(stride) * h, f);
      std::fclose(f);
    }
  }
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return found;
}

// A |w| x |h| bitmap like the screen's, selected into a memory DC to draw on.
class Canvas {
 public:
  Canvas(int w, int h)
      : w_(w),
        h_(h),
        screen_(GetDC(nullptr)),
        dc_(CreateCompatibleDC(screen_)),
        bitmap_(CreateCompatibleBitmap(screen_, w, h)),
        old_(SelectObject(dc_, bitmap_)) {}
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC screen() const { return screen_; }
  HDC dc() const { return dc_; }
  // Its pixels, top row first, as COLORREFs.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) pixels.push_back(GetPixel(dc_, x, y));
    }
    return pixels;
  }

 private:
  int w_, h_;
  HDC screen_, dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// The screen's pixels inside |rect|, top row first, as COLORREFs.
std::vector<COLORREF> ScreenPixels(const RECT& rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return {};
  Canvas canvas(w, h);
  BitBlt(canvas.dc(), 0, 0, w, h, canvas.screen(), rect.left, rect.top, SRCCOPY);
  return canvas.Pixels();
}

// |icon| drawn at the top left of a |w| x |h| area filled with |background|.
std::vector<COLORREF> Rendered(HICON icon, int w, int h, COLORREF background) {
  Canvas canvas(w, h);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all = {0, 0, w, h};
  FillRect(canvas.dc(), &all, brush);
  DeleteObject(brush);
  DrawIconEx(canvas.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
  return canvas.Pixels();
}

// Icon handles belong to their process, so the icon a box shows is told
// apart by its pixels on the screen against the system's own icons.
std::string IconName(HWND icon_control) {
  RECT rect;
  GetWindowRect(icon_control, &rect);
  const std::vector<COLORREF> shown = ScreenPixels(rect);
  if (shown.empty()) return "none";
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const struct {
    int id;
    const char* name;
  } kIcons[] = {
      {32515, "exclamation"}, {32513, "hand"}, {32516, "asterisk"}, {32514, "question"}};
  for (const auto& icon : kIcons) {
    if (Rendered(LoadIconW(nullptr, MAKEINTRESOURCEW(icon.id)), w, h, shown[0]) ==
        shown) {
      return icon.name;
    }
  }
  return "other";
}

void DescribeInstallWindow(HWND hwnd) {
  described = true;
  RECT client;
  GetClientRect(hwnd, &client);
  std::string labels;
  HWND animation = nullptr;
  for (HWND child : Children(hwnd)) {
    const std::wstring cls = ClassOf(child);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      if (!labels.empty()) labels += "|";
      labels += Utf8(Text(child));
    } else if (cls == L"SysAnimate32") {
      animation = child;
    }
  }
  RECT window_rect;
  GetWindowRect(hwnd, &window_rect);
  RECT clip_rect = {};
  if (animation) GetWindowRect(animation, &clip_rect);
  // The clip's folders are drawn in this yellow.
  const bool clip = animation && Capture(window_rect, clip_rect, RGB(0xFF, 0xCC, 0x33));
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  std::fprintf(out, "window\t%s\t%ldx%ld\t%d\t%s\tclip %s\n", Utf8(Text(hwnd)).c_str(),
               client.right, client.bottom, dpi, labels.c_str(), clip ? "yes" : "no");
  std::fflush(out);
}

void AnswerBox(HWND box) {
  answered.insert(box);
  // Let the box finish laying itself out.
  Sleep(100);
  std::string text, icon = "none";
  HWND ok = nullptr;
  for (HWND child : Children(box)) {
    const std::wstring cls = ClassOf(child);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      const LONG style = GetWindowLongW(child, GWL_STYLE);
      if ((style & SS_TYPEMASK) == SS_ICON) {
        HICON shown = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        if (IsWindowVisible(child) && shown) {
          icon = IconName(child);
        }
      } else if (!Text(child).empty()) {
        text = Utf8(Text(child));
      }
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0 && GetDlgCtrlID(child) == IDOK) {
      ok = child;
    }
  }
  // A box that the install window owns: look at the window first.
  if (install_window && !described && GetWindow(box, GW_OWNER) == install_window) {
    SetWindowPos(box, nullptr, 600, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Sleep(100);
    DescribeInstallWindow(install_window);
  }
  std::fprintf(out, "box\t%s\t%s\t%s\n", Utf8(Text(box)).c_str(), icon.c_str(),
               text.c_str());
  std::fflush(out);
  if (ok) {
    SendMessageW(ok, BM_CLICK, 0, 0);
  } else {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

BOOL CALLBACK Visit(HWND hwnd, LPARAM) {
  if (!IsWindowVisible(hwnd)) return TRUE;
  const std::wstring cls = ClassOf(hwnd);
  if (cls == L"#32770" && !answered.count(hwnd)) {
    AnswerBox(hwnd);
  } else if (cls == L"Module_Insertion_v2") {
    if (install_window != hwnd) {
      install_window = hwnd;
      install_seen_at = GetTickCount64();
    }
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 64;
  out = _wfopen(argv[1], L"w");
  if (!out) return 1;
  if (argc > 3) shot_path = argv[3];
  std::wstring close_after(MAX_PATH, L'\0');
  close_after.resize(GetEnvironmentVariableW(L"BOX_HELPER_CLOSE", close_after.data(),
                                             static_cast<DWORD>(close_after.size())));
  const bool poll_only = GetEnvironmentVariableW(L"BOX_HELPER_POLL", nullptr, 0) > 0;
  const DWORD answer_limit_ms = poll_only ? 120000 : 5000;
  const ULONGLONG watch_limit_ms = poll_only ? 600000 : 120000;
  bool closed = false;
  long responses = 0;
  const ULONGLONG start = GetTickCount64();
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  while (GetTickCount64() - start < watch_limit_ms) {
    const bool stop = GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES;
    EnumWindows(Visit, 0);
    if (install_window && IsWindowVisible(install_window)) {
      LARGE_INTEGER before, after;
      SYSTEMTIME asked;
      GetLocalTime(&asked);
      QueryPerformanceCounter(&before);
      DWORD_PTR result;
      const bool answered =
          SendMessageTimeoutW(install_window, WM_NULL, 0, 0, SMTO_NORMAL, answer_limit_ms,
                              &result) != 0;
      QueryPerformanceCounter(&after);
      const double ms = (after.QuadPart - before.QuadPart) * 1000.0 / frequency.QuadPart;
      // Only answers from a window that is still up count; a wait that ran
      // out counts too. Timing alone, a wait counts even when the window's
      // end ended it: the window was up when asked and did not answer.
      if (poll_only || IsWindowVisible(install_window)) {
        if (ms > response_max_ms) {
          response_max_ms = ms;
          response_max_at = asked;
        }
        if (answered) ++responses;
      }
      if (!poll_only && !described && GetTickCount64() - install_seen_at > 400) {
        DescribeInstallWindow(install_window);
      }
      if (!closed && !close_after.empty() &&
          GetFileAttributesW(close_after.c_str()) != INVALID_FILE_ATTRIBUTES) {
        closed = true;
        PostMessageW(install_window, WM_CLOSE, 0, 0);
        std::fprintf(out, "closed\n");
        // Long enough for the window to have handled the request.
        Sleep(500);
        std::fprintf(
            out, "open_after_close\t%s\n",
            IsWindow(install_window) && IsWindowVisible(install_window) ? "yes" : "no");
        std::fflush(out);
      }
    }
    if (stop) break;
    Sleep(10);
  }
  std::fprintf(out, "response_max_ms\t%.0f\n", response_max_ms);
  std::fprintf(out, "responses\t%ld\n", responses);
  // To be set beside the log's stamps: which step kept the window waiting.
  std::fprintf(out, "response_max_at\t%02u:%02u:%02u.%03u\n", response_max_at.wHour,
               response_max_at.wMinute, response_max_at.wSecond,
               response_max_at.wMilliseconds);
  std::fclose(out);
  return 0;
}
