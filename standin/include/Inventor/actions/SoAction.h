#pragma once

#include <Inventor/SoType.h>

#include <vector>

class SoNode;
class SoState;

// The base of the actions. apply gives the action a fresh traversal state and traverses
// the graph from the node; traverse hands one node its virtual operation for this action
// (see SoNode). The state stays readable after apply, until the next apply.
class INVENTOR_API SoAction {
public:
    static void initClass();
    static SoType getClassTypeId();
    virtual SoType getTypeId() const;
    bool isOfType(SoType type) const;
    virtual ~SoAction();

    // References the node for the traversal and releases it without deleting it.
    virtual void apply(SoNode* node);
    SoState* getState() const { return m_state; }

    void traverse(SoNode* node);
    bool hasTerminated() const { return m_terminated; }
    void setTerminated(bool terminated) { m_terminated = terminated; }

    // The nodes from the root of the traversal down to the node being traversed.
    int getCurPathLength() const { return static_cast<int>(m_path.size()); }
    SoNode* getCurPathNode(int index) const;
    SoNode* getCurPathTail() const;

    // Deeper graphs (only possible through a cycle) are cut off there.
    static const int MAX_TRAVERSAL_DEPTH = 512;

    SoAction(const SoAction&) = delete;
    SoAction& operator=(const SoAction&) = delete;

protected:
    SoAction();
    // Called by apply with the fresh state; the default traverses the node.
    virtual void beginTraversal(SoNode* node);
    // The node operation for this kind of action; the default is doAction.
    virtual void callNodeMethod(SoNode* node);

private:
    static SoType s_classTypeId;
    SoState* m_state;
    std::vector<SoNode*> m_path;
    bool m_terminated = false;
    int m_applyDepth = 0;
};
