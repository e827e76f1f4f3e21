#pragma once

#include <Inventor/actions/SoAction.h>

#include <map>
#include <string>

class SoOutput;

// Writes a graph as a scene file: the header once per output, then each node by its
// getFileFormatName with its fields (its field table's names and values) and, for groups,
// every child, in braces. A node met more than once, or one with a name, is written with
// DEF the first time and USE afterwards.
class INVENTOR_API SoWriteAction : public SoAction {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    // Writes to an output of its own, in memory.
    SoWriteAction();
    explicit SoWriteAction(SoOutput* out);
    ~SoWriteAction() override;

    SoOutput* getOutput() const { return m_out; }

    // The parts of a node, for SoNode::write and its overrides.
    void writeNodeBegin(const SoNode* node);
    void writeFields(const SoNode* node);
    void writeNodeEnd(const SoNode* node);

protected:
    void beginTraversal(SoNode* node) override;
    void callNodeMethod(SoNode* node) override;

private:
    void countReferences(SoNode* node, int depth);
    static SoType s_classTypeId;
    SoOutput* m_out;
    bool m_ownsOutput;
    std::map<const SoNode*, int> m_uses;
    std::map<const SoNode*, std::string> m_defNames;
    std::map<std::string, const SoNode*> m_nameOwners;
    int m_nextName = 0;
};
