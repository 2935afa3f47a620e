#pragma once
// A text holder of the system library, through which the engines hand text back: the caller makes
// a holder, passes its handle (getCPtr) to the engine and reads toString() afterwards.

#include <cstdint>
#include <string>

namespace vntrinc {

class VntStringReference {
public:
    // A new holder, owned by this proxy; empty or holding the text.
    VntStringReference();
    explicit VntStringReference(const std::string& text);
    // Wraps a holder made elsewhere; it is released by this proxy only when owns is set.
    VntStringReference(std::uint64_t handle, bool owns);
    virtual ~VntStringReference();

    // Proxies compare by identity and are never copied: a copy would release the holder twice.
    VntStringReference(const VntStringReference&) = delete;
    VntStringReference& operator=(const VntStringReference&) = delete;

    // The holder's current text. IllegalStateException once the holder is released or gone.
    std::string toString() const;
    void setString(const std::string& text);
    // Always no holder.
    VntStringReference* getStringReference() const { return nullptr; }

    // The handle of h, 0 when h is absent; both give the same value.
    static std::uint64_t getCPtr(const VntStringReference* h) { return h == nullptr ? 0 : h->cPtr; }
    static std::uint64_t getNativePtr(const VntStringReference* h) { return getCPtr(h); }

    // Releases an owned holder once, however often it runs; the handle is 0 afterwards.
    void release();

protected:
    bool cMemOwn;
    std::uint64_t cPtr;
};

}  // namespace vntrinc
