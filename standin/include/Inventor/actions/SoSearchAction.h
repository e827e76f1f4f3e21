#pragma once

#include <Inventor/SbName.h>
#include <Inventor/SbPList.h>
#include <Inventor/actions/SoAction.h>

class SoPath;

// Finds nodes by identity, type or name (all given criteria must hold) and answers the
// paths to them. Paths are referenced by the action until reset or the next apply.
class INVENTOR_API SoSearchAction : public SoAction {
public:
    enum LookFor { NODE = 0x01, TYPE = 0x02, NAME = 0x04 };
    enum Interest { FIRST, LAST, ALL };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSearchAction();
    ~SoSearchAction() override;

    // Clears the criteria and the results.
    void reset();
    // Each setter also switches its criterion on.
    void setNode(SoNode* node);
    SoNode* getNode() const { return m_node; }
    void setType(SoType type, bool derivedIsOk = true);
    SoType getType(bool& derivedIsOk) const;
    void setName(const SbName& name);
    const SbName& getName() const { return m_name; }
    void setFind(int what) { m_find = what; }
    int getFind() const { return m_find; }
    void setInterest(Interest interest) { m_interest = interest; }
    Interest getInterest() const { return m_interest; }
    // Search below every child of a switch, not only the chosen one.
    void setSearchingAll(bool flag) { m_searchingAll = flag; }
    bool isSearchingAll() const { return m_searchingAll; }

    // The first (or last) path found, or null.
    SoPath* getPath() const;
    // All paths found (SoPath pointers).
    const SbPList& getPaths() const { return m_paths; }

protected:
    void beginTraversal(SoNode* node) override;
    void callNodeMethod(SoNode* node) override;

private:
    bool matches(const SoNode* node) const;
    void clearPaths();
    static SoType s_classTypeId;
    SoNode* m_node = nullptr;
    SoType m_type;
    bool m_derivedIsOk = true;
    SbName m_name;
    int m_find = 0;
    Interest m_interest = FIRST;
    bool m_searchingAll = false;
    SbPList m_paths;
};
