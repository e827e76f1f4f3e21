#pragma once

#include <ostream>

// The `bvx` command line: parses the subcommands with CLI11, runs them, and turns every
// failure into one line on the error stream and a non-zero exit status (1 for a failure,
// 2 for a usage error; CLI11's own code for --help is 0). main() is a call to run().
class BvxCommandLine {
public:
    BvxCommandLine(std::ostream& out, std::ostream& err);

    int run(int argc, const char* const* argv);

private:
    std::ostream& m_out;
    std::ostream& m_err;
};
