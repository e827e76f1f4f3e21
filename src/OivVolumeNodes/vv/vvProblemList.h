#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// What a check of a file (vvFileChecker, and the tool's further checks) found wrong with it.
// Problems of one kind are grouped: a damaged file may have millions of bad entries, so each kind
// keeps its first few examples and a count of the rest.
class OIVVN_API vvProblemList {
public:
    static constexpr std::size_t EXAMPLES_PER_KIND = 5;

    // `kind` groups problems ("brick past the end of the file"); `detail` says where.
    void error(const std::string& kind, const std::string& detail);
    void note(const std::string& kind, const std::string& detail);

    bool hasErrors() const { return m_errorCount > 0; }
    std::size_t errorCount() const { return m_errorCount; }
    std::size_t noteCount() const { return m_noteCount; }
    // "kind: detail" of the first error, for one-line messages.
    std::string firstError() const;
    // Every recorded line, errors first: "error: kind: detail", "note: ...", and
    // "error: kind: ... and N more" for what was not kept.
    std::vector<std::string> lines() const;

    // The same as records, in the same order: each kept example, and per kind the number of
    // those not kept (0 when all were).
    struct Problem {
        bool isError = false;
        std::string kind;
        std::string place;
        // "error" or "note".
        const char* severity() const { return isError ? "error" : "note"; }
        // "kind: place", or the kind alone when no place is known.
        std::string message() const { return place.empty() ? kind : kind + ": " + place; }
    };
    struct Omitted {
        bool isError = false;
        std::string kind;
        std::size_t count = 0;
    };
    std::vector<Problem> problems() const;
    std::vector<Omitted> omitted() const;

private:
    struct Kind {
        std::string name;
        bool isError = false;
        std::size_t order = 0;
        std::size_t count = 0;
        std::vector<std::string> examples;
    };
    void add(bool isError, const std::string& kind, const std::string& detail);
    // Errors before notes, each in the order first found.
    std::vector<const Kind*> sortedKinds() const;

    std::map<std::string, Kind> m_kinds;
    std::size_t m_errorCount = 0;
    std::size_t m_noteCount = 0;
    std::string m_firstError;
};
