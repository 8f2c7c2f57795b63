// The shipped exe signed by the build's own signing step (scripts/sign-exe.sh, which the test server runs
// on a copy of build/windows/VelmoraSetup.exe with its throw-away test publisher): the program's trust
// code verifies it once the test root is trusted, a changed byte or an untrusted root breaks it, signing
// changes nothing but the signature's own fields, and the signed program tells its signature in its log.
#include <windows.h>

#include <cstring>
#include <string>

#include "app/app.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

using State = platform::FileSignature::State;

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

std::wstring TestPublisher() { return app::Utf8ToWide(kTestPublisher); }

class OwnSignature : public testing::Test {
 public:
  static void SetUpTestSuite() { TrustTestRoot(); }
  void SetUp() override {
    server = &TestHttpServer::Get();
    ASSERT_TRUE(platform::FileExists(Copy(L"shipped-signed.exe")))
        << "the test server made no signed copy of the shipped exe (is VelmoraSetup.exe built beside the tests?)";
  }
  std::wstring Copy(const wchar_t* name) const { return server->control + name; }

  TestHttpServer* server = nullptr;
};

TEST_F(OwnSignature, SignedCopyVerifiesThroughTheProgramsTrustCheck) {
  const platform::FileSignature signature = platform::SignatureOf(Copy(L"shipped-signed.exe"));
  EXPECT_EQ(signature.state, State::kVerifies) << app::WideToUtf8(platform::SignatureText(signature));
  EXPECT_EQ(signature.signer, TestPublisher());
  EXPECT_EQ(signature.sha1, ReadBinaryFile(server->control + L"trusted-thumbprint.txt"));
  // The same check a downloaded installer meets, publisher included.
  platform::LockedFile file(Copy(L"shipped-signed.exe"));
  ASSERT_TRUE(file.IsOpen());
  platform::Signer signer;
  EXPECT_NO_THROW(platform::CheckSignature(file.Handle(), file.Path(), platform::Publisher{TestPublisher(), {}}, &signer));
  EXPECT_EQ(signer.subject, TestPublisher());
}

TEST_F(OwnSignature, BrokenCopiesAreToldAndStillNameTheirSigner) {
  // One byte appended after the signature: the table check refuses what Windows would run unchecked.
  std::string appended = ReadBinaryFile(Copy(L"shipped-signed.exe")) + "X";
  platform::WriteFileBytes(Copy(L"shipped-appended.exe"), appended);
  struct Case {
    const wchar_t* file;
    State state;
    bool names_signer;
    const wchar_t* reason;  // part of the Turkish reason
  } cases[] = {
      {L"shipped-tampered.exe", State::kFails, true, L"değiştirilmiş"},
      {L"shipped-untrusted.exe", State::kFails, true, L"imzanın sertifikasına güvenilmiyor"},
      {L"shipped-appended.exe", State::kFails, true, L"imza"},
      {L"shipped-unsigned.exe", State::kUnsigned, false, L""},
      {L"no-such-file.exe", State::kUnreadable, false, L"okunamadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.file));
    const platform::FileSignature signature = platform::SignatureOf(Copy(c.file));
    const std::wstring text = platform::SignatureText(signature);
    EXPECT_EQ(signature.state, c.state) << app::WideToUtf8(text);
    EXPECT_TRUE(Contains(signature.reason, c.reason)) << app::WideToUtf8(text);
    if (c.names_signer) {
      EXPECT_FALSE(signature.signer.empty()) << app::WideToUtf8(text);
      EXPECT_TRUE(Contains(text, L"does NOT verify")) << app::WideToUtf8(text);
    }
  }
  EXPECT_EQ(platform::SignatureOf(Copy(L"shipped-tampered.exe")).signer, TestPublisher());
  EXPECT_EQ(platform::SignatureText(platform::SignatureOf(Copy(L"shipped-unsigned.exe"))), L"unsigned");
}

// A resource of a file as Windows' resource loader reads it.
std::string ResourceOf(const std::wstring& path, const wchar_t* type, int id) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return "(not loaded)";
  std::string bytes = "(none)";
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type)) {
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    if (data) bytes.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return bytes;
}

uint32_t At32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) memcpy(&value, bytes.data() + offset, 4);
  return value;
}

TEST_F(OwnSignature, SigningChangesOnlyTheSignaturesOwnFields) {
  const std::string unsigned_bytes = ReadBinaryFile(Copy(L"shipped-unsigned.exe"));
  const std::string signed_bytes = ReadBinaryFile(Copy(L"shipped-signed.exe"));
  for (const auto& [type, id] : {std::pair{RT_VERSION, 1}, std::pair{RT_MANIFEST, 1}}) {
    const std::string before = ResourceOf(Copy(L"shipped-unsigned.exe"), type, id);
    EXPECT_GT(before.size(), 100u) << "resource " << reinterpret_cast<uintptr_t>(type);
    EXPECT_EQ(ResourceOf(Copy(L"shipped-signed.exe"), type, id), before) << "resource " << reinterpret_cast<uintptr_t>(type);
  }
  EXPECT_NE(ReadBinaryFile(Copy(L"shipped-unsigned.exe")).find("asInvoker"), std::string::npos);
  // Byte for byte: the signed file is the unsigned one with its checksum and certificate-table entry set
  // and the table (with up to 7 bytes of alignment before it) appended; nothing else moved.
  const uint32_t pe = At32(unsigned_bytes, 0x3C);
  const size_t checksum = pe + 24 + 64;
  const size_t table_entry = pe + 24 + 96 + 4 * 8;  // PE32: the security directory, fifth data directory
  const uint32_t table_start = At32(signed_bytes, table_entry);
  ASSERT_GE(table_start, unsigned_bytes.size());
  ASSERT_LE(table_start, unsigned_bytes.size() + 7);
  EXPECT_EQ(table_start + At32(signed_bytes, table_entry + 4), signed_bytes.size());
  std::string restored = signed_bytes.substr(0, unsigned_bytes.size());
  memcpy(restored.data() + checksum, unsigned_bytes.data() + checksum, 4);
  memcpy(restored.data() + table_entry, unsigned_bytes.data() + table_entry, 8);
  EXPECT_TRUE(restored == unsigned_bytes) << "signing changed bytes outside the checksum and the table entry";
  EXPECT_EQ(signed_bytes.find_first_not_of('\0', unsigned_bytes.size()), table_start);
}

// Starts a copy of the program from a folder of its own (the wizard on its first page) and reads its log
// until it holds wanted, or the program ends, or a bound passes; the program is then ended.
std::wstring LogOfRun(const std::wstring& exe, const std::wstring& folder, const std::wstring& wanted) {
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = folder + L"VelmoraSetup.exe";
  EXPECT_TRUE(CopyFileW(exe.c_str(), program.c_str(), FALSE));
  const std::wstring log = folder + L"run.log";
  std::wstring command = L"\"" + program + L"\" /log=\"" + log + L"\"";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start the program copy (" << GetLastError() << ")";
    return {};
  }
  std::wstring text;
  // Bounded, not timed: a check that never ends fails the test instead of holding the run.
  for (int i = 0; i < 1200; ++i) {
    const bool ended = WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0;
    if (platform::FileExists(log)) {
      std::string bytes = ReadBinaryFile(log);
      if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
      text = app::Utf8ToWide(bytes);
    }
    if (ended || Contains(text, wanted)) break;
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return text;
}

// The line number (from 0) at which part first appears.
size_t LineOf(const std::wstring& text, const std::wstring& part) {
  const size_t at = text.find(part);
  if (at == std::wstring::npos) return SIZE_MAX;
  size_t line = 0;
  for (size_t i = 0; i < at; ++i) line += text[i] == L'\n';
  return line;
}

TEST_F(OwnSignature, TheProgramLogsItsOwnSignature) {
  const std::wstring base = L"C:\\velmora-tests\\own-signature-" + std::to_wstring(GetCurrentProcessId());
  struct Case {
    const wchar_t* file;
    std::wstring first;  // told among the first lines
    std::wstring verdict;
  } cases[] = {
      {L"shipped-signed.exe", L"Program signature: present",
       L"Program signature: signed by \"" + TestPublisher() + L"\", verifies"},
      {L"shipped-tampered.exe", L"Program signature: present",
       L"Program signature: signed by \"" + TestPublisher() + L"\", does NOT verify: "},
      {L"shipped-unsigned.exe", L"Program signature: unsigned", L"Program signature: unsigned"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.file));
    const std::wstring log = LogOfRun(Copy(c.file), base + L"-" + std::to_wstring(++n) + L"\\", c.verdict);
    EXPECT_TRUE(Contains(log, c.verdict)) << app::WideToUtf8(log);
    // Right after the start's own lines (version, Windows, folder, command line).
    EXPECT_LE(LineOf(log, c.first), 6u) << app::WideToUtf8(log);
  }
}

}  // namespace
