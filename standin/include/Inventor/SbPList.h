#pragma once

#include <Inventor/SbBasic.h>

#include <vector>

// A list of untyped pointers.
class INVENTOR_API SbPList {
public:
    SbPList();
    explicit SbPList(int initialCapacity);
    SbPList(const SbPList& other);
    SbPList& operator=(const SbPList& other);
    ~SbPList();

    void append(void* ptr);
    // Inserts so that ptr ends up at index addBefore (clamped to the list).
    void insert(void* ptr, int addBefore);
    // Index of the first occurrence, or -1.
    int find(const void* ptr) const;
    // Removes the entry at the index; an index outside the list is ignored.
    void remove(int which);
    void truncate(int start);
    int getLength() const { return static_cast<int>(m_items.size()); }
    // The entry at the index, or null outside the list.
    void* get(int i) const;
    void set(int i, void* ptr);
    // Entries beyond the end are added (as null) on demand; a negative index refers to a
    // scratch slot outside the list.
    void*& operator[](int i);
    void* operator[](int i) const { return get(i); }
    bool operator==(const SbPList& other) const { return m_items == other.m_items; }
    bool operator!=(const SbPList& other) const { return m_items != other.m_items; }

private:
    std::vector<void*> m_items;
    void* m_scratch = nullptr;
};
