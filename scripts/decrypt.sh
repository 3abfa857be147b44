#!/usr/bin/env bash
# Writes the plaintext of files the service stored encrypted with the local provider to
# standard output: a visit (visits/<id>), an upload (<id>), an issue record (issues/<id>_<time>)
# as their JSON; a log file (logging/<date>) as one JSON entry per line; a support package
# (support/<time>.zip.encrypted) as the zip archive itself.
#
#   scripts/decrypt.sh FILE...        e.g. scripts/decrypt.sh support/X.zip.encrypted > X.zip
#
# The key: ZUNO_PYRA_ENCRYPTION_KEY, else its line in the secrets file named by
# ZUNO_PYRA_SECRETS_FILE, else in this checkout's build/secrets.env. Each text of a file is
# base64 of a 16-byte initialisation vector and the AES-128-CFB ciphertext (openssl enc). A
# plaintext that is neither a JSON object nor a zip archive means the wrong key or a damaged
# file: the script says so and exits 1 (after the files before it).
set -euo pipefail

die() {
  echo "decrypt: $*" >&2
  exit 1
}
[[ $# -gt 0 ]] || die "usage: scripts/decrypt.sh FILE..."

key="${ZUNO_PYRA_ENCRYPTION_KEY-}"
if [[ -z "${ZUNO_PYRA_ENCRYPTION_KEY+set}" ]]; then
  secrets="${ZUNO_PYRA_SECRETS_FILE:-$(cd "$(dirname "$0")/.." && pwd)/build/secrets.env}"
  [[ -r "$secrets" ]] || die "no key: ZUNO_PYRA_ENCRYPTION_KEY is not set and $secrets cannot be read"
  # As the service reads the file: the last line of the name wins, a line end's CR is dropped.
  key="$(sed -n 's/^ZUNO_PYRA_ENCRYPTION_KEY=//p' "$secrets" | tail -n 1 | sed 's/\r$//')"
  [[ -n "$key" ]] || die "no key: $secrets has no ZUNO_PYRA_ENCRYPTION_KEY line"
fi
key_hex="$(printf '%s' "$key" | od -An -v -tx1 | tr -d ' \n')"
[[ ${#key_hex} -eq 32 ]] || die "the encryption key is not 16 bytes long"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every text of a file is deciphered by one openssl call: CFB deciphers a block from the
# block before it, so the texts go one after another, each ciphertext filled up to whole
# blocks and followed by the next initialisation vector, and each plaintext is cut out again.
for file in "$@"; do
  [[ -f "$file" && -r "$file" ]] || die "$file: not a readable file"
  perl -MMIME::Base64 -e '
    my ($in, $stream, $index) = @ARGV;
    open(my $f, "<:raw", $in) or die "$in: $!\n";
    open(my $s, ">:raw", $stream) or die "$stream: $!\n";
    open(my $x, ">", $index) or die "$index: $!\n";
    my ($pos, $n) = (0, 0);
    while (my $line = <$f>) {
      $n++;
      chomp $line;
      if ($line !~ m{^[A-Za-z0-9+/]*={0,2}$} || length($line) % 4) { print $x "bad $n\n"; exit 0 }
      my $raw = decode_base64($line);
      if (length($raw) < 16) { print $x "bad $n\n"; exit 0 }
      my ($iv, $ct) = (substr($raw, 0, 16), substr($raw, 16));
      if ($n == 1) { print $x "iv ", unpack("H*", $iv), "\n" } else { print $s $iv; $pos += 16 }
      print $x "text $pos ", length($ct), "\n";
      my $fill = (16 - length($ct) % 16) % 16;
      print $s $ct, "\0" x $fill;
      $pos += length($ct) + $fill;
    }' "$file" "$work/stream" "$work/index" || die "$file: cannot be read"
  bad="$file: cannot be deciphered with this encryption key (or it is damaged)"
  [[ -s "$work/index" ]] || die "$file: empty"
  if line="$(sed -n 's/^bad //p' "$work/index")" && [[ -n "$line" ]]; then
    die "$bad: line $line is not an encrypted text"
  fi
  openssl enc -d -aes-128-cfb -K "$key_hex" -iv "$(sed -n 's/^iv //p' "$work/index")" \
    -in "$work/stream" -out "$work/plain" || die "$file: openssl failed"
  # Each plaintext must be a JSON object (free of the control characters JSON text never
  # holds) or a zip archive; a log file is written one entry a line, any other file as it is.
  status=0
  perl -e '
    my ($plain, $index) = @ARGV;
    open(my $p, "<:raw", $plain) or die "$plain: $!\n";
    local $/; my $all = <$p>;
    open(my $x, "<", $index) or die "$index: $!\n";
    my @texts = map { /^text (\d+) (\d+)$/ ? [$1, $2] : () } split /\n/, <$x>;
    binmode STDOUT;
    for my $t (@texts) {
      my $text = substr($all, $t->[0], $t->[1]);
      my $zip = $text =~ /^PK\x03\x04/ || $text =~ /^PK\x05\x06/;
      my $json = $text =~ /^\{/ && $text !~ /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/;
      exit 3 unless $zip || $json;
      if ($json && (@texts > 1 || $text =~ /^\{"Date":/)) { print $text, "\n" }
      elsif (@texts == 1) { print $text }
      else { exit 4 }
    }' "$work/plain" "$work/index" || status=$?
  case $status in
    0) ;;
    3) die "$bad" ;;
    4) die "$file: holds several texts that are not log entries" ;;
    *) die "$file: cannot be written out" ;;
  esac
done
