#pragma once
// A wanted device (DeviceMatch): its type, capabilities ("HardDrive|IDE"), serving module and
// hardware and OS locators ("" or "*" for any), whether it is required, and property matches (a
// key and the value's text, PropertyMatch). Every field is a text; required reads "true" as true.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class PropertyMatch : public PlainProxy {
public:
    PropertyMatch(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    // A new engine property match, owned.
    PropertyMatch(const std::string& key, const std::string& value);
    ~PropertyMatch() override;
    void release();

    std::string key() const;
    std::string value() const;
    std::string toString() const;  // "key=value"

    static uint64_t getCPtr(const PropertyMatch* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<PropertyMatch>& p) { return getCPtr(p.get()); }

protected:
    PropertyMatch() : PlainProxy(0, false) {}
};

class DeviceMatch : public PlainProxy {
public:
    DeviceMatch(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    // A new, empty engine device match (any device), owned.
    DeviceMatch();
    ~DeviceMatch() override;
    void release();

    std::string type() const;
    void setType(const std::string& v);
    std::string capabilities() const;
    void setCapabilities(const std::string& v);
    std::string module() const;
    void setModule(const std::string& v);
    std::string hwLocator() const;
    void setHwLocator(const std::string& v);
    std::string osLocator() const;
    void setOsLocator(const std::string& v);
    // A required match that matches no device makes getDevices, and adding its set, fail.
    bool required() const;
    void setRequired(const std::string& v);
    void addPropertyMatch(const std::shared_ptr<PropertyMatch>& match);
    // The machine's devices it matches, by guid in enumeration order; kept by the engine.
    std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t> getDevices() const;
    std::string toString() const;

    static uint64_t getCPtr(const DeviceMatch* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<DeviceMatch>& p) { return getCPtr(p.get()); }

private:
    std::string text(bindings::Entry& entry) const;
    void setText(bindings::Entry& entry, const std::string& v);
};

}  // namespace vntrinc::omrelbind
