// Closing a numbered file on every way out of a step.
//
// A step that opens a file closes it at its end with close(), so that a failing close is
// reported. When a failure leaves the step early, the destructor closes the file instead and
// swallows a failure of that close: the first failure is already on its way to the run driver.
#pragma once

#include "runtime/file_table.hpp"

namespace jarvok {

class CloseOnUnwind {
 public:
  CloseOnUnwind(FileTable& files, int number) : files_(files), number_(number) {}
  ~CloseOnUnwind() {
    if (!armed_) return;
    // The failure on its way out keeps the file it concerns.
    const int inUse = files_.fileInUseNumber();
    try {
      closeFile(files_, number_);
    } catch (...) {  // a failure is already on its way out
    }
    files_.restoreFileInUse(inUse);
  }
  CloseOnUnwind(const CloseOnUnwind&) = delete;
  CloseOnUnwind& operator=(const CloseOnUnwind&) = delete;

  // Leaves the file open: the step ended well and the file is kept for a later one.
  void keep() { armed_ = false; }

  // Closes the file now; raises when the close fails.
  void close() {
    armed_ = false;
    closeFile(files_, number_);
  }

 private:
  FileTable& files_;
  int number_;
  bool armed_ = true;
};

}  // namespace jarvok
