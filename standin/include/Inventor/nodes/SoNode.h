#pragma once

#include <Inventor/fields/SoFieldContainer.h>

class SoAction;
class SoGLRenderAction;
class SoGetBoundingBoxAction;
class SoSearchAction;
class SoWriteAction;

// The base of all scene-graph nodes.
//
// Traversal: an action calls one virtual operation per node: GLRender for render actions,
// getBoundingBox for bounding-box actions, search for search actions, write for write
// actions, and doAction for every other action. GLRender and getBoundingBox default to
// doAction, so a node that acts the same for every action overrides doAction alone.
//
// Dynamic type: a factory registered with SoType::createType receives the type it was
// called for; it may record that type in the node it makes with setDynamicType, and the
// node's getTypeId can then report it (getDynamicType answers null until one is set).
class INVENTOR_API SoNode : public SoFieldContainer {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    // The counter of action-method slots that node classes take at registration.
    static int getNextActionMethodIndex();
    static void incNextActionMethodIndex();

    virtual void doAction(SoAction* action);
    virtual void GLRender(SoGLRenderAction* action);
    virtual void getBoundingBox(SoGetBoundingBoxAction* action);
    // Leaves do nothing here: the search action tests each node before calling this.
    virtual void search(SoSearchAction* action);
    // Writes the node and its fields; groups add their children.
    virtual void write(SoWriteAction* action);

    const SoType* getDynamicType() const { return m_hasDynamicType ? &m_dynamicType : nullptr; }

protected:
    SoNode();
    ~SoNode() override;
    static const SoFieldData** getFieldDataPtr();
    // Records a copy of *type; null clears it.
    void setDynamicType(const SoType* type);

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
    SoType m_dynamicType;
    bool m_hasDynamicType = false;
};
