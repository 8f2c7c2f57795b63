// dwUrlRetrievalTimeout in CERT_CHAIN_PARA.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "platform/trust.h"

#include <windows.h>

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "rules/signature_table.h"

namespace platform {
namespace {

std::wstring Hex32(unsigned long value) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", value);
  return text;
}

// A refused signature: the reason the user reads, and what only the log gets.
[[noreturn]] void Refuse(std::wstring reason, std::wstring detail = {}, long code = 0) {
  throw velmora::Failure(velmora::FailureKind::kRefused, std::move(reason), std::move(detail), code);
}

std::wstring ReasonOf(LONG result) {
  switch (static_cast<unsigned long>(result)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return L"dosya bulunamadı";
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
    case static_cast<unsigned long>(TRUST_E_PROVIDER_UNKNOWN):
      return L"dosya dijital olarak imzalanmamış";
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST):
    case static_cast<unsigned long>(CRYPT_E_HASH_VALUE):
      return L"dosyanın imzası içeriğiyle uyuşmuyor (dosya değiştirilmiş)";
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(CERT_E_CHAINING):
      return L"imzanın sertifikasına güvenilmiyor";
    case static_cast<unsigned long>(CERT_E_EXPIRED):
      return L"imzanın sertifikasının süresi dolmuş";
    case static_cast<unsigned long>(TRUST_E_EXPLICIT_DISTRUST):
    case static_cast<unsigned long>(CERT_E_REVOKED):
      return L"imzanın sertifikası geri alınmış";
    default:
      return L"imza doğrulanamadı (" + Hex32(static_cast<unsigned long>(result)) + L")";
  }
}

// How long the chain may wait for revocation servers in all (CRLs of the signer's chain); an offline
// clinic PC reaches none and must not hang.
constexpr DWORD kRevocationTimeoutMs = 15000;

// Whether the signer's chain holds, revocation included. The chain is built here, at the time the
// signature is valid for (its time stamp, else now), with the message's own certificates as extra
// store, and with the revocation of every certificate but the root checked where its CRL can be
// fetched. Missing issuers are not fetched (a signature carries its intermediates): a chain that stops
// short is refused with the name of the root it lacks. A certificate known to be revoked refuses; a
// status that cannot be learned (no server reached, no revocation information) only goes to the log, in
// *revocation. Without revocation_online only what this PC already holds is read (no server is asked,
// nothing is waited for). Throws a kRefused
// velmora::Failure when the chain does not hold.
void CheckSignerChain(HANDLE state, std::wstring* revocation, bool revocation_online) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  if (!signer) Refuse(L"imzayı atan bilgisi okunamadı", L"no signer in the verified signature");
  CRYPT_PROVIDER_CERT* leaf = WTHelperGetProvCertFromChain(signer, 0);
  if (!leaf || !leaf->pCert) Refuse(L"imzanın sertifikası okunamadı", L"no certificate of the signer");
  LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
  para.dwUrlRetrievalTimeout = kRevocationTimeoutMs;
  HCERTSTORE extra = data->chStores ? data->pahStores[0] : nullptr;
  FILETIME when = signer->sftVerifyAsOf;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT |
                CERT_CHAIN_DISABLE_AIA;
  if (!revocation_online) flags |= CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY;
  if (!CertGetCertificateChain(nullptr, leaf->pCert, &when, extra, &para, flags, nullptr, &chain) ||
      !chain)
    Refuse(L"imzanın sertifika zinciri kurulamadı", L"CertGetCertificateChain, error " + std::to_wstring(GetLastError()));
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  // The certificate at the top of the chain as built: its issuer is the root this PC lacks when the chain
  // stops short, itself the root that is not trusted otherwise.
  std::wstring top_subject, top_issuer;
  if (chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    wchar_t name[512] = {};
    CertGetNameStringW(top, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    top_subject = name;
    name[0] = 0;
    CertGetNameStringW(top, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr, name, 512);
    top_issuer = name;
  }
  CertFreeCertificateChain(chain);
  constexpr DWORD kUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (status & CERT_TRUST_IS_REVOKED) {
    *revocation = L"revoked";
    Refuse(L"imzanın sertifikası geri alınmış", L"chain status " + Hex32(status), static_cast<long>(status));
  }
  if (!(status & kUnknown))
    *revocation = L"not revoked";
  else if (!revocation_online)
    *revocation = L"not asked of a revocation server";
  else if (status & CERT_TRUST_IS_OFFLINE_REVOCATION)
    *revocation = L"unknown (no revocation server reached)";
  else
    *revocation = L"unknown (no revocation information for the chain)";
  const DWORD errors = status & ~kUnknown;
  if (errors == CERT_TRUST_NO_ERROR) return;
  const std::wstring detail = L"chain status " + Hex32(status);
  // An offline PC cannot fetch a root or an issuer that it lacks (the check asks for cached ones only):
  // the refusal names it, so that IT can install it.
  if (errors & CERT_TRUST_IS_PARTIAL_CHAIN)
    Refuse(L"imzanın sertifikasına güvenilmiyor: kök sertifika \"" + top_issuer +
               L"\" bu bilgisayarda yok (sertifika zinciri kurulamadı)",
           detail + L", chain ends at \"" + top_subject + L"\"", static_cast<long>(errors));
  if (errors & CERT_TRUST_IS_UNTRUSTED_ROOT)
    Refuse(L"imzanın sertifikasına güvenilmiyor (güvenilmeyen kök: \"" + top_subject + L"\")", detail,
           static_cast<long>(errors));
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID)
    Refuse(L"imzanın sertifikası geçerlilik süresi dışında", detail, static_cast<long>(errors));
  if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
    Refuse(L"imzanın sertifikası kod imzalamak için değil", detail, static_cast<long>(errors));
  Refuse(L"imzanın sertifika zinciri geçerli değil (durum " + Hex32(errors) + L")", detail, static_cast<long>(errors));
}

// The certificate table of an open file, read through the handle.
rules::SignatureTableCheck TableOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) Refuse(L"dosya okunamadı", L"GetFileSizeEx, error " + std::to_wstring(GetLastError()));
  return rules::CheckSignatureTable(static_cast<uint64_t>(size.QuadPart), [&](uint64_t offset, void* buffer, size_t n) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, buffer, static_cast<DWORD>(n), &got, &at) && got == n;
  });
}

// Refuses bytes in or after the certificate table that the signature does not cover.
void CheckSignatureTableOf(HANDLE file) {
  const rules::SignatureTableCheck check = TableOf(file);
  const std::wstring refusal = rules::SignatureTableRefusal(check);
  if (!refusal.empty())
    Refuse(refusal, L"certificate table: " + std::to_wstring(check.uncovered) + L" bytes not covered by the signature");
}

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kHex[bytes[i] >> 4], text += kHex[bytes[i] & 15];
  return text;
}

// The leaf certificate of the verified signature: its subject's common name and its thumbprints.
void ReadSigner(HANDLE state, Signer& out) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!leaf || !leaf->pCert) Refuse(L"imzanın sertifikası okunamadı", L"no certificate of the signer");
  PCCERT_CONTEXT cert = leaf->pCert;
  wchar_t name[512] = {};
  CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, 512);
  out.subject = name;
  unsigned char sha1[20];
  DWORD size = sizeof sha1;
  if (CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, sha1, &size) && size == sizeof sha1)
    out.sha1 = Hex(sha1, sizeof sha1);
  try {
    Sha256 sha256;
    sha256.Add(cert->pbCertEncoded, cert->cbCertEncoded);
    out.sha256 = sha256.HexDigest();
  } catch (const velmora::Failure& e) {
    // A thumbprint that cannot be taken cannot be compared: the file is refused.
    Refuse(e.UserText(), L"SHA-256 of the signer's certificate" + (e.Detail().empty() ? L"" : L": " + e.Detail()));
  }
}

void CheckPublisher(const Signer& signer, const Publisher& expected) {
  if (expected.name.empty() && expected.thumbprints.empty())
    Refuse(L"beklenen yayıncı ayarlanmamış", L"[Download] Publisher and PublisherThumbprints are empty");
  if (!expected.name.empty() &&
      CompareStringOrdinal(signer.subject.c_str(), -1, expected.name.c_str(), -1, TRUE) != CSTR_EQUAL) {
    Refuse(L"imzalayan yayıncı beklenen yayıncı değil (imzalayan: \"" + signer.subject + L"\", beklenen: \"" +
           expected.name + L"\")");
  }
  if (!expected.thumbprints.empty()) {
    bool listed = false;
    for (const std::string& t : expected.thumbprints) listed = listed || t == signer.sha1 || t == signer.sha256;
    if (!listed)
      Refuse(L"imzanın sertifikası izin verilen sertifikalardan biri değil (parmak izi " +
                 std::wstring(signer.sha1.begin(), signer.sha1.end()) + L")",
             L"sha256 " + std::wstring(signer.sha256.begin(), signer.sha256.end()));
  }
}

}  // namespace

std::vector<std::string> ParseThumbprints(const std::wstring& text) {
  std::vector<std::string> list;
  std::string item;
  auto flush = [&] {
    if (!item.empty()) list.push_back(item);
    item.clear();
  };
  for (const wchar_t c : text) {
    if (c == L',' || c == L';') {
      flush();
    } else if (c != L':' && c != L' ' && c != L'\t') {
      item += c > 127 ? '?' : static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    }
  }
  flush();
  return list;
}

namespace {

// The Authenticode check: certificate table, WinVerifyTrust, the signer's chain, and the publisher when
// one is expected (a downloaded installer; the program's own exe has none to match). Throws a kRefused velmora::Failure when the file does not verify; *signer_out receives the signing
// certificate whenever one was read, whether the file passes or not.
void Verify(HANDLE file, const std::wstring& path, bool revocation_online, Signer* signer_out,
            const Publisher* expected) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) Refuse(L"dosya bulunamadı", L"no open handle: " + path);
  // Checked first, so that a file Windows would take with the extra bytes is refused for them.
  try {
    CheckSignatureTableOf(file);
  } catch (...) {
    if (signer_out) *signer_out = Signer{};
    throw;
  }
  // WinVerifyTrust reads the handle from where it stands.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WINTRUST_FILE_INFO info{sizeof info};
  info.pcwszFilePath = path.c_str();
  info.hFile = file;
  WINTRUST_DATA data{sizeof data};
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is checked on the chain built below, where an unreachable server can be told from a
  // revoked certificate.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // Nothing is fetched from the network while the chain is built: an offline PC would wait for a missing
  // issuer far beyond our own bounded revocation check. What the cache lacks ends in a refusal that names
  // the root (CheckSignerChain).
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  Signer signer;
  std::exception_ptr refusal;
  try {
    // A chain Windows could not build or root in a trusted one: our own chain names the root that is
    // missing or not trusted (it throws), before the general reason.
    if (result == static_cast<LONG>(CERT_E_UNTRUSTEDROOT) || result == static_cast<LONG>(CERT_E_CHAINING))
      CheckSignerChain(data.hWVTStateData, &signer.revocation, revocation_online);
    // Only exactly 0 is a pass; positive values (a missing file gives 2) are failures too.
    if (result != 0) Refuse(ReasonOf(result), L"WinVerifyTrust " + Hex32(static_cast<unsigned long>(result)), result);
    CheckSignerChain(data.hWVTStateData, &signer.revocation, revocation_online);
    ReadSigner(data.hWVTStateData, signer);
    if (expected) CheckPublisher(signer, *expected);
  } catch (...) {
    refusal = std::current_exception();
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (signer_out) *signer_out = signer;
  if (refusal) std::rethrow_exception(refusal);
}

// The common name of the certificate that signed a PE file, read from its embedded signature without
// checking it (a file whose digest no longer matches still names its signer); empty when none is read.
std::wstring EmbeddedSignerName(const std::wstring& path) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr))
    return {};
  std::wstring name;
  DWORD size = 0;
  if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    std::vector<BYTE> buffer(size);
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
      const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
      CERT_INFO wanted{};
      wanted.Issuer = info->Issuer;
      wanted.SerialNumber = info->SerialNumber;
      PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                       CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
      if (cert) {
        wchar_t text[512] = {};
        CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), text, 512);
        name = text;
        CertFreeCertificateContext(cert);
      }
    }
  }
  CryptMsgClose(message);
  CertCloseStore(store, 0);
  return name;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

}  // namespace

void CheckSignature(HANDLE file, const std::wstring& path, const Publisher& expected, Signer* signer_out) {
  Verify(file, path, true, signer_out, &expected);
}

FileSignature SignatureOf(const std::wstring& path) {
  FileSignature result;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.state = FileSignature::State::kUnreadable;
    result.reason = L"dosya okunamadı";
    result.detail = L"CreateFileW, error " + std::to_wstring(GetLastError());
    return result;
  }
  try {
    // A file without a certificate table is unsigned: told without loading wintrust and crypt32 at all.
    if (TableOf(file).kind == rules::SignatureTable::kNone) {
      result.state = FileSignature::State::kUnsigned;
    } else {
      Signer signer;
      try {
        Verify(file, path, false, &signer, nullptr);
        result.state = FileSignature::State::kVerifies;
      } catch (const velmora::Failure& e) {
        result.state = e.Code() == static_cast<long>(TRUST_E_NOSIGNATURE) ? FileSignature::State::kUnsigned
                                                                           : FileSignature::State::kFails;
        result.reason = e.UserText();
        result.detail = e.Detail();
      }
      result.signer = signer.subject.empty() ? EmbeddedSignerName(path) : signer.subject;
      result.sha1 = signer.sha1;
      result.revocation = signer.revocation;
    }
  } catch (const std::exception& e) {
    // BCrypt or the table reader failing: the signature's state is not known.
    result.state = FileSignature::State::kUnreadable;
    const auto* failure = dynamic_cast<const velmora::Failure*>(&e);
    result.reason = failure ? failure->UserText() : L"imza okunamadı";
    result.detail = failure ? failure->Detail() : std::wstring(e.what(), e.what() + strlen(e.what()));
  }
  CloseHandle(file);
  return result;
}

FileSignature OwnSignature() {
  const std::wstring path = ModulePath();
  if (path.empty()) {
    FileSignature result;
    result.state = FileSignature::State::kUnreadable;
    result.reason = L"programın kendi dosyası bulunamadı";
    result.detail = L"GetModuleFileNameW, error " + std::to_wstring(GetLastError());
    return result;
  }
  return SignatureOf(path);
}

namespace {

HANDLE own_signature_thread = nullptr;

// The helper thread of LogOwnSignature: the whole check, then its one line.
DWORD WINAPI OwnSignatureThread(void*) {
  try {
    app::log::Write("wizard", L"Program signature: " + SignatureText(OwnSignature()));
  } catch (const std::exception& e) {
    app::log::Write("wizard", L"Program signature: not known: " + std::wstring(e.what(), e.what() + strlen(e.what())));
  } catch (...) {
    app::log::Write("wizard", L"Program signature: not known: an unexpected error");
  }
  return 0;
}

// Starts the check on its helper thread, below the user-interface thread's priority.
void CALLBACK StartOwnSignatureCheck(HWND, UINT, UINT_PTR timer, DWORD) {
  if (timer) KillTimer(nullptr, timer);
  if (own_signature_thread) return;
  own_signature_thread = CreateThread(nullptr, 0, OwnSignatureThread, nullptr, CREATE_SUSPENDED, nullptr);
  if (!own_signature_thread) {
    OwnSignatureThread(nullptr);
    return;
  }
  SetThreadPriority(own_signature_thread, THREAD_PRIORITY_LOWEST);
  ResumeThread(own_signature_thread);
}

}  // namespace

void LogOwnSignature() {
  const std::wstring path = ModulePath();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    app::log::Write("wizard", L"Program signature: the exe could not be opened (error " + std::to_wstring(GetLastError()) +
                                  L"); checked once the window is up");
  } else {
    bool unsigned_exe = false;
    try {
      unsigned_exe = TableOf(file).kind == rules::SignatureTable::kNone;
    } catch (const velmora::Failure& e) {
      // The helper thread's full check tells why the file cannot be read.
      app::log::Write("wizard", L"Program signature: headers not read: " + e.LogText());
    }
    CloseHandle(file);
    if (unsigned_exe) {
      app::log::Write("wizard", L"Program signature: unsigned");
      return;
    }
    app::log::Write("wizard", L"Program signature: present; checked once the window is up (the next \"Program "
                              L"signature\" line)");
  }
  // A thread timer of 0 ms on the user-interface thread: its WM_TIMER comes only when the queue holds
  // nothing else, WM_PAINT included, so the check starts after the wizard's first paint.
  if (!SetTimer(nullptr, 0, 0, StartOwnSignatureCheck)) StartOwnSignatureCheck(nullptr, 0, 0, 0);
}

bool WaitForOwnSignature(DWORD timeout_ms) {
  return !own_signature_thread || WaitForSingleObject(own_signature_thread, timeout_ms) == WAIT_OBJECT_0;
}

std::wstring SignatureText(const FileSignature& signature) {
  const std::wstring by = L"signed by \"" + (signature.signer.empty() ? L"?" : signature.signer) + L"\"";
  const std::wstring why = signature.reason + (signature.detail.empty() ? L"" : L" (" + signature.detail + L")");
  switch (signature.state) {
    case FileSignature::State::kUnsigned:
      return L"unsigned";
    case FileSignature::State::kVerifies:
      return by + L", verifies (certificate " + std::wstring(signature.sha1.begin(), signature.sha1.end()) +
             L"; revocation " + signature.revocation + L")";
    case FileSignature::State::kFails:
      return by + L", does NOT verify: " + why;
    case FileSignature::State::kUnreadable:
      break;
  }
  return L"not known: " + why;
}

Sha256::Sha256() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    throw velmora::Failure(L"SHA-256 özeti hesaplanamıyor");
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    BCryptCloseAlgorithmProvider(algorithm, 0);
    throw velmora::Failure(L"SHA-256 özeti hesaplanamıyor");
  }
  algorithm_ = algorithm;
  hash_ = hash;
}

Sha256::~Sha256() {
  if (hash_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
  if (algorithm_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

void Sha256::Add(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ULONG n = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
    if (!BCRYPT_SUCCESS(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), const_cast<PUCHAR>(bytes), n, 0)))
      throw velmora::Failure(L"SHA-256 özeti hesaplanamadı");
    bytes += n, size -= n;
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32] = {};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), digest, sizeof digest, 0)))
    throw velmora::Failure(L"SHA-256 özeti hesaplanamadı");
  return Hex(digest, sizeof digest);
}

bool SameDigest(const std::string& digest, const std::wstring& expected) {
  std::string wanted;
  for (wchar_t c : expected) {
    if (c == L' ' || c == L'\t') continue;
    if (c > 127) return false;
    wanted += static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  }
  return wanted == digest;
}

}  // namespace platform
