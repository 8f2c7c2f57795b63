#pragma once
// The rules of the install-location page and of the installation run: the component catalogue, the
// status texts, the reading of a free-space text, the drive proposal and the companion tool's command
// line for each component.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// Names of the components, in the order of the items of the requirement check group.
inline constexpr std::array<std::wstring_view, 8> ComponentNames = {
    L"Velmora",    L"Windows Installer", L"Net Framework",  L"Sql Server 2019",
    L"Ark Signer", L"Akis",              L"SQL Management", L"Velmora Hasta Kabul",
};

// Status texts written after a component's name in the install memo.
inline constexpr std::array<std::wstring_view, 4> InstallMessages = {
    L"Dosya hazırlanıyor...",     // the request file has been written
    L"Kurulum başlatıldı...",     // the command has been launched
    L"Kurulum tamamlandı...",     // a success response has arrived
    L"Kurulumda hata oluştu...",  // a failure response, or the user gave up waiting
};

inline constexpr std::wstring_view kMainProduct = L"Velmora";
inline constexpr std::wstring_view kPatientDesk = L"Velmora Hasta Kabul";
inline constexpr std::wstring_view kSqlServer = L"Sql Server 2019";
inline constexpr std::wstring_view kRunFinishedLine = L"Kurulum işlemleri tamamlandı";
inline constexpr std::wstring_view kNoDriveWarning = L"Disklerin hiçbirinde en az 1 GB alan bulunmamaktadır!";
inline constexpr std::wstring_view kInstallFolderName = L":\\VelmoraAHBS";

// A free-space text of the system report ("35,2 GB", "850 MB", "0 Byte") in gigabytes (1 GB = 1024 MB =
// 1024^3 Byte). Either "," or "." is taken as the decimal separator, whatever the locale's separator
// (one of the two) is. nullopt when the text is not a number followed by one of the three unit words.
std::optional<double> ReadFreeSpaceGb(std::wstring_view text, wchar_t decimal_separator);

struct DiskRow {
  std::wstring name;        // a bare drive letter, possibly empty
  std::wstring free_space;  // as the report writes it
};

// The drive to propose: the first row in report order, other than "C" (exactly) and not unnamed, with at
// least 1 GB free; "C" only when no other drive has that much and C has. nullopt when no drive qualifies.
std::optional<std::wstring> ProposeDrive(const std::vector<DiskRow>& rows, wchar_t decimal_separator);

// The arguments with which a timer tick hands a queued component to the setup step.
struct SetupArguments {
  std::wstring folder;
  std::wstring extra;
};
SetupArguments ArgumentsForComponent(std::wstring_view name, const std::wstring& target,
                                     const std::wstring& winbit);

// The companion tool's command line for one component (see rules::ToolCommandLine for the quoting).
// main_new_user: the installation type is the main machine and the user type is a new user.
std::wstring ComponentCommandLine(const std::wstring& name, const std::wstring& folder, const std::wstring& extra,
                                  bool main_new_user);

// The text of a response file as the runner shows and tests it: every line ended by CR LF.
std::wstring ResponseText(std::wstring_view raw);
// The companion tool writes this marker (in exactly this case) when an installation failed.
bool IsFailureResponse(std::wstring_view text);

// The one memo line that shows how long a component has been installing; replaced in place while waiting.
std::wstring WaitingLine(std::wstring_view name, unsigned long long elapsed_seconds);
bool IsWaitingLine(std::wstring_view line, std::wstring_view name);

// The question put when a component has not answered within the wait limit (Yes: keep waiting).
std::wstring WaitLimitQuestion(std::wstring_view name, unsigned long long elapsed_seconds);

}  // namespace rules
