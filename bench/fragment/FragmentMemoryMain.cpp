// fragment_memory [--both] [--huge-left MIB] [--keep-available MIB] -- PROGRAM [ARGS...]
//
// Runs a benchmark on fragmented memory (MemoryFragmenter.h), held so while it runs; with
// --both it runs it first on fresh memory (the kernel asked to compact all of it, as root may),
// then fragmented, each under a heading, so that the two figures come from one run. Prints the free memory before and after. Any
// program, Wine's included: what it fragments is the machine's memory.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryFragmenter.h"

extern char** environ;

namespace {

int RunProgram(std::vector<char*> argv) {
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "fragment_memory: cannot run %s\n", argv[0]);
        return 127;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Free memory in blocks as large as can be had, as on a machine just started.
void Compact() {
    std::FILE* file = std::fopen("/proc/sys/vm/compact_memory", "w");
    if (file == nullptr) {
        std::printf("[cannot compact memory: not root]\n");
        return;
    }
    std::fputs("1\n", file);
    std::fclose(file);
}

void PrintFree(const char* when) {
    std::printf("[%s: %s]\n", when, fragment::Describe(fragment::ReadFreeMemory()).c_str());
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fragment_memory [--both] [--huge-left MIB] [--keep-available MIB] -- "
                 "PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool both = false;
    double hugeLeft = 256;
    double keepAvailable = 1024;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (std::strcmp(argv[at], "--both") == 0) {
            both = true;
        } else if (std::strcmp(argv[at], "--huge-left") == 0 && at + 1 < argc) {
            hugeLeft = std::atof(argv[++at]);
        } else if (std::strcmp(argv[at], "--keep-available") == 0 && at + 1 < argc) {
            keepAvailable = std::atof(argv[++at]);
        } else {
            return Usage();
        }
    }
    if (at + 1 >= argc) {
        return Usage();
    }
    const std::vector<char*> program(argv + at + 1, argv + argc);
    int result = 0;
    if (both) {
        std::printf("== fresh memory ==\n");
        Compact();
        PrintFree("before");
        result = RunProgram(program);
    }
    std::printf("== fragmented memory ==\n");
    PrintFree("before fragmenting");
    const fragment::MemoryFragmenter fragmenter(hugeLeft, keepAvailable);
    std::printf("[holding %.0f MiB in pages of 4 KiB]\n", fragmenter.heldMib());
    PrintFree("fragmented");
    const int fragmented = RunProgram(program);
    PrintFree("after");
    return result != 0 ? result : fragmented;
}
