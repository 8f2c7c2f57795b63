// dwUrlRetrievalTimeout in CERT_CHAIN_PARA.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "platform/trust.h"

#include <windows.h>

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

#include "base/error.h"
#include "rules/signature_table.h"

namespace platform {
namespace {

std::wstring Hex32(unsigned long value) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", value);
  return text;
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
// fetched. A certificate known to be revoked refuses; a status that cannot be learned (no server
// reached, no revocation information) only goes to the log, in *revocation.
std::optional<std::wstring> CheckSignerChain(HANDLE state, std::wstring* revocation) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  if (!signer) return L"imzayı atan bilgisi okunamadı";
  CRYPT_PROVIDER_CERT* leaf = WTHelperGetProvCertFromChain(signer, 0);
  if (!leaf || !leaf->pCert) return L"imzanın sertifikası okunamadı";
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
  if (!CertGetCertificateChain(nullptr, leaf->pCert, &when, extra, &para,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                               nullptr, &chain) ||
      !chain)
    return L"imzanın sertifika zinciri kurulamadı";
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  CertFreeCertificateChain(chain);
  constexpr DWORD kUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (status & CERT_TRUST_IS_REVOKED) {
    *revocation = L"revoked";
    return L"imzanın sertifikası geri alınmış";
  }
  if (!(status & kUnknown))
    *revocation = L"not revoked";
  else if (status & CERT_TRUST_IS_OFFLINE_REVOCATION)
    *revocation = L"unknown (no revocation server reached)";
  else
    *revocation = L"unknown (no revocation information for the chain)";
  const DWORD errors = status & ~kUnknown;
  if (errors == CERT_TRUST_NO_ERROR) return std::nullopt;
  if (errors & CERT_TRUST_IS_UNTRUSTED_ROOT) return L"imzanın sertifikasına güvenilmiyor (güvenilmeyen kök)";
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return L"imzanın sertifikası geçerlilik süresi dışında";
  if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return L"imzanın sertifikası kod imzalamak için değil";
  return L"imzanın sertifika zinciri geçerli değil (durum " + Hex32(errors) + L")";
}

// Bytes in or after the certificate table that the signature does not cover, read through the handle.
std::optional<std::wstring> CheckSignatureTableOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return L"dosya okunamadı";
  const rules::SignatureTableCheck check =
      rules::CheckSignatureTable(static_cast<uint64_t>(size.QuadPart), [&](uint64_t offset, void* buffer, size_t n) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        return ReadFile(file, buffer, static_cast<DWORD>(n), &got, &at) && got == n;
      });
  const std::wstring refusal = rules::SignatureTableRefusal(check);
  if (refusal.empty()) return std::nullopt;
  return refusal;
}

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kHex[bytes[i] >> 4], text += kHex[bytes[i] & 15];
  return text;
}

// The leaf certificate of the verified signature: its subject's common name and its thumbprints.
std::optional<std::wstring> ReadSigner(HANDLE state, Signer& out) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!leaf || !leaf->pCert) return L"imzanın sertifikası okunamadı";
  PCCERT_CONTEXT cert = leaf->pCert;
  wchar_t name[512] = {};
  CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, 512);
  out.subject = name;
  unsigned char sha1[20];
  DWORD size = sizeof sha1;
  if (CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, sha1, &size) && size == sizeof sha1)
    out.sha1 = Hex(sha1, sizeof sha1);
  Sha256 sha256;
  sha256.Add(cert->pbCertEncoded, cert->cbCertEncoded);
  out.sha256 = sha256.HexDigest();
  return std::nullopt;
}

std::optional<std::wstring> CheckPublisher(const Signer& signer, const Publisher& expected) {
  if (expected.name.empty() && expected.thumbprints.empty()) return L"beklenen yayıncı ayarlanmamış";
  if (!expected.name.empty() &&
      CompareStringOrdinal(signer.subject.c_str(), -1, expected.name.c_str(), -1, TRUE) != CSTR_EQUAL) {
    return L"imzalayan yayıncı beklenen yayıncı değil (imzalayan: \"" + signer.subject + L"\", beklenen: \"" +
           expected.name + L"\")";
  }
  if (!expected.thumbprints.empty()) {
    bool listed = false;
    for (const std::string& t : expected.thumbprints) listed = listed || t == signer.sha1 || t == signer.sha256;
    if (!listed)
      return L"imzanın sertifikası izin verilen sertifikalardan biri değil (parmak izi " +
             std::wstring(signer.sha1.begin(), signer.sha1.end()) + L")";
  }
  return std::nullopt;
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

std::optional<std::wstring> CheckSignature(HANDLE file, const std::wstring& path, const Publisher& expected,
                                           Signer* signer_out) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return std::wstring(L"dosya bulunamadı");
  // Checked first, so that a file Windows would take with the extra bytes is refused for them.
  if (auto table = CheckSignatureTableOf(file)) {
    if (signer_out) *signer_out = Signer{};
    return table;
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
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  std::optional<std::wstring> reason;
  Signer signer;
  // Only exactly 0 is a pass; positive values (a missing file gives 2) are failures too.
  if (result != 0)
    reason = ReasonOf(result);
  else
    reason = CheckSignerChain(data.hWVTStateData, &signer.revocation);
  if (!reason) {
    try {
      reason = ReadSigner(data.hWVTStateData, signer);
    } catch (const velmora::Failure& e) {
      reason = e.UserText();
    }
  }
  if (!reason) reason = CheckPublisher(signer, expected);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (signer_out) *signer_out = signer;
  return reason;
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
