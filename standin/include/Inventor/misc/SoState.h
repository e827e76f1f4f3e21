#pragma once

#include <Inventor/SbBox3s.h>
#include <Inventor/SbColor.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbViewVolume.h>

#include <vector>

class SoAction;
class SoROI;
class SoVolumeData;

// The traversal state of one action: a stack of element values. push copies the top
// level; pop drops it again, so everything set in between is undone. The element classes
// (SoLazyElement, SoModelMatrixElement, ...) read and write the top level.
class INVENTOR_API SoState {
public:
    // One level of the stack: every element's value.
    struct Values {
        SbColor diffuse{0.8f, 0.8f, 0.8f};
        SbColor emissive{0.0f, 0.0f, 0.0f};
        SbMatrix modelMatrix;
        SbViewVolume viewVolume;
        int drawStyle = 0; // SoDrawStyleElement::Style
        SoVolumeData* volumeData = nullptr;
        SoROI* roi = nullptr;
    };

    explicit SoState(SoAction* action = nullptr);
    ~SoState();
    SoState(const SoState&) = delete;
    SoState& operator=(const SoState&) = delete;

    SoAction* getAction() const { return m_action; }

    void push();
    // A pop without a matching push is counted but changes nothing.
    void pop();
    // Pushes not yet popped: 0 at the start of a traversal.
    int getDepth() const { return static_cast<int>(m_stack.size()) - 1; }
    int getPushCount() const { return m_pushCount; }
    int getPopCount() const { return m_popCount; }
    // Back to one level of default values, counters at zero.
    void reset();

    const Values& getValues() const { return m_stack.back(); }
    Values& getValues() { return m_stack.back(); }

private:
    SoAction* m_action;
    std::vector<Values> m_stack;
    int m_pushCount = 0;
    int m_popCount = 0;
};
