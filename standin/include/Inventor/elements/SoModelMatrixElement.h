#pragma once

#include <Inventor/SbMatrix.h>
#include <Inventor/SbRotation.h>

class SoNode;
class SoState;

// The current model matrix (object to world). Transform nodes multiply their matrix onto
// it from the left, so it applies before what was there.
class INVENTOR_API SoModelMatrixElement {
public:
    static const SbMatrix& get(SoState* state);
    static void set(SoState* state, SoNode* node, const SbMatrix& matrix);
    static void makeIdentity(SoState* state, SoNode* node);
    static void mult(SoState* state, SoNode* node, const SbMatrix& matrix);
    static void translateBy(SoState* state, SoNode* node, const SbVec3f& translation);
    static void rotateBy(SoState* state, SoNode* node, const SbRotation& rotation);
    static void scaleBy(SoState* state, SoNode* node, const SbVec3f& scaleFactor);
};
