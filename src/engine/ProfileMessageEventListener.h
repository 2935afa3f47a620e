#pragma once
// Receives the progress texts of a system profiling run, on the thread that runs it.

#include "ProfileMessageEvent.h"

namespace vntrinc {

class ProfileMessageEventListener {
public:
    virtual ~ProfileMessageEventListener() = default;
    virtual void progressChanged(const ProfileMessageEvent& event) = 0;
};

}  // namespace vntrinc
