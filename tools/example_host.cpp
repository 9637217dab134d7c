// The bundled example host, built from a table of messages.
#include "example_host.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "msgbase/index_layout.hpp"

namespace jarvok::example {

namespace {

namespace layout = index_layout;

// Feeds only the KV_SIGN line of PARMS.KV. The same call sign is written out again in the route
// lines, in several messages and in recordOf, so a change here has to be carried to those places
// by hand.
constexpr std::string_view kSysop = "N0CALL";

// Copies every line into one string, each with its own CR LF, the last one too. Because it copies,
// the views passed in need to live only until the call returns.
std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (const auto line : lines) {
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

// One row of the table from which both the index record and the message file are made. It owns no
// text: the views point at string literals, and the two lists point at arrays that live as long as
// the table itself, since it is a namespace-scope constant initialized in braces. A Message built
// from temporary strings or lists inside a function would point at storage that is soon gone.
struct Message {
  // Goes into two bytes of the index record and into the name of the message file, so it must be
  // unique and at most 65535. Message 1013 becomes MAIL/KV1013.MSG.
  int number;
  // Stored as a single byte, so values from 0 to 255 fit. Most rows have 0.
  int status;
  std::string_view to;
  std::string_view from;
  std::string_view atBbs;  // the addressee's home BBS
  std::string_view title;
  std::initializer_list<std::string_view> route;  // the forwarding header lines, "R:" first
  std::initializer_list<std::string_view> text;   // the message text proper
};

// The host's messages, oldest first. Messages up to 1012 were screened by an earlier run.
const Message kMessages[] = {
    {1001,
     0,
     "ALL",
     "N1ABC",
     "NOAM",
     "Welcome to the new mailbox",
     {"R:240301/0800Z @:N0CALL.#NCA.CA.USA.NOAM #:2210 [Riverside]"},
     {"Hello all,", "", "The new mailbox is up on 145.050. Please check in.", "", "73 de N1ABC"}},
    {1002,
     0,
     "N0CALL",
     "K2DEF",
     "",
     "Thanks for the link",
     {"R:240301/1015Z @:N0CALL.#NCA.CA.USA.NOAM #:2214 [Riverside]"},
     {"The link to the valley node works fine now.", "73 de K2DEF"}},
    {1003,
     2,
     "ALL",
     "W3GHI",
     "WW",
     "Solar cycle update",
     {"R:240301/1502Z @:W3BBS.#EPA.PA.USA.NOAM #:8841 [Hilltop]",
      "R:240301/1540Z @:N0CALL.#NCA.CA.USA.NOAM #:2219 [Riverside]"},
     {"Sunspot numbers keep climbing. 10 m opens most afternoons.", "", "73 de W3GHI"}},
    {1004,
     0,
     "ALL",
     "KB4JKL",
     "NOAM",
     "Repeater maintenance",
     {"R:240302/0700Z @:N0CALL.#NCA.CA.USA.NOAM #:2225 [Riverside]"},
     {"The hill repeater will be off the air Saturday morning.", "73 de KB4JKL"}},
    {1005,
     0,
     "ALL",
     "KX9ZZ",
     "WW",
     "Cheap VIAGRA online",
     {"R:240302/2311Z @:KX9BBS.#SIL.IL.USA.NOAM #:0007 [Nowhere]",
      "R:240302/2359Z @:N0CALL.#NCA.CA.USA.NOAM #:2231 [Riverside]"},
     {"Order now."}},
    {1006,
     0,
     "N0CALL",
     "W6MNO",
     "",
     "Packet node question",
     {"R:240303/0930Z @:N0CALL.#NCA.CA.USA.NOAM #:2236 [Riverside]"},
     {"Which port should the new node use?", "73 de W6MNO"}},
    {1007,
     0,
     "ALL",
     "N7PQR",
     "NOAM",
     "Lost and found",
     {"R:240303/1805Z @:N0CALL.#NCA.CA.USA.NOAM #:2240 [Riverside]"},
     {"A handheld was left at the club house. Ask for it at the next meeting.", "73 de N7PQR"}},
    {1008,
     0,
     "ALL",
     "N0CALL",
     "NOAM",
     "Mailbox rules",
     {"R:240304/0800Z @:N0CALL.#NCA.CA.USA.NOAM #:2244 [Riverside]"},
     {"Please keep bulletins on topic. No ads, no chain letters.", "", "73 de N0CALL, sysop"}},
    {1009,
     0,
     "ALL",
     "K8STU",
     "WW",
     "Contest calendar",
     {"R:240304/1210Z @:K8BBS.#NOH.OH.USA.NOAM #:5120 [Lakeside]",
      "R:240304/1301Z @:N0CALL.#NCA.CA.USA.NOAM #:2249 [Riverside]"},
     {"March: DX phone weekend, then the VHF sprint.", "73 de K8STU"}},
    {1010,
     0,
     "K2DEF",
     "N1ABC",
     "",
     "Re: Thanks for the link",
     {"R:240305/0640Z @:N0CALL.#NCA.CA.USA.NOAM #:2253 [Riverside]"},
     {"Glad it works. The antenna still needs a new feed line.", "73 de N1ABC"}},
    {1011,
     0,
     "ALL",
     "W9VWX",
     "NOAM",
     "Emergency net practice",
     {"R:240305/1900Z @:N0CALL.#NCA.CA.USA.NOAM #:2258 [Riverside]"},
     {"Practice net Wednesday 1900 local on the hill repeater.", "73 de W9VWX"}},
    {1012,
     0,
     "ALL",
     "KA1YZA",
     "NOAM",
     "Tower climbing safety",
     {"R:240306/0815Z @:N0CALL.#NCA.CA.USA.NOAM #:2262 [Riverside]"},
     {"Always use a harness and never climb alone.", "73 de KA1YZA"}},
    // New since the last run.
    {1013,
     0,
     "ALL",
     "N1ABC",
     "NOAM",
     "Club meeting Thursday",
     {"R:240306/1700Z @:N0CALL.#NCA.CA.USA.NOAM #:2270 [Riverside]"},
     {"The club meets Thursday at 7 pm. Agenda: field day planning.", "73 de N1ABC"}},
    {1014,
     0,
     "ALL",
     "KB2XYZ",
     "NOAM",
     "Swap meet on Sunday",
     {"R:240306/1902Z @:K2BBS.#NNJ.NJ.USA.NOAM #:3310 [Bayview]",
      "R:240306/1930Z @:N0CALL.#NCA.CA.USA.NOAM #:2274 [Riverside]"},
     {"Tables open at 8 am.", "Bring cash for the tables, the gate takes no cards.",
      "73 de KB2XYZ"}},
    {1015,
     0,
     "SYSOP",
     "W3DEF",
     "",
     "Hamfest cashier",
     {"R:240307/0810Z @:N0CALL.#NCA.CA.USA.NOAM #:2279 [Riverside]"},
     {"Can the club cashier take tickets at the hamfest again?", "73 de W3DEF"}},
    {1016,
     0,
     "ALL",
     "N0CALL",
     "NOAM",
     "No LOTTERY or CRYPTO ads",
     {"R:240307/0900Z @:N0CALL.#NCA.CA.USA.NOAM #:2283 [Riverside]"},
     {"Ads for a lottery or crypto coins are held by the mailbox.", "73 de N0CALL, sysop"}},
    {1017,
     0,
     "ALL",
     "K4GHI",
     "WW",
     "APRS digipeater update",
     {"R:240307/1111Z @:N9SPAM.#SIL.IL.USA.NOAM #:0012 [Nowhere]",
      "R:240307/1203Z @:K4BBS.#NGA.GA.USA.NOAM #:7730 [Pinecrest]",
      "R:240307/1240Z @:N0CALL.#NCA.CA.USA.NOAM #:2288 [Riverside]"},
     {"The digipeater on the ridge now runs the new firmware.", "73 de K4GHI"}},
    {1018,
     0,
     "ALL",
     "KX9ZZ",
     "WW",
     "Your account",
     {"R:240307/1300Z @:KX9BBS.#SIL.IL.USA.NOAM #:0015 [Nowhere]",
      "R:240307/1345Z @:N0CALL.#NCA.CA.USA.NOAM #:2291 [Riverside]"},
     {"Your mailbox account will be closed.", "Click here to keep it: www.example.invalid"}},
    {1019,
     0,
     "N9SPAM",
     "K5LMN",
     "",
     "Re: your offer",
     {"R:240307/1420Z @:N0CALL.#NCA.CA.USA.NOAM #:2295 [Riverside]"},
     {"Please take me off your list.", "73 de K5LMN"}},
    {1020,
     0,
     "ALL",
     "W6OPQ",
     "NOAM",
     "Antenna for sale",
     {"R:240307/1515Z @:N0CALL.#NCA.CA.USA.NOAM #:2299 [Riverside]"},
     {"Five element yagi for 2 m, make an offer.", "73 de W6OPQ"}},
    {1021,
     0,
     "ALL",
     "KC7RST",
     "WW",
     "Work from home, earn big",
     {"R:240307/1602Z @:KC7BBS.#WWA.WA.USA.NOAM #:0420 [Seaside]",
      "R:240307/1650Z @:N0CALL.#NCA.CA.USA.NOAM #:2302 [Riverside]"},
     {"Just two hours a day."}},
    {1022,
     1,
     "ALL",
     "KX9ZZ",
     "WW",
     "CRYPTO coins for all",
     {"R:240307/1710Z @:KX9BBS.#SIL.IL.USA.NOAM #:0018 [Nowhere]",
      "R:240307/1755Z @:N0CALL.#NCA.CA.USA.NOAM #:2306 [Riverside]"},
     {"Buy now."}},
    {1023,
     0,
     "ALL",
     "N8UVW",
     "NOAM",
     "Field day results",
     {"R:240307/1830Z @:N8BBS.#SMI.MI.USA.NOAM #:6611 [Millbrook]",
      "R:240307/1912Z @:N0CALL.#NCA.CA.USA.NOAM #:2310 [Riverside]"},
     {"We made 1,204 contacts on four bands.", "Thanks to everyone who helped set up.",
      "73 de N8UVW"}},
    {1024,
     0,
     "ALL",
     "KX9ZZ",
     "WW",
     "Good news for you",
     {"R:240307/2001Z @:KX9BBS.#SIL.IL.USA.NOAM #:0021 [Nowhere]",
      "R:240307/2044Z @:N0CALL.#NCA.CA.USA.NOAM #:2314 [Riverside]"},
     {"Dear friend,", "you have won the national Lottery!"}},
    {1025,
     0,
     "WINNER",
     "KA1WXY",
     "",
     "Claim your prize",
     {"R:240307/2130Z @:N0CALL.#NCA.CA.USA.NOAM #:2317 [Riverside]"},
     {"Send your name and address."}},
    {1026,
     0,
     "ALL",
     "KX9ZZ",
     "WW",
     "Lottery results inside",
     {"R:240307/2205Z @:KX9BBS.#SIL.IL.USA.NOAM #:0024 [Nowhere]",
      "R:240307/2249Z @:N0CALL.#NCA.CA.USA.NOAM #:2321 [Riverside]"},
     {"Results, and cheap viagra too."}},
    {1027,
     0,
     "ALL",
     "N0CALL",
     "NOAM",
     "Weekly bulletin",
     {"R:240307/2300Z @:N0CALL.#NCA.CA.USA.NOAM #:2325 [Riverside]"},
     {"Mail from KX9ZZ about crypto coins and click here links is held.", "",
      "73 de N0CALL, sysop"}},
    {1028,
     32,
     "ALL",
     "KD9ABC",
     "WW",
     "Cheap Viagra",
     {"R:240307/2315Z @:KD9BBS.#SIL.IL.USA.NOAM #:0101 [Nowhere]",
      "R:240307/2340Z @:N0CALL.#NCA.CA.USA.NOAM #:2328 [Riverside]"},
     {"Best prices."}},
    {1029,
     0,
     "ALL",
     "W9XYZ",
     "NOAM",
     "Net tonight 0200Z",
     {"R:240308/0010Z @:N0CALL.#NCA.CA.USA.NOAM #:2331 [Riverside]"},
     {"Check-ins welcome on the hill repeater.", "73 de W9XYZ"}},
    // Killed by the host, waiting to be purged: never screened.
    {1030,
     40,
     "ALL",
     "KX9ZZ",
     "WW",
     "FREE MONEY",
     {"R:240308/0100Z @:KX9BBS.#SIL.IL.USA.NOAM #:0030 [Nowhere]",
      "R:240308/0144Z @:N0CALL.#NCA.CA.USA.NOAM #:2334 [Riverside]"},
     {"Free money for all."}},
};

// Writes a text field as a length byte followed by the characters, with no terminator. "ALL" at
// offset 16 would give 3 in byte 16 and the letters in bytes 17 to 19. The bytes after a short
// text are not touched, so padding is whatever the record held before, which is zero in recordOf.
void putText(IndexRecordBytes& record, std::size_t lengthOffset, std::size_t width,
             std::string_view text) {
  record[lengthOffset] = static_cast<unsigned char>(text.size());
  // Copying stops at the field's width, so that a longer text cannot run into the bytes behind the
  // field.
  for (std::size_t i = 0; i < text.size() && i < width; ++i) {
    record[lengthOffset + 1 + i] = static_cast<unsigned char>(text[i]);
  }
}

// Stores the lowest byte first, whatever the byte order of the machine. Number 1013 is 0x03F5, so
// with width 2 the byte at `offset` is 0xF5 and the next one 0x03. Bits above the width are
// dropped: 70000 in two bytes would read back as 4464.
void putLittleEndian(IndexRecordBytes& record, std::size_t offset, std::uint32_t value,
                     std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    record[offset + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  }
}

// Builds the content of a message file: the route lines, one empty line, then the text, with CR LF
// after each. The empty line is what divides header from text, and it is written even if a list is
// empty. For message 1005 the sizes are 59 + 61 for the route, 2 for the empty line and 12 for
// "Order now.", which makes 134 bytes.
std::string bodyOf(const Message& m) {
  std::string body;
  for (const auto line : m.route) body += std::string(line) + "\r\n";
  body += "\r\n";
  for (const auto line : m.text) body += std::string(line) + "\r\n";
  return body;
}

// Lays out one message as a fixed-size index record, partly at offsets from index_layout and
// partly at plain numbers for fields that have no name there. `bodySize` has to be the size of the
// very string written to the message file; for message 1005 it is 134, stored as 0x86 in byte 5
// and zeros in bytes 6 to 8.
IndexRecordBytes recordOf(const Message& m, std::size_t bodySize) {
  // Zeroed first, because the calls below fill only parts of the record; the rest must not depend
  // on what was in memory.
  IndexRecordBytes record{};
  putLittleEndian(record, layout::kNumberOffset, static_cast<std::uint32_t>(m.number), 2);
  record[layout::kStatusOffset] = static_cast<unsigned char>(m.status);
  // The host keeps the body size and its own bookkeeping in bytes Jarvok does not read.
  putLittleEndian(record, 5, static_cast<std::uint32_t>(bodySize), 4);
  putText(record, layout::kToLengthOffset, layout::kToWidth, m.to);
  // The length is in byte 16 and the text in bytes 17 to 26. The six messages to a single
  // addressee have an empty atBbs, which gives length 0 and leaves the field zero.
  putText(record, 16, 10, m.atBbs);
  putText(record, layout::kFromLengthOffset, layout::kFromWidth, m.from);
  // Every record gets the same text here: 6 in byte 67, the call sign in bytes 68 to 73, zeros up
  // to byte 77.
  putText(record, 67, 10, "N0CALL");
  // An odd status here is a hold the sysop made at the host, which sets no hold marker: a hold
  // marker on a message newer than the mark would be a hold of a run that did not finish.
  putText(record, layout::kTitleLengthOffset, layout::kTitleWidth, m.title);
  return record;
}

}  // namespace

// Builds the whole host in memory and writes nothing to disk; each call gives the same files
// afresh. The order is fixed: PARMS.KV, the stop list, the index, then one file for each message
// in table order, 33 files for the 30 messages. Paths are relative and use forward slashes, while
// the settings inside PARMS.KV use backslashes.
std::vector<HostFile> exampleHostFiles() {
  std::vector<HostFile> files;
  // MSG_FILE and MSG_DIR name the same places as the paths given to the index and message files
  // below, so they have to change together. The string made for KV_SIGN is a temporary; it lasts
  // until the end of this statement, and crlfLines has copied it by then.
  files.push_back({"PARMS.KV", crlfLines({
                                   "; KV mail host parameters",
                                   ";JARVOK_DIR = JARVOK\\",
                                   "BBS_NAME = RIVERSIDE MAILBOX",
                                   "KV_SIGN = " + std::string(kSysop),
                                   "MSG_FILE = MAIL\\MESSAGES.IDX",
                                   "MSG_DIR = MAIL\\",
                                   "FWD_FILE = FORWARD.KV",
                                   "MAX_USERS = 8",
                               })});
  // The first line goes with the table: messages up to 1012 count as screened, so 1013 to 1030 are
  // the new ones. The phrases and the messages are tuned to each other. N9SPAM, for one, is a
  // station in the route of 1017 and the addressee of 1019, and WINNER is the addressee of 1025,
  // while UNSUBSCRIBE appears in no message. Rewording either side changes what the example shows.
  files.push_back({"JARVOK/STOPLIST.CFG", crlfLines({
                                              "1012",
                                              "VIAGRA",
                                              "WORK FROM HOME",
                                              "% CASH %",
                                              "CRYPTO",
                                              "LOTTERY",
                                              "N9SPAM",
                                              "CLICK HERE",
                                              "FREE MONEY",
                                              "UNSUBSCRIBE",
                                              "MAKE MONEY FAST",
                                              "WINNER",
                                              "ACT NOW",
                                          })});
  // Because of this zero-filled record, message 1001 is record 2 and message 1030 is record 31;
  // leaving it out would shift every message by one.
  std::string index(kIndexRecordLength, '\0');  // record 1, the host's dummy record
  for (const auto& m : kMessages) {
    // Made before the record, which needs its size. The same string becomes the file's content, so
    // the size in the index and the file agree.
    const std::string body = bodyOf(m);
    const IndexRecordBytes record = recordOf(m, body.size());
    // Appended with an explicit length, since a record is full of zero bytes and would be cut at
    // the first one if taken as a C string.
    index.append(reinterpret_cast<const char*>(record.data()), record.size());
    files.push_back({"MAIL/KV" + std::to_string(m.number) + ".MSG", body});
  }
  // The index is complete only after the loop, so it is put in late, at position 2. That counts on
  // exactly two files, PARMS.KV and the stop list, having been added before the messages; another
  // one added there needs a new position here.
  files.insert(files.begin() + 2, HostFile{"MAIL/MESSAGES.IDX", index});
  return files;
}

}  // namespace jarvok::example
