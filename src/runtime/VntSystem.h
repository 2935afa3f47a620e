#pragma once
// Facts about the user and the running system, asked of the system library.

namespace vntrinc {

class VntSystem {
public:
    VntSystem() = delete;
    // An effective user id of 0.
    static bool userIsAdministrator();
    // Linux has no safe mode: always false.
    static bool osIsInSafeMode();
};

}  // namespace vntrinc
