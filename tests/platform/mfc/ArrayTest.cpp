/*
 * Exercises the array's growing, shifting and bounds checks by comparing its whole contents after
 * short runs of edits. The steps within a test build on each other, so changing one shifts the
 * expected values of those after it.
 */
#include "platform/mfc/Array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Items(const CArray<int>& array) {
    return {array.begin(), array.end()};
}

TEST(MfcArray, AddInsertRemove) {
    CArray<int> array;
    EXPECT_EQ(array.Add(1), 0);
    EXPECT_EQ(array.Add(4), 1);
    array.InsertAt(1, 2);
    // The third argument is a repeat count, so {1, 2, 4} becomes {1, 2, 3, 3, 4}.
    array.InsertAt(2, 3, 2);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3, 3, 4}));
    array.RemoveAt(2);
    array.RemoveAt(0, 2);
    EXPECT_EQ(Items(array), (std::vector<int>{3, 4}));
    // Inserting past the end first grows the array. With two items and index 4, positions 2 and 3
    // are filled with zeros.
    array.InsertAt(4, 9);
    EXPECT_EQ(Items(array), (std::vector<int>{3, 4, 0, 0, 9}));
    array.SetAtGrow(6, 7);
    EXPECT_EQ(array.GetSize(), 7);
    EXPECT_EQ(array.GetUpperBound(), 6);
    array.RemoveAll();
    EXPECT_TRUE(array.IsEmpty());
}

TEST(MfcArray, CopyAppendAndSize) {
    CArray<int> first;
    first.SetSize(2);
    first[0] = 5;
    first.ElementAt(1) = 6;
    CArray<int> second;
    second.Copy(first);
    // Append returns the index of the first item it added, which is the old size.
    EXPECT_EQ(second.Append(first), 2);
    EXPECT_EQ(Items(second), (std::vector<int>{5, 6, 5, 6}));
    second.InsertAt(1, &first);
    EXPECT_EQ(Items(second), (std::vector<int>{5, 5, 6, 6, 5, 6}));
    EXPECT_EQ(second.GetData()[2], 6);
    second.SetSize(1);
    EXPECT_EQ(second.GetCount(), 1);
}

TEST(MfcArray, IndexesOutsideTheArrayThrow) {
    CArray<int> array;
    array.Add(1);
    EXPECT_THROW(array.GetAt(1), CInvalidArgException);
    EXPECT_THROW(array[-1], CInvalidArgException);
    EXPECT_THROW(array.SetAt(5, 0), CInvalidArgException);
    // A range that runs past the end is refused as a whole, not cut down to the one item present.
    EXPECT_THROW(array.RemoveAt(0, 2), CInvalidArgException);
    EXPECT_THROW(array.SetSize(-1), CInvalidArgException);
}

TEST(MfcArray, StringArrayTakesTextsAndStrings) {
    CStringArray texts;
    texts.Add("one");
    // The explicit length keeps the zero byte inside the text.
    texts.Add(CString("t\0o", 3));
    EXPECT_EQ(texts[0], "one");
    EXPECT_EQ(texts[1].GetLength(), 3);
}

}  // namespace
