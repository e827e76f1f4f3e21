#pragma once

// Parser of scene files for SoDB::read and SoDB::readAll; internal to the stand-in.

#include <map>
#include <string>

class SoInput;
class SoNode;

namespace standin {

class SceneReader {
public:
    // Deeper nesting of nodes is refused, so hostile text cannot exhaust the stack.
    static const int MAX_DEPTH = 128;

    explicit SceneReader(SoInput* in);
    ~SceneReader();
    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;

    // The next top-level node with one reference held for the caller, or null at the end
    // of the input or on an error (failed() tells which).
    SoNode* readTopLevel();
    bool failed() const { return m_failed; }

private:
    SoNode* readNode(int depth);
    bool readBody(SoNode* node, int depth);
    SoNode* fail();

    SoInput* m_in;
    bool m_failed = false;
    // DEF names seen so far, each node referenced by the table.
    std::map<std::string, SoNode*> m_defs;
};

} // namespace standin
