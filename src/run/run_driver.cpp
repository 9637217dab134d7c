// Placeholder until the module is built.
#include "run/run_driver.hpp"
namespace jarvok {
int runJarvok(Platform) { return 0; }
}  // namespace jarvok
