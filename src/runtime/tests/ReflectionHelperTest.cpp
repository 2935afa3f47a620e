/*
 * Checks that ReflectionHelper::getFieldName names a constant by finding that very object in its
 * class's FieldTable, not by equality. Colour supplies the table through its static fieldTable,
 * including one entry with no object. A lookalike that compares equal but is another object gets
 * the class name instead, and a null pointer throws.
 */
#include <gtest/gtest.h>

#include "runtime/Exceptions.h"
#include "runtime/ReflectionHelper.h"

using namespace vntrinc;

namespace {

class Colour {
public:
    // These three statics are the objects the table entries point at.
    static const Colour RED;
    static const Colour GREEN;
    static const Colour BLUE;
    static const FieldTable<Colour>& fieldTable();

    explicit Colour(const char* n) : name(n) {}
    // Equality compares names only, so the lookalike in the test equals GREEN while being a
    // different object.
    bool operator==(const Colour& o) const { return std::string_view(name) == o.name; }
    const char* name;
};

const Colour Colour::RED{"red"};
const Colour Colour::GREEN{"green"};
const Colour Colour::BLUE{"blue"};

const FieldTable<Colour>& Colour::fieldTable() {
    // The null entry stands for a constant that cannot be read.
    static const FieldTable<Colour> table{"com.vntrinc.test.Colour",
                                          {VNTR_ENUM_FIELD(Colour, RED), {"MISSING", nullptr},
                                           VNTR_ENUM_FIELD(Colour, GREEN), VNTR_ENUM_FIELD(Colour, BLUE)}};
    return table;
}

}  // namespace

TEST(ReflectionHelper, NamesAConstantByIdentity) {
    EXPECT_EQ(ReflectionHelper::getFieldName(Colour::RED), "RED");
    EXPECT_EQ(ReflectionHelper::getFieldName(&Colour::BLUE), "BLUE");
    // Equal but not the constant itself.
    Colour lookalike("green");
    ASSERT_TRUE(lookalike == Colour::GREEN);
    EXPECT_EQ(ReflectionHelper::getFieldName(lookalike), "class com.vntrinc.test.Colour");
    try {
        ReflectionHelper::getFieldName(static_cast<const Colour*>(nullptr));
        GTEST_FAIL();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "The variable \"field\" cannot be null.");
    }
}
