// The native host binary: the door on real files, with the system clock,
// the console on standard output, and no multitasker but the host's own.
#include <cstdlib>
#include <string>

#include "platform/host/simulated_pc.h"

int main(int argc, char** argv) {
    simpc::Machine& m = simpc::Sim();
    m.realMode = true;
    m.staleSizes = false;
    m.cwd = ".";
    const char* root = std::getenv("QUILMARK_ROOT");
    m.root = root ? root : "";
    for (int i = 1; i < argc; ++i) m.args.push_back(argv[i]);
    if (const char* home = std::getenv("SLBBS")) m.env["SLBBS"] = home;
    return simpc::Run();
}
