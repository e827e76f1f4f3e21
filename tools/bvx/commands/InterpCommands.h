#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>
#include <string>

// The options and runs of `bvx section` and `bvx horizon`, on subcommands the command line
// has made. A request the library refuses (too few vertices, a coordinate that is not
// finite, an unknown attribute, a window upside down, a missing level) is a usage error
// (exit 2); a picks file it cannot use, or a file that fails a read, is a failure (exit 1).
// Nothing is written in either case.
class InterpCommands {
public:
    // Where the one-line report of a written output goes.
    using Report = std::function<std::ostream&(const std::string& output)>;

    static void defineSection(CLI::App* sub, Report report);
    static void defineHorizon(CLI::App* sub, Report report);
};
