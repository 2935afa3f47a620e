/*
 * Holds the installed host in an atomic pointer, readable from any thread; get throws while none
 * is installed.
 */
#include "PageHost.h"

#include <atomic>

#include "runtime/Exceptions.h"

namespace vntrinc {

namespace {
std::atomic<PageHost*> installed{nullptr};
}

PageHost& PageHost::get() {
    PageHost* host = installed.load();
    if (host == nullptr) throw IllegalStateException("No main window hosts the pages");
    return *host;
}

void PageHost::install(PageHost* host) { installed.store(host); }

}  // namespace vntrinc
