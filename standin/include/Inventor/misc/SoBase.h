#pragma once

#include <Inventor/SbName.h>
#include <Inventor/SoType.h>

#include <atomic>

// Reference counting for everything in a scene graph. Objects are made with new, start
// at count 0 and are deleted by the unref that brings the count to 0 (or below).
class INVENTOR_API SoBase {
public:
    static void initClass();
    static SoType getClassTypeId();
    virtual SoType getTypeId() const = 0;

protected:
    // Declared here so that it takes the toolkit's slot, right after getTypeId.
    virtual ~SoBase();

public:
    bool isOfType(SoType type) const;

    void ref() const;
    void unref() const;
    void unrefNoDelete() const;
    int getRefCount() const;

    virtual SbName getName() const;
    virtual void setName(const SbName& name);
    // The name under which scene files know the object; by default the type's name.
    virtual const char* getFileFormatName() const;

    SoBase(const SoBase&) = delete;
    SoBase& operator=(const SoBase&) = delete;

protected:
    SoBase();

private:
    static SoType s_classTypeId;
    mutable std::atomic<int> m_refCount;
    SbName m_name;
};
