// DOS path resolution over arbitrary names and drive mappings, in a small tree of its own.
//
// Input: a byte choosing the mapped drive letter (and whether its directory is given with a
// trailing slash), then the DOS path. The exact host path and every failure of the parse are held
// to a direct reading of the rules (52 empty or naming no file, 68 unmapped drive, 64 forbidden
// byte, 76 a ".." above the drive's root); the resolution to a small model that walks the tree
// with the system's own calls: the exact path when it exists, else component by component, the
// exact name first, then the lowest name equal but for letter case, a missing last name kept as
// given. A resolved path never leaves the drive's directory, and only failures of the table
// are raised.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

namespace {

const std::string& driveRoot() {
  static const std::string root = std::filesystem::current_path().string() + "/drive";
  return root;
}

void makeTree() {
  namespace fs = std::filesystem;
  const fs::path root = driveRoot();
  for (const char* dir : {"KV/Mail", "KV/mail", "KV/MAIL.OLD", "a b/c", "JARVOK"}) {
    fs::create_directories(root / dir);
  }
  for (const char* file : {"KV/Mail/KV1.MSG", "KV/mail/kv1.msg", "KV/mail/KV2.MSG", "KV/PARMS.KV",
                           "KV/Parms.kv", "KV/FILE", "a b/c/x y", "JARVOK/STOPLIST.CFG"}) {
    fuzz::writeBytes((root / file).string(), "x");
  }
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char folded(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalButCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return folded(x) == folded(y); });
}

struct Parsed {
  int failure = 0;
  std::string base;
  std::vector<std::string> components;
};

Parsed parseByRule(std::string_view path, char mappedLetter) {
  Parsed parsed;
  if (path.empty()) return {failure::kBadFileNumber, {}, {}};
  std::string_view rest = path;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) {
    if (folded(path[0]) != mappedLetter) return {failure::kDeviceUnavailable, {}, {}};
    parsed.base = driveRoot();
    rest.remove_prefix(2);
  } else if (isSeparator(path[0])) {
    parsed.base = "/";
  }
  for (const char c : rest) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || std::string_view(":<>|\"*?").find(c) != std::string_view::npos) {
      return {failure::kBadFileName, {}, {}};
    }
  }
  if (rest.empty() || isSeparator(rest.back())) return {failure::kBadFileNumber, {}, {}};
  std::string name;
  for (const char c : rest) {
    if (!isSeparator(c)) {
      name += c;
    } else if (!name.empty()) {
      parsed.components.push_back(std::move(name));
      name.clear();
    }
  }
  parsed.components.push_back(name);
  int depth = 0;
  for (const std::string& component : parsed.components) {
    if (component == "..") --depth;
    if (component != "." && component != "..") ++depth;
    if (drive && depth < 0) return {failure::kPathNotFound, {}, {}};
  }
  return parsed;
}

std::string joined(std::string path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

struct Resolved {
  int failure = 0;  // -1: some failure of a system call (any number of the table)
  std::string hostPath;
  bool exists = false;
};

int statOf(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0 ? 0 : errno;
}

Resolved resolveByModel(const Parsed& parsed) {
  std::string exact = parsed.base;
  for (const std::string& component : parsed.components) exact = joined(exact, component);
  struct stat info {};
  const int exactError = statOf(exact, info);
  if (exactError == 0) return {0, exact, true};
  if (exactError != ENOENT && exactError != ENOTDIR) return {-1, {}, false};
  std::string prefix = parsed.base;
  bool exists = false;
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    const bool last = i + 1 == parsed.components.size();
    const std::string& name = parsed.components[i];
    const std::string candidate = joined(prefix, name);
    const int error = statOf(candidate, info);
    if (error != 0 && error != ENOENT && error != ENOTDIR) return {-1, {}, false};
    if (error == 0 && (last || S_ISDIR(info.st_mode))) {
      prefix = candidate;
      exists = last;
      continue;
    }
    std::optional<std::string> match;
    if (name != "." && name != "..") {
      DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
      if (dir == nullptr) return {errno == ENOENT || errno == ENOTDIR ? 76 : -1, {}, false};
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string n = entry->d_name;
        if (n != "." && n != ".." && n != name && equalButCase(n, name)) names.push_back(n);
      }
      ::closedir(dir);
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        if (statOf(joined(prefix, n), info) == 0 && (last || S_ISDIR(info.st_mode))) {
          match = n;
          break;
        }
      }
    }
    if (match) {
      prefix = joined(prefix, *match);
      exists = last;
    } else if (last) {
      prefix = candidate;
      exists = false;
    } else {
      return {failure::kPathNotFound, {}, false};
    }
  }
  return {0, prefix, exists};
}

// The path with "." and ".." taken lexically; false when it climbs above its start.
bool staysWithin(std::string_view root, std::string_view path) {
  if (path.substr(0, root.size()) != root) return false;
  int depth = 0;
  std::string name;
  const std::string rest = std::string(path.substr(root.size())) + "/";
  for (const char c : rest) {
    if (c != '/') {
      name += c;
      continue;
    }
    if (name == "..") --depth;
    if (!name.empty() && name != "." && name != "..") ++depth;
    if (depth < 0) return false;
    name.clear();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  makeTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char letter = static_cast<char>('A' + data[0] % 26);
  const std::string_view path = fuzz::asBytes(data + 1, size - 1);
  platform::PosixFileSystem fileSystem;
  platform::DriveTable drives;
  drives.map((data[0] & 0x80) != 0 ? static_cast<char>(letter - 'A' + 'a') : letter,
             (data[0] & 0x40) != 0 ? driveRoot() + "//" : driveRoot());

  const Parsed parsed = parseByRule(path, letter);
  std::string exact;
  const int exactFailure = fuzz::failureOf([&] { exact = platform::exactHostPath(drives, path); });
  fuzz::require(exactFailure == parsed.failure);
  if (parsed.failure != 0) {
    fuzz::require(fuzz::failureOf([&] { platform::locateDosPath(fileSystem, drives, path); }) ==
                  parsed.failure);
    return 0;
  }
  std::string expectedExact = parsed.base;
  for (const std::string& component : parsed.components) {
    expectedExact = joined(expectedExact, component);
  }
  fuzz::require(exact == expectedExact);
  // Paths from the machine's root, or climbing out of the scratch directory, are not walked.
  if (parsed.base == "/" || !staysWithin("", exact)) return 0;

  platform::LocatedPath located;
  const int locateFailure =
      fuzz::failureOf([&] { located = platform::locateDosPath(fileSystem, drives, path); });
  const Resolved expected = resolveByModel(parsed);
  if (expected.failure == -1) {
    fuzz::require(fuzz::inFailureTable(locateFailure));
    return 0;
  }
  fuzz::require(locateFailure == expected.failure);
  if (locateFailure != 0) return 0;
  fuzz::require(located.hostPath == expected.hostPath);
  fuzz::require(located.exists == expected.exists);
  if (!parsed.base.empty()) fuzz::require(staysWithin(driveRoot(), located.hostPath));
  return 0;
}
