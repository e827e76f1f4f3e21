/*
 * Parses a text scene into a node graph by recursive descent: readNode handles one node or
 * reference, and readBody handles its fields and children, calling readNode for the latter. Named
 * nodes go into a table that later USE entries look up. Returned nodes carry one reference that
 * the caller must release. Depth and expanded node counts are limited along the way.
 */
#include "SceneReader.h"

#include <Inventor/SoInput.h>
#include <Inventor/fields/SoField.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoGroup.h>

namespace standin {

namespace {

bool isIdentifier(const std::string& s) {
    if (s.empty() || !SbName::isIdentStartChar(s[0]))
        return false;
    for (char c : s)
        if (!SbName::isIdentChar(c))
            return false;
    return true;
}

// Catches a brace, bracket or comma where a DEF or USE name is expected.
bool isPunct(const std::string& s) {
    return s.size() == 1 &&
           (s[0] == '{' || s[0] == '}' || s[0] == '[' || s[0] == ']' || s[0] == ',');
}

} // namespace

SceneReader::SceneReader(SoInput* in) : m_in(in) {}

SceneReader::~SceneReader() {
    // Releases the reference the table took for each named node.
    for (auto& def : m_defs)
        def.second.node->unref();
}

SoNode* SceneReader::fail() {
    m_failed = true;
    return nullptr;
}

SoNode* SceneReader::readTopLevel() {
    if (m_in == nullptr || !m_in->readHeader())
        return fail();
    // Null here is the normal end of input; m_failed is what separates it from an error.
    if (m_in->eof())
        return nullptr;
    uint64_t expanded = 0;
    SoNode* node = readNode(0, expanded);
    if (node == nullptr)
        return nullptr;
    // The total runs across top-level calls, so many separate scenes share one limit.
    m_expandedTotal += expanded;
    if (m_expandedTotal > MAX_EXPANDED_NODES) {
        node->unref();
        return fail();
    }
    return node;
}

SoNode* SceneReader::readNode(int depth, uint64_t& expanded) {
    // Bounds the recursion, and with it the stack used by deeply nested input.
    if (depth >= MAX_DEPTH)
        return fail();
    std::string token;
    if (!m_in->read(token))
        return fail();

    if (token == "USE") {
        if (!m_in->read(token) || isPunct(token))
            return fail();
        const auto found = m_defs.find(token);
        if (found == m_defs.end())
            return fail();
        // Gives the caller its own reference, just as for a newly built node, so both can be
        // released alike.
        found->second.node->ref();
        // A shared node counts in full at each use. If A counts 1, a group using A twice counts 3,
        // and a group using that one twice counts 7.
        expanded = found->second.expanded;
        return found->second.node;
    }

    std::string defName;
    if (token == "DEF") {
        if (!m_in->read(defName) || isPunct(defName) || !m_in->read(token))
            return fail();
    }

    if (!isIdentifier(token))
        return fail();
    const SoType type = SoType::fromName(SbName(token.c_str()));
    // This check makes the cast below valid, because the type name comes from the input.
    if (!type.isDerivedFrom(SoNode::getClassTypeId()) || !type.canCreateInstance())
        return fail();
    // Node factories return the node itself as an untyped pointer.
    SoNode* node = static_cast<SoNode*>(type.createInstance());
    if (node == nullptr)
        return fail();
    node->ref();

    expanded = 1;
    if (!m_in->read(token) || token != "{" || !readBody(node, depth, expanded)) {
        node->unref();
        return fail();
    }

    if (!defName.empty()) {
        // Registered once complete, so a node cannot USE itself and no cycle can form.
        // The writer makes names it must share unique with a "+N" suffix: the node's own
        // name is the part before it (none for "+N" alone).
        const std::string ownName = defName.substr(0, defName.find('+'));
        if (isIdentifier(ownName))
            node->setName(SbName(ownName.c_str()));
        // This second reference belongs to the table; the first one goes to the caller.
        node->ref();
        const auto old = m_defs.find(defName);
        if (old != m_defs.end()) {
            // A repeated name replaces the earlier entry. Only the table's reference is dropped,
            // so parents already holding the old node keep it.
            old->second.node->unref();
            old->second = Def{node, expanded};
        } else {
            m_defs.emplace(defName, Def{node, expanded});
        }
    }
    return node;
}

bool SceneReader::readBody(SoNode* node, int depth, uint64_t& expanded) {
    const SoFieldData* fields = node->getFieldData();
    const bool isGroup = node->isOfType(SoGroup::getClassTypeId());
    std::string token;
    for (;;) {
        // Peeking leaves the token in place, so readNode can still read it as the start of a
        // child.
        if (!m_in->peek(token))
            return false;
        if (token == "}") {
            m_in->read(token);
            return true;
        }
        // DEF and USE start a child even if a field has that name. Otherwise a matching field name
        // is tried before a node type.
        if (token != "DEF" && token != "USE" && fields != nullptr) {
            const int index = fields->getIndex(SbName(token.c_str()));
            if (index >= 0) {
                m_in->read(token);
                SoField* field = fields->getField(node, index);
                if (field == nullptr || !field->readValue(m_in))
                    return false;
                continue;
            }
        }
        // Only groups take children, so an unknown word in another node is an error.
        if (!isGroup)
            return false;
        uint64_t childExpanded = 0;
        SoNode* child = readNode(depth + 1, childExpanded);
        if (child == nullptr)
            return false;
        static_cast<SoGroup*>(node)->addChild(child);
        // The group keeps its own reference, so the one from readNode is released.
        child->unref();
        expanded += childExpanded;
        // Checking after each child stops the parse early instead of after the whole body is
        // built.
        if (expanded > MAX_EXPANDED_NODES)
            return false;
    }
}

} // namespace standin
