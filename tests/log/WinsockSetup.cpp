// Every test here talks through sockets: one binding for the whole run, as in the program.
#include "../net/WinsockEnvironment.h"

namespace {

::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

} // namespace
