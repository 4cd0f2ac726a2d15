#include "context.h"
#include "xfd/xfd.h"
namespace tessik {
// Placeholder until the disk image writer lands.
int write_xfd_file(Context&, const std::string&, const std::string&) { return -1; }
}  // namespace tessik
