// The host process of network_bench for the Windows client: network_bench on Linux runs it
// under Wine against its daemon, as it runs itself with --host for the Linux client.
#include <cstdio>

#include "HostRun.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: network_bench_host put|get|concurrent-puts <file>\n");
        return 2;
    }
    return netbench::RunHost(argv[1], argv[2]);
}
