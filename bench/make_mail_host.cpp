// make_mail_host: a host folder of real mail, for the benchmarks.
//
//   make_mail_host --strings FILE --out DIR [--sysop CALL] MAILDIR...
//
// Every file ending in .txt in the MAILDIRs (in the order given, by name within each) becomes one
// message, numbered from 2 in that order: its bytes, cut to the longest body a run reads, are
// the body MAIL/KV<n>.MSG; its To header (the first six bytes of the value) and Subject header
// (up to the title's width) are the record's To address and title, from N0MAIL, status 0. DIR
// (which must not exist or be empty) also gets PARMS.KV, the index MSGINDEX.KV (record 1 a dummy
// no run reads), the stop list JARVOK/STOPLIST.CFG (high-water mark 0, the stop strings of FILE,
// one a line), stop-strings.txt (the search texts folded to upper case, for ripgrep and grep)
// and corpus-summary.txt with the number of messages a run must hold ("must-hold").
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/stop_list.hpp"
#include "corpus.hpp"
#include "msgbase/index_record.hpp"
#include "msgbase/message_body.hpp"
#include "screening/stop_matcher.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path strings;
  fs::path out;
  std::string sysop = "G4KVS";
  std::vector<fs::path> mail;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "make_mail_host: " << why << "\n"
            << "usage: make_mail_host --strings FILE --out DIR [--sysop CALL] MAILDIR...\n";
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--strings" || name == "--out" || name == "--sysop") {
      if (i + 1 >= argc) usage(std::string(name) + " needs a value");
      const std::string value = argv[++i];
      if (name == "--strings") options.strings = value;
      if (name == "--out") options.out = value;
      if (name == "--sysop") options.sysop = value;
    } else {
      options.mail.emplace_back(argv[i]);
    }
  }
  if (options.strings.empty() || options.out.empty() || options.mail.empty()) {
    usage("--strings, --out and a mail folder are needed");
  }
  return options;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The value of the first header line "Name: value" before the first empty line, blanks around
// it removed; empty when there is none.
std::string headerValue(std::string_view mail, std::string_view name) {
  std::size_t at = 0;
  while (at < mail.size()) {
    const std::size_t end = std::min(mail.find('\n', at), mail.size());
    std::string_view line = mail.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line.size() > name.size() && line[name.size()] == ':' &&
        jarvok::bench::folded(line.substr(0, name.size())) == jarvok::bench::folded(name)) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      return std::string(value);
    }
    at = end + 1;
  }
  return {};
}

std::vector<fs::path> mailFiles(const std::vector<fs::path>& folders) {
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    std::vector<fs::path> here;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".txt") here.push_back(entry);
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

void writeHost(const Options& options) {
  if (fs::exists(options.out) && !fs::is_empty(options.out)) {
    throw std::runtime_error(options.out.string() + " exists and is not empty");
  }
  fs::create_directories(options.out / "MAIL");
  fs::create_directories(options.out / "JARVOK");
  std::vector<std::string> searchTexts;
  std::string stopList = " 0\r\n";
  std::string plainStrings;
  const std::string strings = readFile(options.strings);
  for (std::size_t at = 0; at < strings.size();) {
    const std::size_t end = std::min(strings.find('\n', at), strings.size());
    const std::string line = strings.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    // The text searched for, as a run takes it from the stop list (percent padding resolved).
    const std::string search = jarvok::removePercentPadding(line);
    searchTexts.push_back(search);
    stopList += line + "\r\n";
    plainStrings += jarvok::bench::folded(search) + "\n";
  }
  const jarvok::StopMatcher matcher(searchTexts);
  jarvok::bench::writeFile(options.out / "JARVOK" / "STOPLIST.CFG", stopList);
  jarvok::bench::writeFile(options.out / "stop-strings.txt", plainStrings);
  jarvok::bench::writeFile(options.out / "PARMS.KV",
                           ";JARVOK_DIR = JARVOK\\\r\nKV_SIGN = " + options.sysop +
                               "\r\nMSG_FILE = MSGINDEX.KV\r\nMSG_DIR = MAIL\\\r\n");

  const auto dummy = jarvok::bench::indexRecord(1, 0, "ALL", options.sysop, "Mailbox index");
  std::string index(reinterpret_cast<const char*>(dummy.data()), dummy.size());
  unsigned number = 1;
  std::size_t mustHold = 0;
  std::size_t bodyBytes = 0;
  for (const fs::path& file : mailFiles(options.mail)) {
    if (++number > 65535) throw std::runtime_error("more than 65,534 messages");
    std::string body = readFile(file);
    if (body.size() > jarvok::kMaxBodyLength) body.resize(jarvok::kMaxBodyLength);
    const std::string to = headerValue(body, "To");
    const std::string title = headerValue(body, "Subject");
    const auto record = jarvok::bench::indexRecord(number, 0, to, "N0MAIL", title);
    index.append(reinterpret_cast<const char*>(record.data()), record.size());
    jarvok::bench::writeFile(options.out / "MAIL" / ("KV" + std::to_string(number) + ".MSG"), body);
    bodyBytes += body.size();
    jarvok::IndexRecord decoded;
    jarvok::decodeIndexRecord(record, decoded);
    const std::string_view text =
        std::string_view(body).substr(jarvok::forwardingHeaderLength(body));
    if (!body.empty() && matcher.match(decoded.toAddress, decoded.title, text)) ++mustHold;
  }
  jarvok::bench::writeFile(options.out / "MSGINDEX.KV", index);
  std::string summary;
  summary += "messages " + std::to_string(number - 1) + "\n";
  summary += "strings " + std::to_string(searchTexts.size()) + "\n";
  summary += "body-bytes " + std::to_string(bodyBytes) + "\n";
  summary += "screened " + std::to_string(number - 1) + "\n";
  summary += "must-hold " + std::to_string(mustHold) + "\n";
  jarvok::bench::writeFile(options.out / "corpus-summary.txt", summary);
  std::cout << summary;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    writeHost(parseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "make_mail_host: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
