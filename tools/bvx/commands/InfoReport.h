#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

class vvProblemList;

// `bvx info`: what a bricked file holds, as text: records, survey geometry, sample format
// and value range, every level with its grid and brick counts (present, constant, missing),
// a small text histogram and the share of live traces. The same facts as one JSON document
// for scripts (`--json`); its keys are listed in the tool's README and stay as they are.
class InfoReport {
public:
    // Keys in the order written, so the document reads like the text report.
    using Json = nlohmann::ordered_json;

    // Both throw BvxError for a file whose records are damaged (see BvxVolume).
    static void write(const std::string& path, std::ostream& out);
    static void writeJson(const std::string& path, std::ostream& out);

    // A problem list as JSON: every kept problem with its severity, kind, place and
    // message, and per kind the count of those not kept.
    static Json problemsJson(const vvProblemList& problems);
    static Json omittedJson(const vvProblemList& problems);
    // Indented text; bytes of a name that are not UTF-8 become U+FFFD rather than a failure.
    static std::string dump(const Json& doc);
};
