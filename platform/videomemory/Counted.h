#pragma once
// The reference count of the backends' DirectDraw objects: an object starts with one reference and
// deletes itself when the last goes. A tally sees every object made and gone (the simulated
// display counts its live objects so tests can see that a run leaves none behind).

#include <atomic>
#include <cstdint>

namespace vntr::videomemory {

struct NoTally {
    static void made() {}
    static void gone() {}
};

template <class Interface, class Tally = NoTally>
class Counted : public Interface {
public:
    Counted() { Tally::made(); }
    uint32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        int32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~Counted() override { Tally::gone(); }

private:
    std::atomic<int32_t> refs_{1};
};

}  // namespace vntr::videomemory
