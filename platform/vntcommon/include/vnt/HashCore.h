#pragma once
// The untyped core of Common's hash tables: buckets in chains over a fixed number of slots.

#include <cstddef>

#include "vnt/Export.h"
#include "vnt/String.h"

namespace vnt {

class VNT_API _BucketBase {
public:
    _BucketBase() = default;
    virtual ~_BucketBase();
    virtual bool keyEquals(const void* key) const = 0;
    virtual _BucketBase* clone() const = 0;
    _BucketBase* next = nullptr;
};

template <class K>
struct HashFunc;

template <>
struct VNT_API HashFunc<String> {
    static size_t hash(const String& key);
};

class VNT_API _HashTableRep {
public:
    explicit _HashTableRep(size_t buckets);
    ~_HashTableRep();
    _HashTableRep(const _HashTableRep&) = delete;
    _HashTableRep& operator=(const _HashTableRep&) = delete;

    // Takes the bucket; false (and the bucket deleted) when its key is present.
    bool insert(size_t hash, _BucketBase* bucket, const void* key);
    // Inserts without looking for the key first.
    void insertUnchecked(size_t hash, _BucketBase* bucket);
    _BucketBase* lookup(size_t hash, const void* key) const;
    void clear();
    size_t bucketCount() const { return count_; }
    _BucketBase* slot(size_t i) const { return slots_[i]; }
    size_t size() const { return entries_; }

private:
    _BucketBase** slots_;
    size_t count_;
    size_t entries_ = 0;
};

// Walks every bucket, slot by slot and along each chain.
class VNT_API _HashTableIteratorBase {
public:
    explicit _HashTableIteratorBase(const _HashTableRep& rep);
    _BucketBase* current() const { return current_; }
    void advance();

private:
    const _HashTableRep& rep_;
    size_t slot_ = 0;
    _BucketBase* current_ = nullptr;
};

}  // namespace vnt
