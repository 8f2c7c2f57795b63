#pragma once
// TFDosyaIndir: the small modal window that shows one download and runs the operation its opener names.
#include <windows.h>

#include <string>

#include "app/controls.h"

class TFDosyaIndir {
 public:
  static constexpr UINT kTimer1Id = 1;

  TFDosyaIndir();
  ~TFDosyaIndir();
  TFDosyaIndir(const TFDosyaIndir&) = delete;
  TFDosyaIndir& operator=(const TFDosyaIndir&) = delete;

  void Create(HWND owner);  // creates the window hidden (FormCreate runs here)
  void ShowModal();         // shows it and returns when it has closed
  void Close();             // hides the window; a modal show then returns
  HWND Handle() const { return hwnd_; }
  bool Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
  bool ShownOnce() const { return shown_once_; }

  // Set by the opener.
  std::wstring IslemAdi;
  std::wstring typebit;

  // Controls.
  HWND ProgressBar = nullptr, RzLabel1 = nullptr, Memo1 = nullptr, PDosya = nullptr, LStatus = nullptr,
       LPosition = nullptr;

  // Events.
  void FormCreate();
  void FormShow();
  void Timer1Timer();

  // The Java fetch: downloads the runtime package for the given width, unpacks it and starts its installer.
  void prcd_javaguncelle(const std::wstring& bits);

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void ApplyDpi(UINT dpi);

  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  bool modal_done_ = true;
  bool shown_once_ = false;
  bool timer1_enabled_ = false;
  HBRUSH background_ = nullptr;
  app::Layout layout_;
};

// The newest download window; the worker reaches the window through it.
extern TFDosyaIndir* FDosyaIndir;
