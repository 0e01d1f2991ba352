// CArray over std::vector, with the class library's interface. Indexes
// outside the array raise CInvalidArgException instead of corrupting memory.
#pragma once

#include "platform/mfc/Exceptions.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

#include <algorithm>
#include <vector>

// Keeps its elements in one vector and takes signed indexes. Plain element access goes through
// Checked and raises outside the array, while SetAtGrow and InsertAt accept an index past the end
// and fill the gap with value-initialized elements. TYPE must therefore be default constructible
// for the methods that resize.
template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray&) = default;
    CArray(CArray&&) noexcept = default;
    CArray& operator=(const CArray&) = default;
    CArray& operator=(CArray&&) noexcept = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    // Gives -1 for an empty array, so a loop running up to and including it does nothing.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_items.empty(); }

    // growBy is accepted for compatibility; the vector decides its own growth.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        (void)growBy;
        if (newSize < 0)
            AfxThrowInvalidArgException("negative array size");
        // Shrinking destroys the elements at the tail; growing appends value-initialized ones,
        // which are zeros for numeric types.
        m_items.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_items.shrink_to_fit(); }
    void RemoveAll() { m_items.clear(); }

    const TYPE& GetAt(INT_PTR index) const { return m_items[Checked(index)]; }
    TYPE& GetAt(INT_PTR index) { return m_items[Checked(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE element) { m_items[Checked(index)] = element; }
    TYPE& ElementAt(INT_PTR index) { return m_items[Checked(index)]; }
    const TYPE& ElementAt(INT_PTR index) const { return m_items[Checked(index)]; }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }

    // The pointer holds only until the vector reallocates, so fetch it again after adding or
    // inserting elements or growing the array.
    const TYPE* GetData() const { return m_items.data(); }
    TYPE* GetData() { return m_items.data(); }

    void SetAtGrow(INT_PTR index, ARG_TYPE element) {
        if (index < 0)
            AfxThrowInvalidArgException("negative array index");
        if (static_cast<size_t>(index) >= m_items.size()) {
            // The element may be a reference into this very array, and resize can move the storage
            // from under it, so it is copied first. With 2 elements, index 5 gives size 6, with 2
            // to 4 value-initialized.
            TYPE copy(element);
            m_items.resize(static_cast<size_t>(index) + 1);
            m_items[static_cast<size_t>(index)] = std::move(copy);
            return;
        }
        m_items[static_cast<size_t>(index)] = element;
    }
    INT_PTR Add(ARG_TYPE element) {
        m_items.push_back(element);
        // After the push this is the new element's index: 0 for the first one added.
        return GetUpperBound();
    }
    INT_PTR Append(const CArray& source) {
        INT_PTR oldSize = GetSize();
        m_items.insert(m_items.end(), source.m_items.begin(), source.m_items.end());
        return oldSize;
    }
    void Copy(const CArray& source) {
        if (this != &source)
            m_items = source.m_items;
    }

    // Inserting beyond the end first grows the array, as SetAtGrow does.
    void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1) {
        if (index < 0 || count < 0)
            AfxThrowInvalidArgException("negative array index");
        if (count == 0)
            return;
        // Copied before the resize below, which could leave a reference into this array dangling.
        TYPE copy(element);
        if (static_cast<size_t>(index) > m_items.size())
            m_items.resize(static_cast<size_t>(index));
        m_items.insert(m_items.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR startIndex, const CArray* source) {
        if (!source || startIndex < 0)
            AfxThrowInvalidArgException("bad array insert");
        // The source may be this array itself; inserting from a separate copy keeps the source
        // range valid while the vector grows.
        std::vector<TYPE> copy(source->m_items);
        if (static_cast<size_t>(startIndex) > m_items.size())
            m_items.resize(static_cast<size_t>(startIndex));
        m_items.insert(m_items.begin() + startIndex, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        // The count is compared with what remains after index, because index + count could
        // overflow. With 5 elements, index 3 allows a count of 2 but not 3; index 5 is accepted
        // only with a count of 0.
        if (index < 0 || count < 0 || static_cast<size_t>(index) > m_items.size() ||
            static_cast<size_t>(count) > m_items.size() - static_cast<size_t>(index))
            AfxThrowInvalidArgException("array range outside the array");
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    // Turns a signed index into a vector position, accepting 0 to size - 1. An empty array has no
    // valid index, so even 0 raises.
    size_t Checked(INT_PTR index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_items.size())
            AfxThrowInvalidArgException("array index outside the array");
        return static_cast<size_t>(index);
    }

    std::vector<TYPE> m_items;
};

// Adding a text pointer converts it to CString first.
class CStringArray : public CArray<CString> {
};
