/*
 * Array keeps one heap block per array: a count-and-capacity header, then the elements at offset
 * HEADER. Growth allocates a larger block, copies into it and frees the old one, and clear swaps
 * in a fresh empty block. HashTable<String, V> stores Bucket nodes in Common's _HashTableRep. To
 * serialize, it copies its entries into two member arrays, writes them under a marker name, then
 * splices the type text in place of the marker. OrderedHashTable keeps keys and values in two
 * arrays in insertion order, with a HashTable from key to position as its index.
 */
#pragma once
// The container templates compiled into every test module: vnt::Array (one contiguous block with
// its count and capacity in a header; capacity 8, doubled on growth), vnt::HashTable and
// vnt::OrderedHashTable over Common's hash-table core. Only Common's own arrays (of vnt::String,
// unsigned and bool) serialize; every other instance refuses.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "vnt/Exception.h"
#include "vnt/HashCore.h"
#include "vnt/Serializable.h"
#include "vnt/String.h"

namespace vnt {

// The class names of Common's array instances; "H(string,unsigned)" is built from them.
template <class T> struct ArrayTypeName { static constexpr const char* name = nullptr; };
// Each named instance gets a class name and serialization; any other T keeps nullptr, which makes
// its class name "A(object)" and makes it refuse.
template <> struct ArrayTypeName<String> { static constexpr const char* name = "A(String)"; };
template <> struct ArrayTypeName<unsigned> { static constexpr const char* name = "A(unsigned)"; };
template <> struct ArrayTypeName<bool> { static constexpr const char* name = "A(bool)"; };

template <class T>
class Array : public Serializable {
    struct Header {
        uint32_t count;
        uint32_t capacity;
    };
    // The header size rounded up to a multiple of the element alignment: with an 8-byte header,
    // alignof 4 gives 8 and alignof 16 gives 16.
    static constexpr size_t HEADER = (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);

public:
    // Even an empty array owns a block, so header() always has one to read.
    Array() { block_ = allocate(0, false); }
    Array(const T* elements, unsigned n) {
        // The true flag only changes the message thrown when the block would be too large.
        block_ = allocate(n, true);
        for (unsigned i = 0; i < n; ++i) new (data() + i) T(elements[i]);
        header()->count = n;
    }
    Array(const Array& other) : Serializable() {
        // The copy keeps the source's capacity: capacityFor returns a capacity it produced
        // unchanged.
        block_ = allocate(other.capacity(), false);
        for (unsigned i = 0; i < other.size(); ++i) new (data() + i) T(other.data()[i]);
        header()->count = other.size();
    }
    Array& operator=(const Array& other) {
        if (this != &other) {
            // Copy and swap: the copy is built before anything changes, and its destructor frees
            // the old block.
            Array copy(other);
            std::swap(block_, copy.block_);
        }
        return *this;
    }
    ~Array() override { release(block_); }

    unsigned size() const { return header()->count; }
    unsigned capacity() const { return header()->capacity; }

    T& operator[](unsigned index) {
        check(index);
        return data()[index];
    }
    const T& operator[](unsigned index) const {
        check(index);
        return data()[index];
    }

    void append(const T& element) {
        T copy(element);  // the element may live in this array's block
        // Growth can move the block, which is why the element was copied out first.
        ensureCapacity(size() + 1);
        // The element is built before count grows, so release never destroys a slot that was not
        // constructed.
        new (data() + size()) T(std::move(copy));
        ++header()->count;
    }

    // Clearing also shrinks the capacity back to the first capacityFor value.
    void clear() {
        // The new block is allocated before the old one is freed, so a failed allocation leaves
        // the array as it was.
        unsigned char* fresh = allocate(0, false);
        release(block_);
        block_ = fresh;
    }

    // The array grows to capacityFor(n): appending to 8 elements with capacity 8 asks for 9 and
    // gets 16.
    void ensureCapacity(unsigned n) {
        if (capacity() >= n) return;
        // A count of UINT32_MAX cannot grow, since one more element would not fit in the 32-bit
        // count.
        if (size() == UINT32_MAX) throw NullPointer("Asked for array of size: " + VNTValue(n).toString());
        unsigned char* fresh = allocate(n, false);
        auto* target = reinterpret_cast<T*>(fresh + HEADER);
        // Trivially copyable elements move with one memcpy; others are copy-constructed, and
        // release then destroys the originals.
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (size() > 0) std::memcpy(static_cast<void*>(target), data(), size() * sizeof(T));
        } else {
            for (unsigned i = 0; i < size(); ++i) new (target + i) T(data()[i]);
        }
        // Only the count is copied into the new header; allocate already set its capacity.
        reinterpret_cast<Header*>(fresh)->count = size();
        release(block_);
        block_ = fresh;
    }

    // The capacity chosen for n elements: 8, doubled while below n; n itself when doubling overflows.
    static unsigned capacityFor(unsigned n) {
        // For example n = 9 gives 16 and n = 100 gives 128. Past 2^31, doubling wraps c to 0 and n
        // itself is returned.
        unsigned c = 8;
        while (c < n) {
            c *= 2;
            if (c == 0) return n;
        }
        return c;
    }

    String getClassName() const override {
        return ArrayTypeName<T>::name ? ArrayTypeName<T>::name : "A(object)";
    }

    String serializeImp(const String& name) override {
        // Each element becomes text via textOf, and serializeElements writes the texts under the
        // array's class name.
        if constexpr (ArrayTypeName<T>::name != nullptr) {
            std::vector<String> texts;
            for (unsigned i = 0; i < size(); ++i) texts.push_back(textOf(data()[i]));
            return serializeElements(name, getClassName(), texts);
        } else {
            throw SerializationFailed("Serialization is not supported for: " + name, "");
        }
    }

    void deserializeImp(const XmlElement& element) override {
        if constexpr (ArrayTypeName<T>::name != nullptr) {
            Array fresh;
            // Elements go into a separate array first, and this one is replaced by assignment at
            // the end.
            for (const auto& t : elementTexts(element)) fresh.append(fromText(t));
            *this = fresh;
        } else {
            (void)element;
            // For unnamed element types the element is ignored, a message goes to standard output,
            // and the array stays unchanged.
            std::fputs("Serialization isn't support for this class!!!\n", stdout);
        }
    }

    // Elements are read in deserializeImp, so this hook does nothing.
    void insertValueToContainer(unsigned, const XmlElement&, const String&) override {}

private:
    Header* header() const { return reinterpret_cast<Header*>(block_); }
    T* data() const { return reinterpret_cast<T*>(block_ + HEADER); }

    void check(unsigned index) const {
        // The reported range is 0 to size - 1, so an empty array reports -1 as its upper bound.
        if (index >= size()) throw IndexOutOfBounds(0, static_cast<int64_t>(size()) - 1, index);
    }

    // A block for n elements, count 0. A block whose size does not fit in 32 bits is not made:
    // the constructor from a plain array says so with an empty message, growth names the count.
    static unsigned char* allocate(unsigned n, bool fromPlainArray) {
        unsigned cap = capacityFor(n);
        // The size is computed in 64 bits so that cap * sizeof(T) cannot wrap before it is
        // compared with UINT32_MAX.
        uint64_t bytes = HEADER + static_cast<uint64_t>(cap) * sizeof(T);
        if (bytes > UINT32_MAX) {
            if (fromPlainArray) throw NullPointer("");
            throw NullPointer("Asked for array of size: " + VNTValue(n).toString());
        }
        // The block is aligned to the stricter of Header and T; the nothrow form returns null
        // instead of throwing, and the next line checks for it.
        auto* block = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(alignof(Header) > alignof(T) ? alignof(Header) : alignof(T)), std::nothrow));
        if (block == nullptr) throw NullPointer("Asked for array of size: " + VNTValue(n).toString());
        auto* h = reinterpret_cast<Header*>(block);
        h->count = 0;
        h->capacity = cap;
        return block;
    }

    // Only the first count elements are destroyed, and the block is freed with the same alignment
    // allocate used; these two must match.
    static void release(unsigned char* block) {
        if (block == nullptr) return;
        auto* h = reinterpret_cast<Header*>(block);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            T* elements = reinterpret_cast<T*>(block + HEADER);
            for (unsigned i = 0; i < h->count; ++i) elements[i].~T();
        }
        ::operator delete(block, std::align_val_t(alignof(Header) > alignof(T) ? alignof(Header) : alignof(T)));
    }

    static String textOf(const String& s) { return s; }
    static String textOf(unsigned v) { return VNTValue(v).toString(); }
    static String textOf(bool v) { return v ? "true" : "false"; }
    static T fromText(const String& t) {
        // A bool is true only for the exact text "true"; an unsigned is read with strtoul in base
        // 10, so text that is not a number gives 0.
        if constexpr (std::is_same_v<T, String>) return t;
        else if constexpr (std::is_same_v<T, bool>) return t == String("true");
        else return static_cast<T>(std::strtoul(t.c_str(), nullptr, 10));
    }

    unsigned char* block_ = nullptr;
};

// The type text of an array: its class name in lower case, condensed, without "a(" and ")".
template <class A>
String containerTypeText(const A& array) {
    // For example "A(String)" becomes "a(string)", and cutting the first two bytes and the last
    // one leaves "string".
    String name = array.getClassName();
    name.toLower();
    name.condense();
    // A name shorter than three bytes cannot hold "a(" and ")", so it gives empty text.
    if (name.utf8().size() < 3) return String();
    return name.subString(2, name.utf8().size() - 3);
}

// Replaces the first occurrence of marker in xml by type.
inline String spliceMarker(const String& xml, const String& marker, const String& type) {
    // Only the first occurrence is replaced; without the marker the XML is returned unchanged.
    size_t at = xml.find(marker);
    if (at == String::npos) return xml;
    return xml.subString(0, at) + type + xml.subString(at + marker.utf8().size());
}

template <class K, class V>
class HashTable;

template <class V>
class HashTable<String, V> : public Serializable {
    struct Bucket : _BucketBase {
        Bucket(const String& k, const V& v) : key(k), value(v) {}
        // The void pointer is the key address that insert and lookup pass to rep_ together with
        // the hash.
        bool keyEquals(const void* other) const override { return key == *static_cast<const String*>(other); }
        _BucketBase* clone() const override { return new Bucket(key, value); }
        String key;
        V value;
    };

public:
    explicit HashTable(unsigned buckets = 32) : rep_(buckets) {}
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    bool insert(const String& key, const V& value) {
        // The bucket is built before rep_ knows whether the key is already present; the key's
        // address is what keyEquals compares against.
        return rep_.insert(HashFunc<String>::hash(key), new Bucket(key, value), &key);
    }
    // The value stored for the key, or nullptr.
    V* lookup(const String& key) const {
        auto* b = static_cast<Bucket*>(rep_.lookup(HashFunc<String>::hash(key), &key));
        return b ? &b->value : nullptr;
    }
    void clear() { rep_.clear(); }
    unsigned size() const { return static_cast<unsigned>(rep_.size()); }

    // Every entry, slot by slot and along each chain.
    template <class F>
    void forEach(F f) const {
        // The order follows the slots and their chains, not the order of insertion.
        for (_HashTableIteratorBase it(rep_); it.current(); it.advance()) {
            auto* b = static_cast<Bucket*>(it.current());
            f(b->key, b->value);
        }
    }

    String serializeImp(const String& name) override {
        // Entries are copied into the member arrays so they serialize as two members; both are
        // emptied again after the XML is taken.
        fill();
        serializeBegin("%VNTR#$%", name);
        serializeMember("m_arrKey", m_arrKey);
        serializeMember("m_arrValue", m_arrValue);
        // With V = unsigned this gives "H(string,unsigned)", which replaces the marker once the
        // XML is complete.
        String type = "H(" + containerTypeText(m_arrKey) + "," + containerTypeText(m_arrValue) + ")";
        serializeEnd();
        String xml = spliceMarker(getSerializedXML(), "%VNTR#$%", type);
        m_arrKey.clear();
        m_arrValue.clear();
        return xml;
    }

    void deserializeImp(const XmlElement& element) override {
        fill();
        deserializeBegin(element);
        deserializeMember("m_arrKey", m_arrKey);
        deserializeMember("m_arrValue", m_arrValue);
        // The table is rebuilt from the arrays pair by pair; keys or values beyond the shorter
        // array are dropped.
        rep_.clear();
        unsigned n = m_arrKey.size() < m_arrValue.size() ? m_arrKey.size() : m_arrValue.size();
        for (unsigned i = 0; i < n; ++i)
            rep_.insertUnchecked(HashFunc<String>::hash(m_arrKey[i]), new Bucket(m_arrKey[i], m_arrValue[i]));
        m_arrKey.clear();
        m_arrValue.clear();
        deserializeEnd();
    }

    String getClassName() const override { return "HashTable"; }

private:
    void fill() {
        m_arrKey.clear();
        m_arrValue.clear();
        forEach([this](const String& k, const V& v) {
            m_arrKey.append(k);
            m_arrValue.append(v);
        });
    }

    Array<String> m_arrKey;
    Array<V> m_arrValue;
    _HashTableRep rep_;
};

template <class K, class V>
class OrderedHashTable;

template <class V>
class OrderedHashTable<String, V> : public Serializable {
public:
    // The index starts with 32 buckets.
    OrderedHashTable() : index_(32) {}
    OrderedHashTable(const OrderedHashTable&) = delete;
    OrderedHashTable& operator=(const OrderedHashTable&) = delete;

    bool insert(const String& key, const V& value, int* position = nullptr) {
        // A key already present is left alone with its old value; the call returns false and
        // reports position -1.
        if (index_.lookup(key) != nullptr) {
            if (position) *position = -1;
            return false;
        }
        // The position is the count before the append, so the third distinct key gets 2; it
        // indexes both arrays.
        unsigned p = m_arrayKeys.size();
        index_.insert(key, p);
        m_arrayKeys.append(key);
        m_arrayValues.append(value);
        if (position) *position = static_cast<int>(p);
        return true;
    }
    bool contains(const String& key) const { return index_.lookup(key) != nullptr; }
    // The stored value of the key, null when it is not there.
    V* find(const String& key) {
        unsigned* p = index_.lookup(key);
        // The index position goes through the array's checked operator[].
        return p == nullptr ? nullptr : &m_arrayValues[*p];
    }
    bool get(const String& key, V& destination) const {
        unsigned* p = index_.lookup(key);
        if (p == nullptr) return false;
        destination = m_arrayValues[*p];
        return true;
    }
    V& valueAt(unsigned i) {
        // Both arrays are checked, and the bound reported comes from the key count.
        if (i >= m_arrayKeys.size() || i >= m_arrayValues.size())
            throw IndexOutOfBounds(0, static_cast<int64_t>(m_arrayKeys.size()) - 1, i);
        return m_arrayValues[i];
    }
    unsigned keyCount() const { return m_arrayKeys.size(); }
    // Out-of-range positions throw IndexOutOfBounds from the key array's operator[].
    const String& keyAt(unsigned i) const { return m_arrayKeys[i]; }
    void clear() {
        m_arrayKeys.clear();
        m_arrayValues.clear();
        index_.clear();
    }

    String serializeImp(const String& name) override {
        serializeBegin("%VNTOrderedHashTable#$%", name);
        serializeMember("m_arrayKeys", m_arrayKeys);
        serializeMember("m_arrayValues", m_arrayValues);
        String type = "OH(" + containerTypeText(m_arrayKeys) + "," + containerTypeText(m_arrayValues) + ")";
        serializeEnd();
        // With V = unsigned the marker becomes "OH(string,unsigned)".
        return spliceMarker(getSerializedXML(), "%VNTOrderedHashTable#$%", type);
    }

    void deserializeImp(const XmlElement& element) override {
        deserializeBegin(element);
        deserializeMember("m_arrayKeys", m_arrayKeys);
        deserializeMember("m_arrayValues", m_arrayValues);
        // The index is rebuilt from the key array, with each key mapped to its position i.
        for (unsigned i = 0; i < m_arrayKeys.size(); ++i) index_.insert(m_arrayKeys[i], i);
        deserializeEnd();
    }

    String getClassName() const override { return "OrderedHashTable"; }

private:
    // Maps each key to its position in the two arrays below, which must stay the same length and
    // in step.
    HashTable<String, unsigned> index_;
    Array<String> m_arrayKeys;
    Array<V> m_arrayValues;
};

}  // namespace vnt
