/*
 * Gives tests a way into a volume probe: free functions walk its child graph to the nodes of a
 * face, and a subclass exposes stored settings and counts virtual calls. The walk relies on the
 * child layout, with the faces starting at index 1.
 */
#pragma once

#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"

#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTranslation.h>

#include <array>

namespace nodestest {

// One face of a probe, found through the probe's child graph.
struct ProbeFaceNodes {
    // The pointers are borrowed from the probe's graph and hold no reference.
    SoTranslation* translation = nullptr;
    SoSwitch* switcher = nullptr;
    OivOrthoSlice* slice = nullptr;
};

// face runs from 0 to 5. The casts are unchecked, so a change to the probe's child layout must be
// made here as well.
inline ProbeFaceNodes probeFace(const OivVolumeProbe* probe, int face) {
    ProbeFaceNodes nodes;
    SoGroup* holder = static_cast<SoGroup*>(probe->getChild(1 + face));
    nodes.translation = static_cast<SoTranslation*>(holder->getChild(0));
    nodes.switcher = static_cast<SoSwitch*>(holder->getChild(1));
    nodes.slice = static_cast<OivOrthoSlice*>(nodes.switcher->getChild(0));
    return nodes;
}

inline std::array<int, 6> probeSwitches(const OivVolumeProbe* probe) {
    std::array<int, 6> which{};
    for (int i = 0; i < 6; ++i)
        which[i] = probeFace(probe, i).switcher->whichChild.getValue();
    return which;
}

inline std::array<uint32_t, 6> probeSliceNumbers(const OivVolumeProbe* probe) {
    std::array<uint32_t, 6> numbers{};
    for (int i = 0; i < 6; ++i)
        numbers[i] = probeFace(probe, i).slice->sliceNumber.getValue();
    return numbers;
}

// Exposes the probe's settings and counts what reaches its two virtual operations.
class ExposedProbe : public OivVolumeProbe {
public:
    using OivVolumeProbe::OivVolumeProbe;
    int storedInterpolation() const { return interpolation_.getValue(); }
    // Turns true once the half-voxel translations have been set.
    bool offsetsSet() const { return offsets_set_; }
    int actionCalls = 0;
    int sliceCalls = 0;

protected:
    // Counts first and then forwards, so the probe still does its normal work.
    void action_vcb(SoAction* action) override {
        ++actionCalls;
        OivVolumeProbe::action_vcb(action);
    }
    void setSlices(SoState* state) override {
        ++sliceCalls;
        OivVolumeProbe::setSlices(state);
    }
};

} // namespace nodestest
