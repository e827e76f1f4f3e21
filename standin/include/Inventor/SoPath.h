#pragma once

#include <Inventor/misc/SoBase.h>

#include <vector>

class SoNode;

// A chain of nodes from a head down to a tail, each referenced by the path.
class INVENTOR_API SoPath : public SoBase {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoPath();
    explicit SoPath(SoNode* head);

    void append(SoNode* node);
    void truncate(int length);
    int getLength() const { return static_cast<int>(m_nodes.size()); }
    // Null for an empty path or an index outside it.
    SoNode* getHead() const;
    SoNode* getTail() const;
    SoNode* getNode(int index) const;

protected:
    ~SoPath() override;

private:
    static SoType s_classTypeId;
    std::vector<SoNode*> m_nodes;
};
