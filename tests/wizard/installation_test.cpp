// Installation runs through the companion-tool double: queue, request/response handshake, memo lines,
// the failure question, the wait limit and the desktop shortcut.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <array>
#include <chrono>
#include <cstring>

#include "app/app.h"
#include "app/controls.h"
#include "base/log.h"
#include "platform/files.h"
#include "support/wizard_support.h"

namespace {

// File name of the desktop link. SetUp and TearDown both delete it, so a link found after a run
// was made by that run.
constexpr wchar_t kShortcutName[] = L"Velmora Aile Hekimliği Bilgi Sistemi.lnk";
// Upper bound in milliseconds for each PumpUntil wait on a run's end or on a question. 60000 is
// one minute.
constexpr int kRunTimeoutMs = 60000;

std::wstring DesktopShortcutPath() {
  // The buffer starts zeroed, so if USERPROFILE is unset the profile part is empty and the path
  // begins with "\Desktop\".
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  return std::wstring(profile) + L"\\Desktop\\" + kShortcutName;
}

// One tool start as the double logs it: the text after "cwd=" up to the tab, and the text after
// "\targs=".
struct ToolStart {
  std::wstring cwd;
  std::wstring args;
};

struct LinkRead {
  std::wstring target, arguments, working_folder;
  // Stays zero unless the link file has at least 0x40 bytes, so a short or unreadable file never
  // matches a real show command.
  unsigned show_command = 0;
};

// Reads a link back through a separate link object; the show command comes from the file itself
// (the 32-bit field at offset 0x3C of the header).
LinkRead LoadLink(const std::wstring& path) {
  // Returned with empty fields when the link object cannot be made, so the caller's comparisons
  // fail instead of dereferencing null.
  LinkRead read;
  IShellLinkW* link = nullptr;
  EXPECT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&link)));
  if (!link) return read;
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  EXPECT_HRESULT_SUCCEEDED(file->Load(path.c_str(), STGM_READ));
  // One buffer serves all three getters; its first character is cleared before each call, so a
  // getter that writes nothing gives an empty string rather than the previous field.
  wchar_t text[MAX_PATH * 2] = {};
  // SLGP_RAWPATH returns the stored path without expanding environment strings, so the comparison
  // is with the literal target.
  link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
  read.target = text;
  text[0] = 0;
  link->GetArguments(text, MAX_PATH * 2);
  read.arguments = text;
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH * 2);
  read.working_folder = text;
  file->Release();
  link->Release();
  const std::string bytes = ReadBinaryFile(path);
  // The read covers bytes 0x3C to 0x3F; 0x3C + 4 = 0x40 is why the size must be at least 0x40.
  if (bytes.size() >= 0x40) std::memcpy(&read.show_command, bytes.data() + 0x3C, 4);
  return read;
}

class Installation : public WizardTest {
 protected:
  // Each case starts from a fixed two-disk report and a 64-bit system, with no desktop link and no
  // scripted answers left from another case.
  void SetUp() override {
    WizardTest::SetUp();
    target = folder + L"Hedef";
    wizard->record.report.disks[1] = {L"C", L"237,5 GB", L"35,2 GB"};
    wizard->record.report.disks[2] = {L"D", L"931,5 GB", L"120,5 GB"};
    wizard->record.report.windows_bits = L"64";
    // Removed here so that a link found later proves this run made it.
    platform::DeleteFileIfExists(DesktopShortcutPath());
    // Clearing box answers, folder answers, the box hook and the recorded boxes keeps one case's
    // questions from feeding the next.
    answers.box_answers.clear();
    answers.folder_answers.clear();
    answers.on_box = nullptr;
    answers.boxes.clear();
  }
  void TearDown() override {
    // Deleted before the base teardown so no link outlives the case.
    platform::DeleteFileIfExists(DesktopShortcutPath());
    WizardTest::TearDown();
  }
  // A fresh wizard and program folder for the next case of a table.
  void Restart() {
    // TearDown runs before SetUp, so the next table case gets a new wizard and cleared answers.
    TearDown();
    SetUp();
  }

  // Configures the tool double through tools_double.ini. Its sections are "[default]" and
  // "[component:<name>]", with keys such as delay_ms, never, answer and encoding.
  void Script(const std::string& ini) { WriteUtf8File(folder + L"tools_double.ini", ini); }
  void Tick(std::initializer_list<int> items) {
    // Every tick is cleared first, so the list given is the whole selection; the indexes are
    // positions in record.ticked.
    wizard->record.ticked.fill(false);
    for (int i : items) wizard->record.ticked[static_cast<size_t>(i)] = true;
    wizard->ShowRecord();
  }
  // Requirements page -> location page (queue and proposal) -> the test's own target folder.
  void ReachLocationPage(std::initializer_list<int> items) {
    // The run starts from page 1 so that "İleri" builds the queue. The target is queued as the
    // folder browser's next answer before btnkurulumsec is clicked, and both the record and the
    // edit box must then show it.
    Tick(items);
    wizard->SetActivePageIndex(1);
    Click(wizard->btnileri);
    ASSERT_EQ(wizard->ActivePageIndex(), 2);
    answers.folder_answers.push_back(target);
    Click(wizard->btnkurulumsec);
    ASSERT_EQ(wizard->record.install_folder, target);
    ASSERT_EQ(app::GetText(wizard->edloadpath), target);
  }
  // Location page -> installing page; true when the run ends with "İleri" enabled.
  bool RunToEnd() {
    // The page check is an EXPECT, so the wait still runs. The result is false when btnileri is
    // not enabled within kRunTimeoutMs.
    Click(wizard->btnileri);
    EXPECT_EQ(wizard->ActivePageIndex(), 3);
    return PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, kRunTimeoutMs);
  }
  std::vector<std::wstring> Memo() const { return app::MemoLines(wizard->edprogramloadlist); }
  // No process holds tools.bat open.
  bool ToolScriptFree() const {
    // A share mode of 0 makes the open fail while any process holds the file. A missing file
    // counts as free; any other error counts as held.
    HANDLE script = CreateFileW((folder + L"tools.bat").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (script == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(script);
    return true;
  }
  std::vector<ToolStart> ToolStarts() const {
    std::vector<ToolStart> starts;
    // A missing log means no tool has started, so the result is an empty list.
    if (!platform::FileExists(folder + L"tools_double.log")) return starts;
    const std::wstring text = app::Utf8ToWide(ReadBinaryFile(folder + L"tools_double.log"));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(L"\r\n", start);
      if (end == std::wstring::npos) end = text.size();
      const std::wstring line = text.substr(start, end - start);
      // Skips the CRLF. On a last line without one, end equals the size, so start passes it and
      // the loop ends.
      start = end + 2;
      const size_t tab = line.find(L"\targs=");
      if (line.rfind(L"cwd=", 0) != 0 || tab == std::wstring::npos) continue;
      // 4 is the length of "cwd=" and 6 the length of "\targs=". For example,
      // "cwd=C:\p\targs=\"x\"" gives cwd "C:\p" and args "\"x\"". Lines without both parts are
      // skipped.
      starts.push_back({line.substr(4, tab - 4), line.substr(tab + 6)});
    }
    return starts;
  }
  std::vector<std::wstring> ToolArgs() const {
    std::vector<std::wstring> args;
    for (const auto& start : ToolStarts()) args.push_back(start.args);
    return args;
  }
  static std::vector<std::wstring> Lines(const std::wstring& name, std::initializer_list<const wchar_t*> texts) {
    std::vector<std::wstring> lines;
    // Memo lines are the component name, a blank, then the status text.
    for (const wchar_t* text : texts) lines.push_back(name + L" " + text);
    return lines;
  }
  static std::vector<std::wstring> Succeeded(const std::wstring& name) {
    // The succeeded and failed sequences share their first two lines and differ only in the last.
    return Lines(name, {L"Dosya hazırlanıyor...", L"Kurulum başlatıldı...", L"Kurulum tamamlandı..."});
  }
  static std::vector<std::wstring> Failed(const std::wstring& name) {
    return Lines(name, {L"Dosya hazırlanıyor...", L"Kurulum başlatıldı...", L"Kurulumda hata oluştu..."});
  }
  static std::vector<std::wstring> Joined(std::initializer_list<std::vector<std::wstring>> parts) {
    std::vector<std::wstring> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
  std::wstring Quoted(const std::wstring& text) const { return L"\"" + text + L"\""; }

  std::wstring target;
  // The single line the memo ends with once the whole queue is done.
  const std::vector<std::wstring> kFinished{L"Kurulum işlemleri tamamlandı"};
};

TEST_F(Installation, RunsTheTickedItemsInOrderWithoutShortcut_Locale) {
  // Three components at 200 ms each.
  Script("[default]\r\ndelay_ms=200\r\n");
  // Three ticked items give three components of three status lines each, plus kFinished: 10 lines,
  // which the count below checks again after more ticks.
  ReachLocationPage({2, 4, 7});
  ASSERT_TRUE(RunToEnd());

  EXPECT_EQ(Memo(), Joined({Succeeded(L"Net Framework"), Succeeded(L"Ark Signer"), Succeeded(L"Velmora Hasta Kabul"),
                            kFinished}));
  const auto starts = ToolStarts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].args, L"\"Net Framework\"");
  EXPECT_EQ(starts[1].args, L"\"Ark Signer\"");
  // Only the last component is handed the target folder, as a second quoted argument.
  EXPECT_EQ(starts[2].args, L"\"Velmora Hasta Kabul\" " + Quoted(target));
  // The logged cwd has no trailing backslash, while folder has one.
  for (const auto& start : starts) EXPECT_EQ(start.cwd + L"\\", folder);
  for (const wchar_t* name : {L"Net Framework", L"Ark Signer", L"Velmora Hasta Kabul"}) {
    // Each component's request file is read back as empty once its step has run.
    EXPECT_EQ(ReadBinaryFile(folder + name + L"istek.ini"), "") << app::WideToUtf8(name);
  }
  EXPECT_TRUE(platform::DirectoryExists(target)) << "the folder handed to the tool is made first";
  EXPECT_FALSE(platform::FileExists(DesktopShortcutPath()));
  EXPECT_FALSE(app::IsEnabled(wizard->btngeri));
  EXPECT_TRUE(answers.boxes.empty());

  // Later ticks find the end of the queue and change nothing.
  PumpFor(2500);
  EXPECT_EQ(Memo().size(), 10u);
  EXPECT_EQ(ToolStarts().size(), 3u);
}

TEST_F(Installation, MainProductFirstEndsWithTheDesktopShortcut_Locale) {
  Script("[default]\r\ndelay_ms=100\r\n");
  // A link left by an earlier run is replaced.
  WriteUtf8File(DesktopShortcutPath(), "old");
  ReachLocationPage({0, 3});
  ASSERT_TRUE(RunToEnd());

  // The first component's tool is started under a name that differs from its memo name and with
  // the target. The second gets "64" from windows_bits set in SetUp.
  EXPECT_EQ(ToolArgs(), (std::vector<std::wstring>{L"\"Velmora Data\" " + Quoted(target), L"\"Sql Server 2019\" \"64\""}));
  EXPECT_EQ(Memo(), Joined({Succeeded(L"Velmora"), Succeeded(L"Sql Server 2019"), kFinished}));
  EXPECT_TRUE(answers.boxes.empty());

  ASSERT_TRUE(platform::FileExists(DesktopShortcutPath()));
  const LinkRead link = LoadLink(DesktopShortcutPath());
  // The link points at the executable under target\Source, with no arguments, a working folder
  // ending in a backslash and a minimized show command.
  EXPECT_EQ(link.target, target + L"\\Source\\VelmoraAHBS.exe");
  EXPECT_EQ(link.arguments, L"");
  EXPECT_EQ(link.working_folder, target + L"\\Source\\");
  EXPECT_EQ(link.show_command, static_cast<unsigned>(SW_SHOWMINIMIZED));
}

TEST_F(Installation, MainProductKeepsItsNameOnABackupMachineOrForAnExistingUser_Locale) {
  Script("[default]\r\ndelay_ms=100\r\n");
  struct Case {
    int install_type, user_type;
  } cases[] = {{1, 0}, {0, 1}};
  // Each case sets the record directly and calls StartInstallRun, bypassing the pages. Deleting
  // the log makes ToolArgs show only this case's start. Here the tool gets the component's own
  // name, unlike the start through the pages in the test above.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.install_type << c.user_type);
    Click(wizard->rgkurulumturu.items[static_cast<size_t>(c.install_type)]);
    Click(wizard->rgkulturu.items[static_cast<size_t>(c.user_type)]);
    wizard->record.components = {{L"Velmora"}};
    wizard->record.install_position = 0;
    wizard->record.install_folder = target;
    platform::DeleteFileIfExists(folder + L"tools_double.log");
    wizard->StartInstallRun();
    ASSERT_TRUE(PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, kRunTimeoutMs));
    EXPECT_EQ(ToolArgs(), std::vector<std::wstring>{L"\"Velmora\" " + Quoted(target)});
    // Stops the timer so the next case starts from an idle run.
    wizard->tmrload.SetEnabled(false);
  }
}

TEST_F(Installation, ShortcutThatCannotBeMadeIsShownAndTheRunStillEnds_Locale) {
  Script("[default]\r\ndelay_ms=100\r\n");
  // A folder in the way of the link file.
  const std::wstring blocked = DesktopShortcutPath();
  // A directory at the link's path makes the link impossible to write.
  ASSERT_TRUE(platform::CreateDir(blocked));
  ReachLocationPage({0});
  const bool ended = RunToEnd();
  // Removed before the assertion, so a failed run does not leave the directory in the way of later
  // cases.
  RemoveTree(blocked);
  ASSERT_TRUE(ended);
  EXPECT_EQ(Memo(), Joined({Succeeded(L"Velmora"), kFinished}));
  ASSERT_EQ(answers.boxes.size(), 1u);
  // Only the icon bits are compared: the stop icon.
  EXPECT_EQ(answers.boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
  EXPECT_NE(answers.boxes[0].text.find(L"kısayol"), std::wstring::npos) << app::WideToUtf8(answers.boxes[0].text);
}

TEST_F(Installation, FailureResponseAsksAndEitherGoesOnOrStops_Locale) {
  for (const int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    // The second answer needs a new wizard, since the first run went to the end.
    if (answer == IDNO) Restart();
    // The component's response arrives as "|"-separated lines in UTF-16LE. The question shows them
    // one per line with CRLF.
    Script(
        "[component:Ark Signer]\r\nanswer=[Kurulum]|sonuc=NO|hata=Lisans dosyası yok\r\nencoding=utf16le\r\n"
        "[default]\r\ndelay_ms=100\r\n");
    answers.box_answers = {answer};
    bool timer_held = false;
    // Recorded while the box is open: true only if the timer was disabled before asking.
    answers.on_box = [&](const AskedBox&) { timer_held = !wizard->tmrload.Enabled(); };
    ReachLocationPage({4, 5});
    Click(wizard->btnileri);
    ASSERT_TRUE(PumpUntil([&] { return !answers.boxes.empty(); }, kRunTimeoutMs));
    EXPECT_EQ(answers.boxes[0].text, L"[Kurulum]\r\nsonuc=NO\r\nhata=Lisans dosyası yok\r\n");
    EXPECT_EQ(answers.boxes[0].caption, L"Uyarı");
    // MB_DEFBUTTON2 makes "No" the default button.
    EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));
    EXPECT_TRUE(timer_held) << "no tick may run while the question is open";

    // "Yes" lets the queue go on to the next component, giving two tool starts. "No" stops it: the
    // memo ends at two lines, the position stays 0, and only the exit button stays enabled.
    if (answer == IDYES) {
      ASSERT_TRUE(PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, kRunTimeoutMs));
      EXPECT_EQ(Memo(), Joined({Failed(L"Ark Signer"), Succeeded(L"Akis"), kFinished}));
      EXPECT_EQ(ToolStarts().size(), 2u);
    } else {
      PumpFor(2500);
      EXPECT_EQ(Memo(), Lines(L"Ark Signer", {L"Dosya hazırlanıyor...", L"Kurulum başlatıldı..."}));
      EXPECT_EQ(ToolStarts().size(), 1u);
      EXPECT_FALSE(wizard->tmrload.Enabled());
      EXPECT_EQ(wizard->record.install_position, 0u);
      EXPECT_FALSE(app::IsEnabled(wizard->btnileri));
      EXPECT_FALSE(app::IsEnabled(wizard->btngeri));
      EXPECT_TRUE(app::IsEnabled(wizard->btncikis));
    }
    EXPECT_EQ(answers.boxes.size(), 1u);
  }
}

TEST_F(Installation, OnlyTheExactMarkerMeansFailureInAnyEncoding_Locale) {
  // Each component uses a different encoding. Only the last answer has a line exactly "sonuc=NO";
  // changes in case, spacing or extra text on the line count as success.
  Script(
      "[component:Windows Installer]\r\nanswer=Sonuc=NO|açıklama=çözüm\r\nencoding=utf8bom\r\n"
      "[component:Net Framework]\r\nanswer=sonuc = NO\r\nencoding=utf16le\r\n"
      "[component:Ark Signer]\r\nanswer=SONUC=no\r\nencoding=ansi\r\n"
      "[component:Akis]\r\nanswer=durum|sonuc=NO|çözüm: yeniden deneyin\r\nencoding=ansi\r\n");
  // One "Yes" is scripted because exactly one question is expected.
  answers.box_answers = {IDYES};
  ReachLocationPage({1, 2, 4, 5});
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Memo(), Joined({Succeeded(L"Windows Installer"), Succeeded(L"Net Framework"), Succeeded(L"Ark Signer"),
                            Failed(L"Akis"), kFinished}));
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, L"durum\r\nsonuc=NO\r\nçözüm: yeniden deneyin\r\n");
}

TEST_F(Installation, StaleResponsesAreRemovedAndNeverTaken_Locale) {
  // 1500 ms keeps the component running while the buttons are checked right after the click.
  Script("[component:Ark Signer]\r\ndelay_ms=1500\r\n");
  // Leftover request and response files from an earlier run, including a failure response, for a
  // ticked item and for one not in the queue.
  WriteUtf8File(folder + L"Ark Signercevap.ini", "sonuc=NO\r\n");
  WriteUtf8File(folder + L"Ark Signeristek.ini", "");
  WriteUtf8File(folder + L"Velmoracevap.ini", "sonuc=NO\r\n");
  WriteUtf8File(folder + L"Velmoraistek.ini", "");
  ReachLocationPage({4});
  Click(wizard->btnileri);
  // Checked before any pumping: all four files are gone once the click has started the run.
  for (const wchar_t* file : {L"Ark Signercevap.ini", L"Ark Signeristek.ini", L"Velmoracevap.ini", L"Velmoraistek.ini"}) {
    EXPECT_FALSE(platform::FileExists(folder + file)) << app::WideToUtf8(file);
  }
  EXPECT_FALSE(app::IsEnabled(wizard->btngeri));
  EXPECT_FALSE(app::IsEnabled(wizard->btnileri));
  ASSERT_TRUE(PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, kRunTimeoutMs));
  EXPECT_EQ(Memo(), Joined({Succeeded(L"Ark Signer"), kFinished}));
  // No question, although a stale failure response was present.
  EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(Installation, SilentComponentReachesTheWaitLimit_Locale) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    bool answer_arrives_during_question;
    bool failed;
  } cases[] = {
      {"give up at once", {IDNO}, false, true},
      {"wait once more, then give up", {IDYES, IDNO}, false, true},
      {"answer arrives while asking", {IDNO}, true, false},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) Restart();
    first = false;
    // A two-second limit lets the silent component, scripted with never=1, reach it quickly. Each
    // question uses up one scripted answer in order.
    wizard->InstallWaitLimit = std::chrono::seconds(2);
    Script("[component:Akis]\r\nnever=1\r\n[default]\r\ndelay_ms=100\r\n");
    answers.box_answers.assign(c.answers.begin(), c.answers.end());
    struct Seen {
      std::vector<std::wstring> memo;
      bool exit_enabled, timer_on;
    };
    std::vector<Seen> seen;
    answers.on_box = [&](const AskedBox&) {
      // Snapshot of the memo, the exit button and the timer at the moment each question is shown.
      seen.push_back({Memo(), app::IsEnabled(wizard->btncikis), wizard->tmrload.Enabled()});
      // Writes a success response while the box is open, so the single "No" still ends in success.
      if (c.answer_arrives_during_question) WriteUtf8File(folder + L"Akiscevap.ini", "sonuc=OK\r\n");
      // After the last question about the silent one, the next component has all the time a slow
      // machine may need to start its tool; and the silent one's cmd, slow to end under a loaded Wine
      // (which, unlike Windows, holds the script open), has let go of tools.bat before the answer.
      if (seen.size() == c.answers.size()) {
        wizard->InstallWaitLimit = std::chrono::minutes(60);
        PumpUntil([&] { return ToolScriptFree(); }, 60000);
      }
    };
    ReachLocationPage({5, 6});
    ASSERT_TRUE(RunToEnd());

    std::string asked;
    for (const auto& box : answers.boxes) asked += app::WideToUtf8(box.text) + "\n";
    // The number of questions must equal the number of scripted answers; the texts asked are
    // joined for the failure message.
    ASSERT_EQ(answers.boxes.size(), c.answers.size()) << asked;
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(answers.boxes[i].caption, L"Uyarı");
      EXPECT_EQ(answers.boxes[i].flags & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
      EXPECT_NE(answers.boxes[i].text.find(L"Akis"), std::wstring::npos);
      EXPECT_NE(answers.boxes[i].text.find(L"Beklemeye devam edilsin mi?"), std::wstring::npos);
      EXPECT_TRUE(seen[i].exit_enabled);
      EXPECT_FALSE(seen[i].timer_on);
      // The status lines stay in order; one line at the end tells how long the tool has been at work.
      ASSERT_EQ(seen[i].memo.size(), 3u);
      EXPECT_EQ(std::vector<std::wstring>(seen[i].memo.begin(), seen[i].memo.begin() + 2),
                Lines(L"Akis", {L"Dosya hazırlanıyor...", L"Kurulum başlatıldı..."}));
      // The third line is the waiting line, prefixed with the component name.
      EXPECT_EQ(seen[i].memo[2].rfind(L"Akis kuruluyor... (", 0), 0u) << app::WideToUtf8(seen[i].memo[2]);
    }
    if (seen.size() == 2) {
      // With two questions, the elapsed time in the waiting line must have changed between them.
      EXPECT_NE(seen[0].memo[2], seen[1].memo[2]) << "the waiting time goes on";
    }
    // Whichever way the silent component ends, the next component still runs, so there are two
    // tool starts.
    EXPECT_EQ(Memo(), Joined({c.failed ? Failed(L"Akis") : Succeeded(L"Akis"), Succeeded(L"SQL Management"), kFinished}));
    EXPECT_EQ(ToolStarts().size(), 2u);
  }
}

// A response the tool still holds open (a Java program writing it, a scanner) is not read: the component
// is waited for, no box, and the response counts on the tick after its writer let go.
TEST_F(Installation, AResponseStillHeldOpenIsReadOnTheTickAfterItsWriterLetGo_Locale) {
  // The test drives tmrloadTimer by hand, with a one-component queue at position 0 and a 100 ms
  // settle time.
  wizard->record.components = {{L"Akis"}};
  wizard->record.install_position = 0;
  wizard->record.install_folder = target;
  wizard->ReportSettleTime = std::chrono::milliseconds(100);
  WriteUtf8File(folder + L"Akisistek.ini", "");
  WriteUtf8File(folder + L"Akiscevap.ini", "sonuc=OK\r\n");
  // Read and write sharing let the wizard open the file while this handle keeps it held.
  HANDLE locked = CreateFileW((folder + L"Akiscevap.ini").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  wizard->tmrload.SetEnabled(true);

  // First tick: no box, the timer stays on, the position stays 0, and the memo holds only the
  // waiting line.
  wizard->tmrloadTimer();
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_TRUE(wizard->tmrload.Enabled());
  EXPECT_EQ(wizard->record.install_position, 0u);
  ASSERT_EQ(Memo().size(), 1u);
  EXPECT_EQ(Memo()[0].rfind(L"Akis kuruluyor... (", 0), 0u) << app::WideToUtf8(Memo()[0]);

  CloseHandle(locked);
  // Once the handle is closed, the next tick takes the success response: the memo becomes the
  // completion line and kFinished, and the position moves to 1.
  wizard->tmrloadTimer();
  wizard->tmrload.SetEnabled(false);
  EXPECT_EQ(Memo(), (std::vector<std::wstring>{L"Akis Kurulum tamamlandı...", L"Kurulum işlemleri tamamlandı"}));
  EXPECT_EQ(wizard->record.install_position, 1u);
  EXPECT_TRUE(app::IsEnabled(wizard->btnileri));
  EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(Installation, FolderWithPercentAndTurkishLettersReachesTheTool_Locale) {
  Script("[default]\r\ndelay_ms=100\r\n");
  // A percent sign and non-ASCII letters must reach the tool inside the quoted argument unchanged,
  // and the folder must be created.
  target = folder + L"100% Çözüm";
  ReachLocationPage({7});
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(ToolArgs(), std::vector<std::wstring>{L"\"Velmora Hasta Kabul\" " + Quoted(target)});
  EXPECT_TRUE(platform::DirectoryExists(target));
}

TEST_F(Installation, GoingBackAndUntickingRebuildsTheQueue_Locale) {
  const auto queue = [&] {
    std::vector<std::wstring> names;
    for (const auto& step : wizard->record.components) names.push_back(step.name);
    return names;
  };
  // Items 0, 2 and 3 give a three-component queue in tick order.
  Tick({0, 2, 3});
  wizard->SetActivePageIndex(1);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 2);
  EXPECT_EQ(queue(), (std::vector<std::wstring>{L"Velmora", L"Net Framework", L"Sql Server 2019"}));

  // Going back and ticking only item 3 rebuilds the queue with one component.
  Click(wizard->btngeri);
  Tick({3});
  Click(wizard->btnileri);
  EXPECT_EQ(queue(), std::vector<std::wstring>{L"Sql Server 2019"});

  // Ticking all eight while on page 2 changes nothing until back and forward rebuild the queue. It
  // then has eight components, item 7's last.
  Tick({0, 1, 2, 3, 4, 5, 6, 7});
  Click(wizard->btngeri);
  Click(wizard->btnileri);
  ASSERT_EQ(queue().size(), 8u);
  EXPECT_EQ(queue().back(), L"Velmora Hasta Kabul");
}

// Windows asks before a shutdown: a component under way holds it, with the step named; when the session ends
// anyway the record says where the run stood and the run's owner is called to write it down. With no step
// under way nothing is held.
TEST_F(Installation, AShutdownDuringAComponentIsHeldAndTheEndOfTheSessionIsRecorded) {
  // With no step under way, the shutdown query is allowed.
  EXPECT_EQ(SendMessageW(wizard->Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
  wizard->record.components = {{L"Akis"}};
  wizard->record.install_position = 0;
  // A queued component with the timer on counts as a step under way, so the query is refused.
  wizard->tmrload.SetEnabled(true);
  EXPECT_EQ(wizard->CurrentStep().log_name, L"component Akis");
  EXPECT_EQ(wizard->CurrentStep().user_name, L"Akis kuruluyor");
  EXPECT_EQ(SendMessageW(wizard->Handle(), WM_QUERYENDSESSION, 0, 0), FALSE);
  bool told = false;
  wizard->SessionEnding = [&] { told = true; };
  // wParam TRUE means the session does end: SessionEnding is called and the record gets kOther
  // with the step's log name in the reason.
  SendMessageW(wizard->Handle(), WM_ENDSESSION, TRUE, 0);
  // Stopped so that no tick runs on the half-built queue.
  wizard->tmrload.SetEnabled(false);
  EXPECT_TRUE(told);
  EXPECT_EQ(wizard->record.stop, app::Stop::kOther);
  EXPECT_EQ(wizard->record.stop_reason, L"interrupted: Windows is shutting down during component Akis");
}


// An earlier run's installer that does not end: the run waits for it, saying so in the log at each interval,
// until the component's time limit, and then goes on with its own step (no question, in either run). The
// process is still running when this run's tool starts.
TEST_F(Installation, AnEarlierRunsInstallerIsWaitedForUpToTheLimitThenTheRunGoesOn_Locale) {
  Script("[default]\r\ndelay_ms=100\r\n");
  // A process that stays running until it is released.
  EarlierRunAtWork earlier(folder + L"birak.txt");
  ASSERT_TRUE(earlier.Started());
  const std::wstring log = folder + L"kurulum.log";
  ASSERT_TRUE(app::log::Open(log));
  // A 2500 ms limit with a 500 ms log interval leaves room for several waiting lines; the test
  // needs at least two.
  wizard->InstallWaitLimit = std::chrono::milliseconds(2500);
  wizard->EarlierRunLogInterval = std::chrono::milliseconds(500);

  ReachLocationPage({7});
  const bool ended = RunToEnd();
  // Read before the release and before closing the log, so it reflects the state while the tool
  // started.
  const bool child_running = earlier.Running();
  app::log::Close();
  earlier.Release();

  ASSERT_TRUE(ended);
  EXPECT_TRUE(child_running);
  EXPECT_TRUE(answers.boxes.empty()) << "a question was put";
  const std::string text = ReadBinaryFile(log);
  const std::string waiting = "waiting for 1 processes of the earlier run: " + std::to_string(earlier.Id());
  const size_t first = text.find(waiting);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(waiting, first + 1), std::string::npos) << "a line per interval: " << text;
  // The stop line must follow the first waiting line, and the tool's start line must come after
  // the stop line.
  const size_t stopped = text.find("Stopped waiting after ", first);
  ASSERT_NE(stopped, std::string::npos) << text;
  EXPECT_NE(text.find(" for 1 processes of the earlier run: " + std::to_string(earlier.Id()), stopped),
            std::string::npos) << text;
  const size_t started_tool = text.find("Velmora Hasta Kabul: starting the companion tool");
  EXPECT_TRUE(started_tool != std::string::npos && started_tool > stopped) << text;
  EXPECT_EQ(Memo(), Joined({Succeeded(L"Velmora Hasta Kabul"), kFinished}));
}

}  // namespace
