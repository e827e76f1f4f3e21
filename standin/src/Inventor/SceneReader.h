#pragma once

// Parser of scene files for SoDB::read and SoDB::readAll; internal to the stand-in.

#include <cstdint>
#include <map>
#include <string>

class SoInput;
class SoNode;

namespace standin {

class SceneReader {
public:
    // Deeper nesting of nodes is refused, so hostile text cannot exhaust the stack.
    static const int MAX_DEPTH = 128;
    // Nodes a traversal of everything read would visit, USE counted every time: without a
    // cap, a few lines of DEF and USE make a graph whose traversal never ends.
    static const uint64_t MAX_EXPANDED_NODES = uint64_t(1) << 22;

    explicit SceneReader(SoInput* in);
    ~SceneReader();
    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;

    // The next top-level node with one reference held for the caller, or null at the end
    // of the input or on an error (failed() tells which).
    SoNode* readTopLevel();
    bool failed() const { return m_failed; }

private:
    SoNode* readNode(int depth, uint64_t& expanded);
    bool readBody(SoNode* node, int depth, uint64_t& expanded);
    SoNode* fail();

    SoInput* m_in;
    bool m_failed = false;
    uint64_t m_expandedTotal = 0;
    // DEF names seen so far, each node referenced by the table, with its expanded size.
    struct Def {
        SoNode* node;
        uint64_t expanded;
    };
    std::map<std::string, Def> m_defs;
};

} // namespace standin
