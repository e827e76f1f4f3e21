/*
 * Groups problems in a map keyed by severity and kind, and reads them back errors first. Errors
 * and notes both go through add, which counts each problem but keeps the details of only the first
 * few of a kind. The three listing methods walk sortedKinds, so their results share one order.
 */
#include "OivVolumeNodes/vv/vvProblemList.h"

#include <algorithm>

void vvProblemList::error(const std::string& kind, const std::string& detail) {
    add(true, kind, detail);
}

void vvProblemList::note(const std::string& kind, const std::string& detail) {
    add(false, kind, detail);
}

void vvProblemList::add(bool isError, const std::string& kind, const std::string& detail) {
    // The severity is part of the key, so an error and a note with the same kind text stay apart.
    Kind& k = m_kinds[(isError ? "error: " : "note: ") + kind];
    if (k.count == 0) {
        k.name = kind;
        k.isError = isError;
        // The new entry is already in the map, so the first kind gets 1; entries are never
        // removed, so no number repeats.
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

std::string vvProblemList::firstError() const {
    return m_firstError;
}

std::vector<const vvProblemList::Kind*> vvProblemList::sortedKinds() const {
    std::vector<const Kind*> kinds;
    for (const auto& entry : m_kinds)
        kinds.push_back(&entry.second);
    std::sort(kinds.begin(), kinds.end(), [](const Kind* a, const Kind* b) {
        if (a->isError != b->isError)
            return a->isError;
        return a->order < b->order;
    });
    return kinds;
}

std::vector<std::string> vvProblemList::lines() const {
    std::vector<std::string> out;
    for (const Kind* k : sortedKinds()) {
        const std::string label = (k->isError ? "error: " : "note: ") + k->name;
        for (const std::string& example : k->examples)
            out.push_back(example.empty() ? label : label + ": " + example);
        // With 8 problems of a kind and 5 kept, the line ends in "... and 3 more".
        if (k->count > k->examples.size())
            out.push_back(label + ": ... and " + std::to_string(k->count - k->examples.size()) +
                          " more");
    }
    return out;
}

std::vector<vvProblemList::Problem> vvProblemList::problems() const {
    std::vector<Problem> out;
    for (const Kind* k : sortedKinds())
        for (const std::string& example : k->examples)
            out.push_back({k->isError, k->name, example});
    return out;
}

std::vector<vvProblemList::Omitted> vvProblemList::omitted() const {
    std::vector<Omitted> out;
    for (const Kind* k : sortedKinds())
        if (k->count > k->examples.size())
            out.push_back({k->isError, k->name, k->count - k->examples.size()});
    return out;
}
