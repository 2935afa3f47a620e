/*
 * Implements an untyped chained hash table in which each slot heads a singly linked list of
 * buckets the table owns. insert rejects a duplicate key through the virtual keyEquals, and clear
 * and the destructor delete every bucket. The iterator walks the slots in order and each chain
 * front to back. The string hash xors each UTF-8 byte into the state and then multiplies by a
 * fixed constant.
 */
#include "vnt/HashCore.h"

#include <new>

#include "vnt/Exception.h"

namespace vnt {

_BucketBase::~_BucketBase() = default;

size_t HashFunc<String>::hash(const String& key) {
    size_t h = 14695981039346656037ull;
    for (unsigned char c : key.utf8()) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Zero buckets become one, so hash % count_ never divides by zero; the () zero-fills every slot.
_HashTableRep::_HashTableRep(size_t buckets) : count_(buckets == 0 ? 1 : buckets) {
    slots_ = new _BucketBase*[count_]();
}

_HashTableRep::~_HashTableRep() {
    clear();
    delete[] slots_;
}

bool _HashTableRep::insert(size_t hash, _BucketBase* bucket, const void* key) {
    // On a duplicate the table still takes ownership and frees the new bucket, leaving the present
    // one in place.
    if (lookup(hash, key) != nullptr) {
        delete bucket;
        return false;
    }
    insertUnchecked(hash, bucket);
    return true;
}

void _HashTableRep::insertUnchecked(size_t hash, _BucketBase* bucket) {
    _BucketBase*& head = slots_[hash % count_];
    if (head == nullptr) {
        head = bucket;
    } else {  // at the end of the chain: iteration keeps insertion order within a chain
        _BucketBase* b = head;
        while (b->next) b = b->next;
        b->next = bucket;
    }
    // Cleared after linking, so a bucket that arrives with a stale next cannot splice in another
    // chain.
    bucket->next = nullptr;
    ++entries_;
}

_BucketBase* _HashTableRep::lookup(size_t hash, const void* key) const {
    for (_BucketBase* b = slots_[hash % count_]; b; b = b->next)
        if (b->keyEquals(key)) return b;
    return nullptr;
}

void _HashTableRep::clear() {
    for (size_t i = 0; i < count_; ++i) {
        for (_BucketBase* b = slots_[i]; b;) {
            // next is saved before the delete frees the bucket.
            _BucketBase* n = b->next;
            delete b;
            b = n;
        }
        slots_[i] = nullptr;
    }
    entries_ = 0;
}

_HashTableIteratorBase::_HashTableIteratorBase(const _HashTableRep& rep) : rep_(rep) {
    // slot_ ends one past the slot that holds current_, which advance relies on. An empty table
    // leaves current_ null, which marks the end.
    for (; slot_ < rep_.bucketCount() && current_ == nullptr; ++slot_) current_ = rep_.slot(slot_);
}

void _HashTableIteratorBase::advance() {
    // Advancing at the end is a no-op.
    if (current_ == nullptr) return;
    current_ = current_->next;
    for (; current_ == nullptr && slot_ < rep_.bucketCount(); ++slot_) current_ = rep_.slot(slot_);
}

}  // namespace vnt
