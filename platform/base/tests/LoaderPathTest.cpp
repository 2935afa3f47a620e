// The loader's search path of a program, read from its ELF file: this test program's own
// ("$ORIGIN/../install", set by the build).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/LoaderPath.h"

namespace {

TEST(LoaderSearchPath, OriginIsExpandedOnceEvenWhenTheFolderNameHoldsIt) {
    const struct {
        const char* origin;
        const char* expected;
    } rows[] = {
        {"/opt/tests", "/opt/tests/../install"},
        // A folder whose own name holds the loader's word is not expanded again (before, the
        // expansion never ended); a "$" left in a folder is refused as another word of the loader.
        {"/opt/$ORIGIN", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.origin);
        std::vector<std::string> entries;
        std::string error;
        const bool read = vntr::base::readSearchPath("/proc/self/exe", row.origin, entries, error);
        if (row.expected != nullptr) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(entries, std::vector<std::string>{row.expected});
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find("a word of the loader other than $ORIGIN"), std::string::npos) << error;
        }
    }
}

}  // namespace
