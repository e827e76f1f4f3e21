/*
 * Passes the arguments to BvxCommandLine and returns its result as exit status.
 */
#include "commands/BvxCommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    return BvxCommandLine(std::cout, std::cerr).run(argc, argv);
}
