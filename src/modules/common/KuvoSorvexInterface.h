#pragma once
// The bridge from the API's values to the modules' arrays.

#include "Containers.h"
#include "kuvo5/Kuvo5.h"

namespace kuvo5 {

struct KuvoSorvexInterface {
    static vnt::Array<vnt::String> makeStringArrayFromValue(const Value& value) {
        vnt::Array<vnt::String> out;
        for (const KuvoString* s = value.firstString(); s != nullptr; s = value.nextString()) out.append(s->vntString());
        return out;
    }
};

}  // namespace kuvo5
