/*
 * Keeps an ordered list of untyped pointers in a vector. It neither dereferences nor frees what
 * they point to, and copying a list copies just the pointers.
 */
#include <Inventor/SbPList.h>

#include <algorithm>

SbPList::SbPList() = default;

SbPList::SbPList(int initialCapacity) {
    if (initialCapacity > 0)
        m_items.reserve(static_cast<std::size_t>(initialCapacity));
}

SbPList::SbPList(const SbPList& other) : m_items(other.m_items) {}

SbPList& SbPList::operator=(const SbPList& other) {
    m_items = other.m_items;
    return *this;
}

SbPList::~SbPList() = default;

void SbPList::append(void* ptr) {
    m_items.push_back(ptr);
}

void SbPList::insert(void* ptr, int addBefore) {
    // Clamping turns a position outside the list into its nearest end: with 3 items, 10 appends
    // and -2 inserts at the front.
    const int at = std::max(0, std::min(addBefore, getLength()));
    m_items.insert(m_items.begin() + at, ptr);
}

int SbPList::find(const void* ptr) const {
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == ptr)
            return static_cast<int>(i);
    return -1;
}

void SbPList::remove(int which) {
    if (which < 0 || which >= getLength())
        return;
    m_items.erase(m_items.begin() + which);
}

void SbPList::truncate(int start) {
    if (start >= 0 && start < getLength())
        m_items.resize(static_cast<std::size_t>(start));
}

void* SbPList::get(int i) const {
    return (i >= 0 && i < getLength()) ? m_items[static_cast<std::size_t>(i)] : nullptr;
}

void SbPList::set(int i, void* ptr) {
    if (i >= 0 && i < getLength())
        m_items[static_cast<std::size_t>(i)] = ptr;
}

void*& SbPList::operator[](int i) {
    // A negative index yields a scratch slot, reset to null on each such call, so writes through
    // it do not reach the list.
    if (i < 0) {
        m_scratch = nullptr;
        return m_scratch;
    }
    // Indexing past the end grows the list: index 5 on 2 items makes the length 6, with null in
    // the new slots.
    if (i >= getLength())
        m_items.resize(static_cast<std::size_t>(i) + 1, nullptr);
    return m_items[static_cast<std::size_t>(i)];
}
