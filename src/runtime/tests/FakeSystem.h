#pragma once
// A fake system provider: tests decide whether the process counts as an administrator. The user id
// stays the real one, so the files a test makes are the user's own.

#include <unistd.h>

#include <memory>

#include "syslib/SystemLibrary.h"

namespace vntrtest {

class FakeSystem final : public vntrinc::syslib::SystemProvider {
public:
    explicit FakeSystem(bool administrator) : admin(administrator) {}
    uid_t effectiveUserId() const override { return ::geteuid(); }
    bool userIsAdministrator() const override { return admin; }

private:
    bool admin;
};

inline void fakeAdministrator(bool administrator) {
    vntrinc::syslib::setSystemProvider(std::make_shared<FakeSystem>(administrator));
}

}  // namespace vntrtest
