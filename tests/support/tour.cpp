// Walks a running wizard through its pages like a user pressing "İleri", and saves a PNG of the
// window on every page: tour.exe <output folder> [--download]. With --download the first press meets no
// Java: the download window is pictured at work, then the tour goes on once the (demo) installer has run.
// tour.exe --trust <certificate.der> adds a test root certificate to the machine's Root store.
// Used by scripts/run.sh when there is no display.
#include <windows.h>

#include <wincodec.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kIleri = 101, kCikis = 102;

HWND g_wizard = nullptr;

BOOL CALLBACK FindWizard(HWND wnd, LPARAM) {
  wchar_t cls[32] = {};
  GetClassNameW(wnd, cls, 32);
  if (wcscmp(cls, L"Tfrmsetup") == 0 && IsWindowVisible(wnd)) {
    g_wizard = wnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindChild(HWND wnd, LPARAM data) {
  auto* wanted = reinterpret_cast<std::pair<int, HWND>*>(data);
  if (GetDlgCtrlID(wnd) == wanted->first) {
    wanted->second = wnd;
    return FALSE;
  }
  return TRUE;
}

HWND Child(int id) {
  std::pair<int, HWND> wanted{id, nullptr};
  EnumChildWindows(g_wizard, &FindChild, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

// The page shown: the index of the visible page panel among the page control's children.
int VisiblePage() {
  HWND panel2 = FindWindowExW(g_wizard, nullptr, L"VelmoraPanel", nullptr);  // bottom bar
  for (HWND p = panel2; p; p = FindWindowExW(g_wizard, p, L"VelmoraPanel", nullptr)) {
    HWND column = FindWindowExW(p, nullptr, L"VelmoraPanel", nullptr);
    if (!column) continue;
    HWND pages = FindWindowExW(p, column, L"VelmoraPanel", nullptr);
    if (!pages) continue;
    int index = 0;
    for (HWND page = FindWindowExW(pages, nullptr, L"VelmoraPanel", nullptr); page;
         page = FindWindowExW(pages, page, L"VelmoraPanel", nullptr), ++index)
      if (IsWindowVisible(page)) return index;
  }
  return -1;
}

bool SavePng(HWND window, const std::wstring& path) {
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB};
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (int i = 0; i < w * h; ++i) static_cast<BYTE*>(pixels)[i * 4 + 3] = 255;

  bool ok = false;
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(static_cast<UINT>(w), static_cast<UINT>(h))) &&
      SUCCEEDED(frame->SetPixelFormat(&format)) &&
      SUCCEEDED(frame->WritePixels(static_cast<UINT>(h), static_cast<UINT>(w) * 4, static_cast<UINT>(w * h * 4),
                                   static_cast<BYTE*>(pixels))) &&
      SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
    ok = true;
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  DeleteObject(bitmap);
  return ok;
}

// Waits until the wizard shows page and accepts input again (the report wait and the run disable parts of it).
// The state must hold for a second and a half: a page shows before its entry work disables the window.
bool WaitFor(int page, bool next_enabled, int seconds) {
  int steady = 0;
  for (int i = 0; i < seconds * 10; ++i) {
    const bool ready = VisiblePage() == page && IsWindowEnabled(g_wizard) &&
                       (!next_enabled || IsWindowEnabled(Child(kIleri)));
    steady = ready ? steady + 1 : 0;
    if (steady >= 15) return true;
    Sleep(100);
  }
  return false;
}

HWND VisibleWindowOfWizard(const wchar_t* cls) {
  DWORD wizard_process = 0;
  GetWindowThreadProcessId(g_wizard, &wizard_process);
  for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == wizard_process && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

HWND WaitForWindow(const wchar_t* cls, bool visible, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    HWND w = VisibleWindowOfWizard(cls);
    if ((w != nullptr) == visible) return w ? w : HWND_MESSAGE;
    Sleep(100);
  }
  return nullptr;
}

// Waits until window and its children have painted what they show (on a loaded machine a box can be
// pictured before its text is drawn).
void WaitPainted(HWND window, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    DWORD_PTR result = 0;
    bool painted = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) &&
                   !GetUpdateRect(window, nullptr, FALSE);
    for (HWND c = GetWindow(window, GW_CHILD); painted && c; c = GetWindow(c, GW_HWNDNEXT))
      painted = !IsWindowVisible(c) || !GetUpdateRect(c, nullptr, FALSE);
    if (painted) break;
    Sleep(100);
  }
  Sleep(300);
}

BOOL CALLBACK FindTextStart(HWND wnd, LPARAM data) {
  auto* wanted = reinterpret_cast<std::pair<const wchar_t*, bool>*>(data);
  wchar_t text[256] = {};
  GetWindowTextW(wnd, text, 256);
  if (wcsncmp(text, wanted->first, wcslen(wanted->first)) != 0) return TRUE;
  wanted->second = true;
  return FALSE;
}

bool ChildTextStartsWith(HWND window, const wchar_t* start) {
  std::pair<const wchar_t*, bool> wanted{start, false};
  EnumChildWindows(window, &FindTextStart, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

// The first press without Java: the information box, then the download window at work.
bool DownloadTour(const std::wstring& out) {
  PostMessageW(Child(kIleri), BM_CLICK, 0, 0);
  HWND box = WaitForWindow(L"#32770", true, 10);  // "Bilgisayarda java bulunamadı..."
  if (!box) return false;
  WaitPainted(box, 10);
  SavePng(box, out + L"java-missing.png");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  HWND download = WaitForWindow(L"TFDosyaIndir", true, 10);
  if (!download) return false;
  // The fetch starts two seconds after the window shows; pictured once bytes arrive.
  for (int i = 0; i < 300 && !ChildTextStartsWith(download, L"Yükleniyor"); ++i) Sleep(100);
  WaitPainted(download, 10);
  SavePng(download, out + L"download.png");
  fwprintf(stdout, L"tour: download window saved\n");
  if (!WaitForWindow(L"TFDosyaIndir", false, 120)) return false;
  if (HWND told = VisibleWindowOfWizard(L"#32770")) {  // a refused or failed fetch is told to the user
    SavePng(told, out + L"download-result.png");
    PostMessageW(told, WM_COMMAND, IDOK, 0);
  }
  Sleep(1500);  // the installer creates the Java folder
  return true;
}

bool TrustRoot(const wchar_t* der_path) {
  HANDLE file = CreateFileW(der_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> der(65536);
  DWORD got = 0;
  ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &got, nullptr);
  CloseHandle(file);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) return false;
  const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), got,
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  return ok != FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"--trust") == 0) return TrustRoot(argv[2]) ? 0 : 1;
  if (argc < 2) return 2;
  const std::wstring out = std::wstring(argv[1]) + L"\\";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (int i = 0; i < 300 && !g_wizard; ++i) {
    EnumWindows(&FindWizard, 0);
    if (!g_wizard) Sleep(100);
  }
  if (!g_wizard) {
    fwprintf(stderr, L"tour: no wizard window\n");
    return 1;
  }
  if (argc > 2 && wcscmp(argv[2], L"--download") == 0) {
    WaitFor(0, true, 10);
    Sleep(400);
    SavePng(g_wizard, out + L"page0.png");
    if (!DownloadTour(out)) {
      fwprintf(stderr, L"tour: the download window did not come and go\n");
      return 1;
    }
  }
  // Page 0 to 5, pressing "İleri" between them; the run on page 3 takes a while.
  const int waits[] = {5, 30, 10, 120, 20, 10};
  int failures = 0;
  for (int page = 0; page <= 5; ++page) {
    const bool ready = WaitFor(page, page < 5, waits[page]);
    if (!ready && VisiblePage() > page) {
      fwprintf(stdout, L"tour: page %d passed over\n", page);  // e.g. nothing to install
      continue;
    }
    if (!ready) {
      fwprintf(stderr, L"tour: page %d not reached (showing %d)\n", page, VisiblePage());
      ++failures;
      if (VisiblePage() != page) break;
    }
    Sleep(400);  // let it paint
    if (!SavePng(g_wizard, out + L"page" + std::to_wstring(page) + L".png")) ++failures;
    fwprintf(stdout, L"tour: page %d saved\n", page);
    fflush(stdout);
    if (page < 5) PostMessageW(Child(kIleri), BM_CLICK, 0, 0);
  }
  PostMessageW(Child(kCikis), BM_CLICK, 0, 0);
  return failures ? 1 : 0;
}
