// The container templates: growth, bounds, the ordered table's positions and the serialized
// type texts, as the modules rely on them.
#include <gtest/gtest.h>

#include "Containers.h"

namespace {

// The first eight appends fit the starting capacity of 8, and the ninth takes it to 16;
// capacityFor gives 1024 for 1000 elements and the floor of 8 for none.
TEST(Containers, ArrayGrowsFromEightToSixteenKeepingOrder) {
    vnt::Array<vnt::String> a;
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 8u);
    for (int i = 0; i < 9; ++i) a.append(vnt::String("s" + std::to_string(i)));
    EXPECT_EQ(a.capacity(), 16u);
    ASSERT_EQ(a.size(), 9u);
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(a[i], vnt::String("s" + std::to_string(i)));
    // A copy keeps the source's capacity and elements; appending an element of itself is safe.
    vnt::Array<vnt::String> b(a);
    EXPECT_EQ(b.capacity(), 16u);
    b.append(b[0]);
    EXPECT_EQ(b[9], vnt::String("s0"));
    EXPECT_EQ(vnt::Array<int>::capacityFor(1000), 1024u);
    EXPECT_EQ(vnt::Array<int>::capacityFor(0), 8u);
}

TEST(Containers, ArrayFromPlainArrayOfSix) {
    const unsigned plain[] = {5, 4, 3, 2, 1, 0};
    vnt::Array<unsigned> a(plain, 6);
    EXPECT_EQ(a.size(), 6u);
    // Six elements fit the starting capacity of 8, so building from a plain array does not grow
    // it.
    EXPECT_EQ(a.capacity(), 8u);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(a[i], plain[i]);
}

TEST(Containers, IndexOutOfBoundsNamesTheBoundsAndTheIndex) {
    const int plain[] = {1, 2, 3};
    vnt::Array<int> a(plain, 3);
    try {
        (void)a[3];
        GTEST_FAIL() << "no exception";
    } catch (const vnt::IndexOutOfBounds& e) {
        EXPECT_EQ(e.low(), 0);
        EXPECT_EQ(e.high(), 2);
        EXPECT_EQ(e.index(), 3);
    }
    vnt::OrderedHashTable<vnt::String, int> t;
    t.insert("A", 1);
    // Position 1 on a table of one key is out of range in the same way.
    EXPECT_THROW(t.valueAt(1), vnt::IndexOutOfBounds);
}

TEST(Containers, OrderedTableGivesPositionsAndRefusesDuplicates) {
    vnt::OrderedHashTable<vnt::String, vnt::String> t;
    int pos = 99;
    EXPECT_TRUE(t.insert("A", "first", &pos));
    EXPECT_EQ(pos, 0);
    EXPECT_TRUE(t.insert("B", "second", &pos));
    EXPECT_EQ(pos, 1);
    // A duplicate key is refused and sets the position to -1; the first value stays, as the get
    // below shows.
    EXPECT_FALSE(t.insert("A", "again", &pos));
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(t.keyCount(), 2u);
    vnt::String v;
    ASSERT_TRUE(t.get("A", v));
    EXPECT_EQ(v, vnt::String("first"));
    EXPECT_FALSE(t.get("C", v));
    EXPECT_EQ(t.keyAt(1), vnt::String("B"));
}

TEST(Containers, SerializedTablesCarryTheirTypeTextAndNoMarker) {
    vnt::HashTable<vnt::String, unsigned> h(32);
    h.insert("one", 1);
    h.insert("two", 2);
    // A key already present is refused here as well, so the table keeps two entries.
    EXPECT_FALSE(h.insert("one", 3));
    std::string xml = h.serializeImp("table").utf8();
    EXPECT_NE(xml.find("H(string,unsigned)"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("%VNTR#$%"), std::string::npos) << xml;

    vnt::HashTable<vnt::String, unsigned> back(32);
    // Reading the text back restores both entries and their values.
    back.deserialize(xml);
    ASSERT_NE(back.lookup("two"), nullptr);
    EXPECT_EQ(*back.lookup("two"), 2u);
    EXPECT_EQ(back.size(), 2u);

    vnt::OrderedHashTable<vnt::String, bool> o;
    o.insert("x", true);
    std::string oxml = o.serializeImp("ordered").utf8();
    EXPECT_NE(oxml.find("OH(string,bool)"), std::string::npos) << oxml;
    EXPECT_EQ(oxml.find("%VNTOrderedHashTable#$%"), std::string::npos) << oxml;
    EXPECT_EQ(oxml.find("%"), std::string::npos) << oxml;  // the marker's whole length is skipped
}

TEST(Containers, ArraysOfOtherTypesRefuseSerialization) {
    int x = 1;
    vnt::Array<int*> pointers;
    pointers.append(&x);
    try {
        // Pointers have no serialized form: serializeImp throws with the given element name.
        pointers.serializeImp("list");
        GTEST_FAIL() << "no exception";
    } catch (const vnt::SerializationFailed& e) {
        EXPECT_EQ(e.getMessage(), vnt::String("Serialization is not supported for: list"));
    }
    testing::internal::CaptureStdout();
    // Deserializing prints a line instead of throwing and leaves the array's one element in place.
    pointers.deserializeImp(vnt::XmlElement{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Serialization isn't support for this class!!!\n");
    EXPECT_EQ(pointers.size(), 1u);
}

TEST(Containers, GrowthPastTheThirtyTwoBitLimitFailsAndKeepsTheArray) {
    vnt::Array<uint64_t> a;
    a.append(7);
    a.append(8);
    try {
        // 0x20000000 elements of 8 bytes make 2^32 bytes, one more than 32 bits can count.
        a.ensureCapacity(0x20000000u);  // 4 GiB of elements: the block's size does not fit
        GTEST_FAIL() << "no exception";
    } catch (const vnt::NullPointer& e) {
        EXPECT_EQ(e.getMessage(), vnt::String("Asked for array of size: 536870912"));
    }
    // The failed growth leaves the array as it was: two elements and a capacity of 8.
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.capacity(), 8u);
    EXPECT_EQ(a[1], 8u);
    std::vector<uint64_t> plain(1);
    // The constructor from a plain array is held to the same limit.
    EXPECT_THROW((vnt::Array<uint64_t>(plain.data(), 0x20000000u)), vnt::NullPointer);
}

}  // namespace
