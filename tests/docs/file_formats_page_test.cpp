// The file-format manual page, man/jarvok.5, against the reference doc/file-formats.md: the key
// table and the index record layout must agree row for row, every example block of the page must
// stand in an example of the reference, and every report line the page shows as a template must
// be one the reference's tables give. So neither can change without the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

using Lines = std::vector<std::string>;

std::filesystem::path sourceFile(std::string_view name) {
  return std::filesystem::path(JARVOK_SOURCE_DIR) / name;
}

Lines splitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The text a line of a no-fill block shows: font changes dropped, the escapes the page uses
// turned into their characters.
std::string roffText(std::string line) {
  for (const char* font : {"\\fI", "\\fB", "\\fR", "\\fP"}) replaceAll(line, font, "");
  replaceAll(line, "\\&", "");
  replaceAll(line, "\\-", "-");
  replaceAll(line, "\\(dq", "\"");
  replaceAll(line, "\\(aq", "'");
  replaceAll(line, "\\ ", " ");
  replaceAll(line, "\\e", "\\");
  return line;
}

// The text of reference markup: code spans and emphasis lose their marks, a shown blank (U+2423)
// and a shown line end (U+240D U+240A) become what they show.
std::string markdownText(std::string cell) {
  replaceAll(cell, "\u240D\u240A", "");
  replaceAll(cell, "\u2423", " ");
  std::string text;
  for (const char c : cell) {
    if (c != '`' && c != '*') text += c;
  }
  return text;
}

// The line a table cell of code spans and emphasised placeholders stands for: the code spans'
// bytes and the placeholders joined, the blanks between them in the markup left out
// ("`SP ` *call*" is "SP call").
std::string literalLine(std::string_view cell) {
  std::string text;
  char inside = 0;  // '`' or '*' while in a span
  for (const char c : cell) {
    if (inside == 0 && (c == '`' || c == '*')) {
      inside = c;
    } else if (inside == c) {
      inside = 0;
    } else if (inside != 0) {
      text += c;
    }
  }
  return markdownText(text);
}

// A no-fill (.EX) block of the page, with the kind its "checked:" comment gives ("" for a plain
// example).
struct PageBlock {
  std::string kind;
  Lines lines;
};

std::vector<PageBlock> pageBlocks(const Lines& page) {
  std::vector<PageBlock> blocks;
  std::string kind;
  bool inBlock = false;
  for (const std::string& line : page) {
    if (inBlock) {
      if (line == ".EE") {
        inBlock = false;
        kind.clear();
      } else {
        blocks.back().lines.push_back(roffText(line));
      }
    } else if (line.starts_with(".\\\" checked: ")) {
      kind = line.substr(std::string_view(".\\\" checked: ").size());
    } else if (line == ".EX") {
      blocks.push_back({kind, {}});
      inBlock = true;
    }
  }
  return blocks;
}

std::vector<PageBlock> blocksOfKind(const std::vector<PageBlock>& blocks, std::string_view kind) {
  std::vector<PageBlock> found;
  std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(found),
               [&](const PageBlock& block) { return block.kind == kind; });
  return found;
}

// A table of the reference: its header cells and its rows of cells, as written.
struct DocTable {
  Lines header;
  std::vector<Lines> rows;
};

Lines tableCells(const std::string& line) {
  Lines cells;
  std::size_t start = 1;
  for (std::size_t bar = line.find('|', start); bar != std::string::npos;
       bar = line.find('|', start)) {
    cells.push_back(trim(line.substr(start, bar - start)));
    start = bar + 1;
  }
  return cells;
}

struct Reference {
  std::vector<DocTable> tables;
  std::vector<Lines> examples;  // the lines of every fenced block

  const DocTable& table(std::string_view firstHeader) const {
    for (const DocTable& t : tables) {
      if (!t.header.empty() && t.header.front() == firstHeader) return t;
    }
    ADD_FAILURE() << "the reference has no table headed " << firstHeader;
    static const DocTable none;
    return none;
  }
};

Reference readReference() {
  Reference doc;
  bool inFence = false;
  bool inTable = false;
  for (const std::string& line : splitLines(readFile(sourceFile("doc/file-formats.md")))) {
    if (line.starts_with("```")) {
      if (!inFence) doc.examples.emplace_back();
      inFence = !inFence;
    } else if (inFence) {
      doc.examples.back().push_back(markdownText(line));
    } else if (line.starts_with("|")) {
      if (!inTable) {
        doc.tables.push_back({tableCells(line), {}});
      } else if (!line.starts_with("|---")) {
        doc.tables.back().rows.push_back(tableCells(line));
      }
      inTable = true;
      continue;
    }
    inTable = false;
  }
  return doc;
}

class FileFormatsPage : public ::testing::Test {
 protected:
  Reference doc_ = readReference();
  std::vector<PageBlock> page_ = pageBlocks(splitLines(readFile(sourceFile("man/jarvok.5"))));
};

// Splits a table line of the page into `columns` cells at runs of blanks; the last cell takes the
// rest of the line, blanks and all.
Lines pageColumns(const std::string& line, std::size_t columns) {
  Lines cells;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos && cells.size() + 1 < columns) {
    const std::size_t end = line.find(' ', at);
    cells.push_back(line.substr(at, end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  if (at != std::string::npos) cells.push_back(trim(line.substr(at)));
  return cells;
}

TEST_F(FileFormatsPage, RecordLayoutMatchesTheReferenceRowForRow) {
  const auto blocks = blocksOfKind(page_, "record");
  ASSERT_EQ(blocks.size(), 1u);
  std::vector<Lines> pageRows;
  for (std::size_t i = 1; i < blocks[0].lines.size(); ++i) {
    pageRows.push_back(pageColumns(blocks[0].lines[i], 3));
  }
  std::vector<Lines> docRows;
  for (const Lines& row : doc_.table("Offset").rows) {
    ASSERT_GE(row.size(), 3u);
    docRows.push_back({row[0], row[1], markdownText(row[2])});
  }
  EXPECT_EQ(pageRows, docRows);
  // The fields follow each other without a gap and fill the 272-byte record.
  int next = 0;
  for (const Lines& row : docRows) {
    EXPECT_EQ(std::stoi(row[0]), next) << row[2];
    next = std::stoi(row[0]) + std::stoi(row[1]);
  }
  EXPECT_EQ(next, 272);
}

TEST_F(FileFormatsPage, KeyTableMatchesTheReferenceRowForRow) {
  const auto blocks = blocksOfKind(page_, "keys");
  ASSERT_EQ(blocks.size(), 1u);
  std::vector<Lines> pageRows;
  for (std::size_t i = 1; i < blocks[0].lines.size(); ++i) {
    pageRows.push_back(pageColumns(blocks[0].lines[i], 3));
  }
  std::vector<Lines> docRows;
  for (const Lines& row : doc_.table("Key").rows) {
    ASSERT_GE(row.size(), 3u);
    docRows.push_back({markdownText(row[0]), row[1], markdownText(row[2])});
  }
  EXPECT_EQ(pageRows, docRows);
  EXPECT_EQ(docRows.size(), 4u);
}

bool standsIn(const Lines& block, const Lines& example) {
  return std::search(example.begin(), example.end(), block.begin(), block.end()) != example.end();
}

TEST_F(FileFormatsPage, EveryExampleStandsInAnExampleOfTheReference) {
  const auto blocks = blocksOfKind(page_, "");
  EXPECT_GE(blocks.size(), 5u) << "the page's examples were not found";
  for (const PageBlock& block : blocks) {
    const bool found =
        std::any_of(doc_.examples.begin(), doc_.examples.end(),
                    [&](const Lines& example) { return standsIn(block.lines, example); });
    std::string shown;
    for (const std::string& line : block.lines) shown += visible(line) + "\n";
    EXPECT_TRUE(found) << "no example of the reference holds these lines:\n" << shown;
  }
}

TEST_F(FileFormatsPage, EveryReportTemplateLineIsOneOfTheReference) {
  Lines literals;
  for (const DocTable& table : doc_.tables) {
    for (const Lines& row : table.rows) {
      for (const std::string& cell : row) {
        if (cell.find('`') != std::string::npos) literals.push_back(literalLine(cell));
      }
    }
  }
  const auto blocks = blocksOfKind(page_, "template");
  std::size_t lines = 0;
  for (const PageBlock& block : blocks) {
    for (const std::string& line : block.lines) {
      ++lines;
      EXPECT_TRUE(std::find(literals.begin(), literals.end(), line) != literals.end())
          << "the reference's tables give no line '" << visible(line) << "'";
    }
  }
  EXPECT_EQ(lines, 7u) << "the report's header, entry and place lines";
}

}  // namespace
}  // namespace jarvok::testing
