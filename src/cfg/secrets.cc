/*
 * Collects the keys of a deployment in two layers: the secrets file, when one is named, fills a
 * Secrets first, then the environment variables overwrite what they set. Both layers use the kKeys
 * table, which ties a variable's name to the member it fills, so a key added there is known to
 * both. A bad file fails the load even when the environment sets all the keys.
 */
#include "cfg/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pyra::cfg {

namespace {

constexpr char kFileVariable[] = "ZUNO_PYRA_SECRETS_FILE";
// A secrets file holds three short lines.
constexpr off_t kMaxFileBytes = 64 << 10;

struct Key {
  const char* variable;
  std::string Secrets::*member;
};
constexpr Key kKeys[] = {
    {"ZUNO_PYRA_API_KEY", &Secrets::APIKey},
    {"ZUNO_PYRA_ENCRYPTION_KEY", &Secrets::EncryptionKey},
    {"ZUNO_PYRA_OPENWEATHER_KEY", &Secrets::OpenWeatherKey},
};

// Owns the descriptor, so that every early return of readPrivateFile closes it. Copying is barred
// because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The mode is checked on the opened file itself, so a file swapped in between cannot pass.
Result<std::string> readPrivateFile(const std::string& path) {
  // A variable set to an empty text is an error, not the same as an unset one, which skips the
  // file altogether.
  if (path.empty()) return Error(fmt::format("{} is set but names no file", kFileVariable));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return Error(fmt::format("cannot open the secrets file {}: {}", path, std::strerror(errno)));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return Error(fmt::format("cannot inspect the secrets file {}: {}", path, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return Error(fmt::format("the secrets file {} is not a file", path));
  // One permission bit for group or others is enough to refuse: 0640 fails, while 0600 and 0400
  // pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Error(fmt::format(
        "the secrets file {} may be read or written by others than its owner (mode {:04o}): "
        "allow its owner only (chmod 600)",
        path, st.st_mode & 07777));
  }
  // Checked before the buffer below is allocated, since that takes its size from the file.
  if (st.st_size > kMaxFileBytes) {
    return Error(fmt::format("the secrets file {} is larger than {} bytes", path, kMaxFileBytes));
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    // A read may return fewer bytes than asked for, so each one continues where the last ended; a
    // read interrupted by a signal is repeated.
    ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Error(fmt::format("cannot read the secrets file {}: {}", path, std::strerror(errno)));
    }
    // The file became shorter after its size was taken; the resize below cuts off the part of the
    // buffer that was not filled.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

bool isLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Status ParseSecretsFile(std::string_view text, Secrets& into) {
  size_t start = 0;
  for (int line_no = 1; start < text.size(); ++line_no) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // On a last line without a line end this is one past the text's size, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a "#" in the first column starts a comment; after a leading blank the line is read as a
    // setting and refused.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
    // Never quote the line: it may hold a key.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return Error(fmt::format("line {} of the secrets file is not NAME=value", line_no));
    }
    // The name ends at the first "=" and nothing is trimmed: "ZUNO_PYRA_API_KEY=ab=c" gives the
    // value "ab=c", while a blank before the "=" makes the name unknown.
    std::string_view name = line.substr(0, eq);
    const Key* key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                  [&](const Key& k) { return name == k.variable; });
    if (key == std::end(kKeys)) {
      // The name is quoted only when it looks like a variable's. A line such as "aGk=", a bare
      // base64 text with its padding, also has an "=", and its "name" would be the value itself.
      bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      });
      return Error(
          plain ? fmt::format("line {} of the secrets file names the unknown key {}", line_no, name)
                : fmt::format("line {} of the secrets file is not NAME=value", line_no));
    }
    // When a name is repeated, its last line counts.
    into.*(key->member) = std::string(line.substr(eq + 1));
  }
  return Status();
}

Result<Secrets> LoadSecrets() {
  Secrets s;
  if (const char* file = std::getenv(kFileVariable)) {
    auto text = readPrivateFile(file);
    if (!text.ok()) return text.error();
    if (Status parsed = ParseSecretsFile(*text, s); !parsed.ok()) {
      return Error(fmt::format("{} ({})", parsed.message(), file));
    }
  }
  for (const Key& k : kKeys) {
    // Tested for being set, not for being filled: an empty variable clears the value from the
    // file.
    if (const char* v = std::getenv(k.variable)) s.*(k.member) = v;
  }
  // Only the form of the weather key is checked here, and an empty one passes. That the other two
  // keys are not empty is checked by Validate in cfg/validate.cc.
  if (!s.OpenWeatherKey.empty() &&
      (s.OpenWeatherKey.size() != 32 || !isLowerHex(s.OpenWeatherKey))) {
    return Error("ZUNO_PYRA_OPENWEATHER_KEY must be 32 lower-case hexadecimal characters");
  }
  return s;
}

}  // namespace pyra::cfg
