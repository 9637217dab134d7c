// The host folder the run fuzzer builds from its input.
//
// The input is read as a stream of choices, each a byte (0 when the input is used up, so a short
// input gives an ordinary host: the parameter file in the usual order, a mark of 0, bodies in
// MAIL\). It chooses:
// - the layout: the stop list in the host folder or in STOP\ (either case), the index beside it
//   or in the mail folder, the bodies' names in upper or lower case;
// - PARMS.KV: key spellings (case, prefix forms, blanks), their order, a key twice or missing,
//   values that name the files or not (missing folders, no separator, an empty value), noise
//   lines, lone CR or LF line ends, a byte 26; or no parameter file at all;
// - the stop list: its first item (the mark in several forms, a stop string, empty, quoted),
//   entries plain, quoted, percent-padded, joined by commas, with blanks and tabs, raw bytes, up
//   to past the 99th, assorted line ends; or an empty or missing stop list;
// - the index: up to 49 records (numbers in runs, repeats, jumps and wraps; statuses around the
//   limits; To, From and title texts with odd length bytes; hold markers), a partial record;
// - the bodies: missing, empty, of a few bytes to several KB, at the 32,766-byte limit and just
//   past it, with forwarding headers, with a stop string placed at a chosen letter;
// - a read-only index or stop list, an earlier report or a folder in its place;
// - the clock, and for about a quarter of the inputs one file-call fault (now and then with every
//   close failing from then on too, so that a failure handling meets a failure); whether a clean
//   run follows the first.
#pragma once

#include <string_view>
#include <vector>

#include "base/date_time.hpp"
#include "run_reference.hpp"
#include "support/faulty_file_system.hpp"

namespace jarvok::fuzz {

struct FuzzedHost {
  HostTree tree;
  LocalTime clock;
  std::vector<testing::Fault> faults;  // none, one, or one and a failing close after it
  bool secondRun = false;  // a clean run follows: always after a fault, else for a third
};

FuzzedHost fuzzedHost(std::string_view bytes);

}  // namespace jarvok::fuzz
