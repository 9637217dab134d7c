// A second reading of the line and list-item readers' rules (runtime/text_files.hpp), written from
// their contracts over a byte string held in memory, so the targets can hold the real readers to
// it. Deliberately plain: one position in a string, one rule per branch, nothing shared with the
// real readers but the contract.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace jarvok::fuzz {

class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view bytes) : bytes_(bytes) {}

  // True when no byte is left or the next one is 26.
  bool atEnd() const { return at_ >= bytes_.size() || bytes_[at_] == '\x1A'; }
  std::size_t position() const { return at_; }

  // A line, or nothing where the real reader raises "input past end".
  std::optional<std::string> line() {
    if (atEnd()) return std::nullopt;
    std::string out;
    while (!atEnd()) {
      const char c = bytes_[at_++];
      if (c == '\r') {
        skip('\n');
        return out;
      }
      if (c == '\0') continue;
      out += c;
      if (c == '\n' && skip('\r')) out += '\r';
    }
    return out;
  }

  // An item, or nothing where the real reader raises "input past end".
  std::optional<std::string> item(bool lineFeedEnds) {
    blanks();
    if (atEnd()) return std::nullopt;
    std::string out;
    const bool quoted = skip('"');
    if (quoted) {
      while (!atEnd()) {
        const char c = bytes_[at_++];
        if (c == '"') break;
        if (c != '\0') out += c;
      }
      blanks();
      if (!skip(',')) {
        if (skip('\r')) {
          skip('\n');
        } else if (lineFeedEnds) {
          skip('\n');
        }
      }
    } else {
      while (!atEnd()) {
        const char c = bytes_[at_++];
        if (c == ',') break;
        if (c == '\r') {
          skip('\n');
          break;
        }
        if (c == '\n') {
          if (lineFeedEnds) break;
          skip('\r');
          continue;
        }
        if (c != '\0') out += c;
      }
    }
    std::size_t lead = 0;
    while (lead < out.size() && (out[lead] == ' ' || out[lead] == '\t' || out[lead] == '\n')) {
      ++lead;
    }
    out.erase(0, lead);
    if (!quoted) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
  }

  void blanks() {
    while (skip(' ')) {
    }
  }

 private:
  // Consumes the next byte when it is `c` (never a byte 26 or past the end).
  bool skip(char c) {
    if (at_ < bytes_.size() && bytes_[at_] == c && c != '\x1A') {
      ++at_;
      return true;
    }
    return false;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace jarvok::fuzz
