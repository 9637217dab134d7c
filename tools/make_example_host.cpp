// make-example-host DIR: writes the bundled example host into DIR (created when missing).
// Run as `make-example-host examples/host` after changing tools/example_host.cpp.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "example_host.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-example-host DIR\n";
    return 2;
  }
  const std::filesystem::path top = argv[1];
  for (const auto& file : jarvok::example::exampleHostFiles()) {
    const auto path = top / file.name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    if (!out) {
      std::cerr << "make-example-host: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
