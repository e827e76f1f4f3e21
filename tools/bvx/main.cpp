#include "commands/BvxCommandLine.h"

#include "OivVolumeNodes/vv/vvSystem.h"

#include <iostream>

int main(int argc, char** argv) {
    // Outputs named "-" are files written to standard output: bytes as they are, and the
    // reports alike, so that they read the same on every system.
    vvSystem::setStandardOutputBinary();
    return BvxCommandLine(std::cout, std::cerr).run(argc, argv);
}
