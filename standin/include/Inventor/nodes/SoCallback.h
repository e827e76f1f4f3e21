#pragma once

#include <Inventor/nodes/SoNode.h>

typedef void SoCallbackCB(void* userData, SoAction* action);

// Calls a function at every action that traverses it (render, bounding box, search,
// write and any other), with the user data and the action.
class INVENTOR_API SoCallback : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoCallback();
    void setCallback(SoCallbackCB* function, void* userData = nullptr);

    void doAction(SoAction* action) override;
    void search(SoSearchAction* action) override;
    void write(SoWriteAction* action) override;

protected:
    ~SoCallback() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
    SoCallbackCB* m_function = nullptr;
    void* m_userData = nullptr;
};
