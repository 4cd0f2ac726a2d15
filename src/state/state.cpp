#include "context.h"
#include "state/state.h"
namespace tessik {
// Placeholder until the state writer lands.
int write_state_file(Context&, const std::string&, const std::string&) { return 0; }
}  // namespace tessik
