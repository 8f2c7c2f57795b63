#!/usr/bin/env bash
# Signs a built exe in place with Authenticode (SHA-256) through osslsigncode, then verifies the signature
# it made. The build runs it as the exe's last step, after scripts/check-exe.sh.
#
#   scripts/sign-exe.sh <exe>
#
# From the environment (read when the build runs, never written to the build's cache or command lines):
#   VELMORA_SIGN_CERT           the code-signing certificate, PEM or DER (a PEM file may carry the
#                               intermediate certificates after it: they go into the signature)
#   VELMORA_SIGN_KEY            its private key, PEM or DER
#   VELMORA_SIGN_KEY_PASS_FILE  optional: a file holding the key's passphrase (kept off the command line)
#   VELMORA_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server; the signature then stays valid
#                               after the certificate expires
#   VELMORA_SIGN_ROOT           optional: the root (PEM) the certificate chains to, when it is not among
#                               the system's roots (/etc/ssl/certs/ca-certificates.crt)
# Without VELMORA_SIGN_CERT and VELMORA_SIGN_KEY the exe stays unsigned and one line says so.
# What this prints names the certificate's subject, never the key or its passphrase. On any failure the exe
# is deleted (no half-made release is left behind) and the exit code is not 0.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:?usage: sign-exe.sh <exe>}
name=$(basename "$exe")
cert=${VELMORA_SIGN_CERT:-}
key=${VELMORA_SIGN_KEY:-}
if [ -z "$cert" ] && [ -z "$key" ]; then
  echo "$name: unsigned (VELMORA_SIGN_CERT and VELMORA_SIGN_KEY are not set)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$name: NOT signed: $*" >&2
  rm -f "$exe"
  exit 1
}
[ -n "$cert" ] && [ -n "$key" ] || fail "VELMORA_SIGN_CERT and VELMORA_SIGN_KEY must both be set"
[ -f "$cert" ] && [ -r "$cert" ] || fail "the certificate file cannot be read (VELMORA_SIGN_CERT)"
[ -f "$key" ] && [ -r "$key" ] || fail "the key file cannot be read (VELMORA_SIGN_KEY)"
# The key never enters the repository: a key inside the source tree that git does not ignore (where a
# commit could take it in) is refused. The build folder is ignored (the tests' throw-away keys live there).
real_key=$(realpath "$key")
case "$real_key" in
  "$ROOT"/*) git -C "$ROOT" check-ignore -q "$real_key" 2>/dev/null ||
    fail "the key lies in the source tree where a commit could take it; keep it outside ($ROOT)" ;;
esac
pass=()
if [ -n "${VELMORA_SIGN_KEY_PASS_FILE:-}" ]; then
  [ -r "$VELMORA_SIGN_KEY_PASS_FILE" ] || fail "the passphrase file cannot be read (VELMORA_SIGN_KEY_PASS_FILE)"
  pass=(-readpass "$VELMORA_SIGN_KEY_PASS_FILE")
fi
stamp=()
[ -n "${VELMORA_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$VELMORA_SIGN_TIMESTAMP_URL")
subject=$(openssl x509 -in "$cert" -noout -subject -nameopt multiline 2>/dev/null | sed -n 's/^ *commonName *= *//p' | head -1)
[ -n "$subject" ] ||
  subject=$(openssl x509 -inform DER -in "$cert" -noout -subject -nameopt multiline 2>/dev/null | sed -n 's/^ *commonName *= *//p' | head -1)
[ -n "$subject" ] || fail "the certificate file holds no certificate with a common name (VELMORA_SIGN_CERT)"

# osslsigncode's messages go to a file of their own: shown only on failure, after a look that they hold no key.
signed=$work/signed.exe
if ! osslsigncode sign -certs "$cert" -key "$key" "${pass[@]}" -h sha256 -n "VelmoraSetup" "${stamp[@]}" \
  -in "$exe" -out "$signed" >"$work/sign.log" 2>&1; then
  grep -v -e 'PRIVATE KEY' "$work/sign.log" | tail -5 >&2
  fail "osslsigncode could not sign"
fi

# The signature made must verify: the digest over the file, the signer's chain to a root (the system's, and
# VELMORA_SIGN_ROOT when given), the time stamp when there is one. Offline: no CRL is fetched.
cat /etc/ssl/certs/ca-certificates.crt >"$work/roots.pem" 2>/dev/null
if [ -n "${VELMORA_SIGN_ROOT:-}" ]; then
  cat "$VELMORA_SIGN_ROOT" >>"$work/roots.pem" || fail "the root file cannot be read (VELMORA_SIGN_ROOT)"
fi
if ! osslsigncode verify -in "$signed" -CAfile "$work/roots.pem" -TSA-CAfile "$work/roots.pem" -ignore-cdp \
  >"$work/verify.log" 2>&1; then
  grep -E 'Error|error|digest|verification' "$work/verify.log" | tail -6 >&2
  fail "the signature made does not verify"
fi
current=$(sed -n 's/^Current message digest *: *//p' "$work/verify.log" | tr -d ' ')
calculated=$(sed -n 's/^Calculated message digest *: *//p' "$work/verify.log" | tr -d ' ')
[ -n "$current" ] && [ "$current" = "$calculated" ] || fail "the signed file's digest does not match"
grep -q "Signature verification: ok" "$work/verify.log" || fail "the signature made does not verify"
grep -q "Message digest algorithm *: *SHA256" "$work/verify.log" || fail "the signature's digest is not SHA-256"
cp "$signed" "$exe" || fail "the signed exe cannot be written"
if [ ${#stamp[@]} -gt 0 ]; then when="time-stamped"; else when="no time stamp"; fi
echo "$name: signed by \"$subject\" (Authenticode, SHA-256, $when); signature verified"
