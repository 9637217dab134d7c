// Placeholder until the module is built.
#include "screening/screening_pass.hpp"
namespace jarvok {
void runScreeningPass(RunContext&) {}
}  // namespace jarvok
