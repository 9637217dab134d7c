// The bundled example host: a small KV host folder to run jarvok on.
//
// A sysop N0CALL, a stop list of a dozen strings with a high-water mark of 1012, and an index of
// 30 messages (1001 to 1030; record 1 is the host's dummy record) whose bodies carry forwarding
// headers. Among the new messages are the sysop's own, one already held, one with a status above
// 33, and messages that hit in the To address, the subject and the text. All text files have
// CR LF line ends. examples/host holds exactly these files; tools/make-example-host writes them.
#pragma once

#include <string>
#include <vector>

namespace jarvok::example {

struct HostFile {
  std::string name;   // relative to the host folder, '/' between directories
  std::string bytes;  // the file's contents
};

// Every file of the example host, in a fixed order.
std::vector<HostFile> exampleHostFiles();

}  // namespace jarvok::example
