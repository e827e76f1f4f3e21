#pragma once

#include <Inventor/SbBasic.h>

class SoInput;
class SoNode;
class SoSeparator;

// The toolkit's global services: class registration and the global database lock.
class INVENTOR_API SoDB {
public:
    // Registers the core node, action and field types; later calls do nothing.
    static void init();
    static bool isInitialized();
    static const char* getVersion();

    // One global recursive lock: a thread holding it may take it again.
    static void writelock();
    static void writeunlock();
    static void readlock();
    static void readunlock();

    // Reads every node of a scene file under one new separator (reference count 0), or
    // answers null for input that is not a valid scene.
    static SoSeparator* readAll(SoInput* in);
    // Reads the next top-level node; false at the end of the input or on an error.
    static bool read(SoInput* in, SoNode*& rootNode);
};
