/*
 * Groups problems by label in a map, where error and note both end in add, and lines() turns the
 * groups into text. Memory stays bounded per kind because only the first examples are kept while
 * the count goes on.
 */
#include "format/ProblemList.h"

#include <algorithm>

void ProblemList::error(const std::string& kind, const std::string& detail) {
    add(true, kind, detail);
}

void ProblemList::note(const std::string& kind, const std::string& detail) {
    add(false, kind, detail);
}

void ProblemList::add(bool isError, const std::string& kind, const std::string& detail) {
    // The prefix is part of the key, so an error and a note of the same kind stay separate.
    Kind& k = m_kinds[(isError ? "error: " : "note: ") + kind];
    if (k.count == 0) {
        k.isError = isError;
        // The new entry is already in the map, so the first kind gets 1; nothing is erased, so
        // later kinds get larger numbers.
        k.order = m_kinds.size();
    }
    ++k.count;
    if (k.examples.size() < EXAMPLES_PER_KIND)
        k.examples.push_back(detail);
    if (isError) {
        if (m_errorCount == 0)
            m_firstError = detail.empty() ? kind : kind + ": " + detail;
        ++m_errorCount;
    } else {
        ++m_noteCount;
    }
}

std::string ProblemList::firstError() const {
    return m_firstError;
}

std::vector<std::string> ProblemList::lines() const {
    std::vector<const std::pair<const std::string, Kind>*> kinds;
    for (const auto& entry : m_kinds)
        kinds.push_back(&entry);
    // Errors before notes, each in the order first found.
    std::sort(kinds.begin(), kinds.end(), [](const auto* a, const auto* b) {
        if (a->second.isError != b->second.isError)
            return a->second.isError;
        return a->second.order < b->second.order;
    });
    std::vector<std::string> out;
    for (const auto* entry : kinds) {
        const std::string& label = entry->first;
        const Kind& k = entry->second;
        for (const std::string& example : k.examples)
            out.push_back(example.empty() ? label : label + ": " + example);
        // Seven errors of one kind give five example lines and "... and 2 more".
        if (k.count > k.examples.size())
            out.push_back(label + ": ... and " + std::to_string(k.count - k.examples.size()) +
                          " more");
    }
    return out;
}
