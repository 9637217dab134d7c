#include "platform/dos_path.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "platform/system_error.hpp"

namespace jarvok::platform {

namespace {

int driveIndex(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return -1;
}

char foldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool hasDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && dosPath[1] == ':' && driveIndex(dosPath[0]) >= 0;
}

// True for a byte no DOS name may hold: control bytes, a colon and < > | " * ?.
constexpr bool isForbiddenNameByte(unsigned char byte) {
  switch (byte) {
    case ':':
    case '<':
    case '>':
    case '|':
    case '"':
    case '*':
    case '?':
      return true;
    default:
      return byte < 32;
  }
}

// Raises kBadFileName for a byte no DOS name may hold. `from` skips the drive prefix.
void checkNameBytes(std::string_view dosPath, std::size_t from) {
  for (std::size_t i = from; i < dosPath.size(); ++i) {
    if (isForbiddenNameByte(static_cast<unsigned char>(dosPath[i]))) {
      raiseFailure(failure::kBadFileName);
    }
  }
}

// Places `name` in the directory `path` ("" is the current directory).
void appendName(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
}

std::string joinPath(std::string_view base, std::string_view name) {
  std::string joined(base);
  appendName(joined, name);
  return joined;
}

struct ParsedPath {
  std::string_view base;  // host directory the components start from; "" is the current directory
  std::string_view rest;  // the components, each ended by a separator or the end
};

// The component of `rest` that starts at or after `start` (empty ones skipped); sets `start` past
// it. Empty when no component is left.
std::string_view nextComponent(std::string_view rest, std::size_t& start) {
  while (start < rest.size() && isSeparator(rest[start])) ++start;
  const std::size_t first = start;
  while (start < rest.size() && !isSeparator(rest[start])) ++start;
  return rest.substr(first, start - first);
}

std::vector<std::string> splitComponents(std::string_view rest) {
  std::vector<std::string> components;
  std::size_t start = 0;
  for (auto name = nextComponent(rest, start); !name.empty(); name = nextComponent(rest, start)) {
    components.emplace_back(name);
  }
  return components;
}

// The host path with every component taken as written.
std::string exactPath(const ParsedPath& parsed) {
  std::string path;
  path.reserve(parsed.base.size() + parsed.rest.size() + 1);
  path.append(parsed.base);
  std::size_t start = 0;
  for (auto name = nextComponent(parsed.rest, start); !name.empty();
       name = nextComponent(parsed.rest, start)) {
    appendName(path, name);
  }
  return path;
}

// True when the ".." components of `rest` climb above the directory it starts from.
bool climbsAboveStart(std::string_view rest) {
  int depth = 0;
  std::size_t start = 0;
  for (auto name = nextComponent(rest, start); !name.empty(); name = nextComponent(rest, start)) {
    if (name == "..") {
      if (--depth < 0) return true;
    } else if (name != ".") {
      ++depth;
    }
  }
  return false;
}

ParsedPath parseDosPath(const DriveTable& drives, std::string_view dosPath) {
  if (dosPath.empty()) raiseFailure(failure::kBadFileNumber);
  ParsedPath parsed;
  std::string_view rest = dosPath;
  if (hasDrive(dosPath)) {
    const std::string* root = drives.rootFor(dosPath[0]);
    if (root == nullptr) raiseFailure(failure::kDeviceUnavailable);
    parsed.base = *root;
    rest.remove_prefix(2);
  } else if (isSeparator(dosPath[0])) {
    parsed.base = "/";  // relative to the root
  }
  checkNameBytes(dosPath, dosPath.size() - rest.size());
  if (rest.empty() || isSeparator(rest.back())) raiseFailure(failure::kBadFileNumber);
  // A drive's root has no parent, as on DOS: the path stays within the mapped directory.
  if (hasDrive(dosPath) && climbsAboveStart(rest)) {
    raiseFailure(failure::kPathNotFound);
  }
  parsed.rest = rest;
  return parsed;
}

bool isDotName(std::string_view name) {
  return name == "." || name == "..";
}

// The kinds of byte for ExactPathCache: ending a name (a separator), forbidden in one, or neither.
enum class NameByte : unsigned char { plain, separator, forbidden };
constexpr std::array<NameByte, 256> kNameBytes = [] {
  std::array<NameByte, 256> kinds{};
  for (std::size_t b = 0; b < kinds.size(); ++b) {
    if (isForbiddenNameByte(static_cast<unsigned char>(b))) kinds[b] = NameByte::forbidden;
  }
  kinds['\\'] = NameByte::separator;
  kinds['/'] = NameByte::separator;
  return kinds;
}();

struct Match {
  std::string name;
  struct stat status {};
};

// The lowest name in `directory` equal to `name` but for letter case (the exact name is not
// looked at), that is a directory when `wantDirectory`. A missing directory raises kPathNotFound.
std::optional<Match> findIgnoringCase(FileSystem& fs, const std::string& directory,
                                      std::string_view name, bool wantDirectory) {
  std::vector<std::string> names;
  const int listed = fs.listDirectory(directory.empty() ? "." : directory, names);
  if (listed == -ENOENT || listed == -ENOTDIR) raiseFailure(failure::kPathNotFound, -listed);
  if (listed < 0) raiseSystemError(listed);
  std::erase_if(names,
                [&](const std::string& n) { return n == name || !sameNameIgnoringCase(n, name); });
  std::sort(names.begin(), names.end());
  for (auto& candidate : names) {
    Match match{std::move(candidate), {}};
    const int found = fs.stat(joinPath(directory, match.name), match.status);
    if (found == -ENOENT || found == -ENOTDIR) continue;  // gone meanwhile, or a dangling link
    if (found < 0) raiseSystemError(found);
    if (!wantDirectory || S_ISDIR(match.status.st_mode)) return match;
  }
  return std::nullopt;
}

// Component by component, for a path whose exact form does not exist.
LocatedPath walkComponents(FileSystem& fs, const ParsedPath& parsed) {
  LocatedPath located;
  std::string prefix(parsed.base);
  const std::vector<std::string> components = splitComponents(parsed.rest);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const std::string& name = components[i];
    std::string candidate = joinPath(prefix, name);
    struct stat status {};
    const int found = fs.stat(candidate, status);
    if (found < 0 && found != -ENOENT && found != -ENOTDIR) raiseSystemError(found);
    if (found == 0 && (last || S_ISDIR(status.st_mode))) {
      prefix = std::move(candidate);
      located.exists = last;
      located.status = status;
      continue;
    }
    std::optional<Match> match;
    if (!isDotName(name)) match = findIgnoringCase(fs, prefix, name, !last);
    if (match) {
      prefix = joinPath(prefix, match->name);
      located.exists = last;
      located.status = match->status;
    } else if (last) {
      prefix = std::move(candidate);
      located.exists = false;
    } else {
      raiseFailure(failure::kPathNotFound, ENOENT);
    }
  }
  located.hostPath = std::move(prefix);
  return located;
}

}  // namespace

DriveTable DriveTable::fromEnvironment() {
  DriveTable table;
  std::string key = "JARVOK_DRIVE_?";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    key.back() = letter;
    if (const char* value = std::getenv(key.c_str()); value != nullptr) table.map(letter, value);
  }
  return table;
}

void DriveTable::map(char drive, std::string directory) {
  const int index = driveIndex(drive);
  if (index < 0) return;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  auto& root = roots_[static_cast<std::size_t>(index)];
  if (directory.empty()) {
    root.reset();
  } else {
    root = std::move(directory);
  }
}

const std::string* DriveTable::rootFor(char drive) const {
  const int index = driveIndex(drive);
  if (index < 0) return nullptr;
  const auto& root = roots_[static_cast<std::size_t>(index)];
  return root ? &*root : nullptr;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return foldCase(x) == foldCase(y); });
}

LocatedPath locateDosPath(FileSystem& fs, const DriveTable& drives, std::string_view dosPath) {
  const ParsedPath parsed = parseDosPath(drives, dosPath);
  LocatedPath exact;
  exact.hostPath = exactPath(parsed);
  const int found = fs.stat(exact.hostPath, exact.status);
  if (found == 0) {
    exact.exists = true;
    return exact;
  }
  if (found != -ENOENT && found != -ENOTDIR) raiseSystemError(found);
  return walkComponents(fs, parsed);
}

std::string exactHostPath(const DriveTable& drives, std::string_view dosPath) {
  return exactPath(parseDosPath(drives, dosPath));
}

bool splitFinalName(std::string_view dosPath, std::string_view& directory, std::string_view& name) {
  // Found from the end: exactPath appends a plain name as it is, and parseDosPath accepts it
  // after any directory it accepts.
  std::size_t nameStart = dosPath.size();
  bool plain = true;
  while (nameStart > 0) {
    const NameByte kind = kNameBytes[static_cast<unsigned char>(dosPath[nameStart - 1])];
    if (kind == NameByte::separator) break;
    if (kind == NameByte::forbidden) plain = false;
    --nameStart;
  }
  directory = dosPath.substr(0, nameStart);
  name = dosPath.substr(nameStart);
  return plain && !name.empty() && !isDotName(name);
}

bool isPlainName(std::string_view name) {
  for (const char c : name) {
    if (kNameBytes[static_cast<unsigned char>(c)] != NameByte::plain) return false;
  }
  return !name.empty() && !isDotName(name);
}

// A plain final name adds one component: the path's checks (names, drive, climbing above the
// drive's root) come out as they did for the directory with the name it was kept for, and its
// exact form is the directory's with the name appended.
const std::string& ExactPathCache::hostPath(const DriveTable& drives, std::string_view dosPath) {
  std::string_view directory;
  std::string_view name;
  const bool plain = splitFinalName(dosPath, directory, name);
  if (plain) {
    for (std::size_t i = 0; i < kept_; ++i) {
      if (directories_[i].dosDirectory == directory) {
        path_.assign(directories_[i].hostDirectory).append(name);
        return path_;
      }
    }
  }
  path_ = exactHostPath(drives, dosPath);
  if (plain) {
    Directory& kept = directories_[kept_ < kExactDirectories ? kept_++ : nextReplaced_++];
    nextReplaced_ %= kExactDirectories;
    kept.dosDirectory.assign(directory);
    kept.hostDirectory.assign(path_, 0, path_.size() - name.size());
  }
  return path_;
}

}  // namespace jarvok::platform
