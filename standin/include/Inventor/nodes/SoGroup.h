#pragma once

#include <Inventor/nodes/SoNode.h>

#include <vector>

// A node with an ordered list of children, each referenced while it is in the list.
// Indices outside the list and null children are ignored.
class INVENTOR_API SoGroup : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoGroup();
    explicit SoGroup(int numChildrenHint);

    virtual void addChild(SoNode* child);
    // newChildIndex is clamped to 0 ... getNumChildren().
    virtual void insertChild(SoNode* child, int newChildIndex);
    // Null outside the list.
    virtual SoNode* getChild(int index) const;
    // Index of the first occurrence, or -1.
    virtual int findChild(const SoNode* child) const;
    virtual int getNumChildren() const;
    virtual void removeChild(int index);
    virtual void removeChild(SoNode* child);
    virtual void removeAllChildren();
    virtual void replaceChild(int index, SoNode* newChild);
    virtual void replaceChild(SoNode* oldChild, SoNode* newChild);

    void doAction(SoAction* action) override;
    void search(SoSearchAction* action) override;
    void write(SoWriteAction* action) override;

protected:
    ~SoGroup() override;
    static const SoFieldData** getFieldDataPtr();
    // Traverses all children in order until the action terminates.
    void traverseChildren(SoAction* action);
    // Traverses one child, if the index is in the list.
    void traverseChild(SoAction* action, int index);

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
    std::vector<SoNode*> m_children;
};
