/*
 * Checks the text and the exception kind that NullChecker raises, and that the ReturnCodeEnums
 * constants carry the program's exit codes in their listed order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "runtime/NullChecker.h"
#include "runtime/ReturnCodeEnums.h"

using namespace vntrinc;

namespace {
// Gives the message of a NullPointerException, or "no failure" when the call returns. Any other
// exception propagates out and fails the test.
std::string failureOf(auto&& call) {
    try {
        call();
    } catch (const NullPointerException& e) {
        return e.what();
    }
    return "no failure";
}
}  // namespace

TEST(NullChecker, NamesTheVariableOrTheObject) {
    std::optional<std::string> none;
    std::shared_ptr<int> empty;
    int* null = nullptr;
    EXPECT_EQ(failureOf([&] { NullChecker::check("key", none); }), "The variable \"key\" cannot be null.");
    EXPECT_EQ(failureOf([&] { NullChecker::check("", empty); }), "The variable \"\" cannot be null.");
    // A null name drops the variable wording, whereas an empty name still uses it with empty
    // quotes.
    EXPECT_EQ(failureOf([&] { NullChecker::check(nullptr, null); }), "The object cannot be null.");
    int x = 1;
    EXPECT_NO_THROW(NullChecker::check(nullptr, &x));
    // Only absence counts as null: an optional holding an empty string and an empty std::string
    // both pass.
    EXPECT_NO_THROW(NullChecker::check("", std::optional<std::string>("")));
    EXPECT_NO_THROW(NullChecker::check("s", std::string()));
}

TEST(NullChecker, IsNotAnIllegalArgumentFailure) {
    // The IllegalArgumentException handler comes first. If NullPointerException were caught by it,
    // the check would land there and report the wrong kind.
    try {
        NullChecker::check("name", std::optional<int>());
        GTEST_FAIL();
    } catch (const IllegalArgumentException&) {
        GTEST_FAIL() << "wrong kind";
    } catch (const NullPointerException&) {
    }
}

TEST(ReturnCodeEnums, ValuesAreTheProgramsExitCodes) {
    const ReturnCodeEnums* all[] = {&ReturnCodeEnums::NORMAL_EXIT,   &ReturnCodeEnums::NOT_ADMINISTRATOR,
                                    &ReturnCodeEnums::ALREADY_RUNNING, &ReturnCodeEnums::UNAUTHORIZED,
                                    &ReturnCodeEnums::UNSUPPORTED_OS, &ReturnCodeEnums::BAD_ARGS,
                                    &ReturnCodeEnums::LINK_ERROR,    &ReturnCodeEnums::ENGINE_FAILED,
                                    &ReturnCodeEnums::INVALID_FILE,  &ReturnCodeEnums::NO_DIAGNOSTIC_TESTS,
                                    &ReturnCodeEnums::SAFE_MODE,     &ReturnCodeEnums::UNKNOWN_ERROR};
    // The values run 0, -1, ..., -11 in array order. For example, BAD_ARGS at index 5 must give -5
    // and UNKNOWN_ERROR at index 11 must give -11.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(all[i]->getValue(), -i);
    EXPECT_FALSE(ReturnCodeEnums::NOT_ADMINISTRATOR == ReturnCodeEnums::UNAUTHORIZED);
}
