// The engine's languages, locales and named constants.

#include "BindingExceptions.h"
#include "Language.h"
#include "OmrelTestSupport.h"
#include "OmrelbindConstants.h"
#include "PropertyCategory.h"

using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {
class EngineLocale : public omreltest::EngineTest {};
}  // namespace

// Each case gives the locale passed in, the code the engine is asked to make a Language of, and
// what locale() returns afterwards. For example, Locale("zh", "TWN") becomes engine code "zh-tw"
// and comes back as "zh_TW", while Locale("he", "IL") becomes "he" and comes back as "iw".
TEST_F(EngineLocale, LanguageCodesCrossToTheEngineAndBack) {
    struct Case {
        Locale given;
        const char* engineCode;  // what the engine is asked to make a language of
        const char* back;        // locale() afterwards
    } cases[] = {
        {Locale("zh", "TWN"), "zh-tw", "zh_TW"},
        {Locale("zh", "tw"), "zh-tw", "zh_TW"},
        {Locale("zh", "chn"), "zh-cn", "zh"},
        {Locale("zh", "CN"), "zh-cn", "zh"},
        {Locale("zh", "hk"), "zh", "zh"},
        {Locale("zh_hk"), "zh_hk", "zh"},
        {Locale("en", "US"), "en", "en"},
        {Locale("de", "", "ux"), "de", "de__ux"},
        {Locale("pt-br"), "pt-br", "pt"},
        {Locale("he", "IL"), "he", "iw"},
        {Locale("id"), "id", "in"},
    };
    // Snapshot of live engine objects. Each case compares against it, so setLocaleAndCustomer must
    // not leave its Language or locale object alive.
    auto before = omreltest::liveCounts();
    for (const auto& c : cases) {
        // The log brackets exactly one setLocaleAndCustomer call, so the counts below belong to
        // this case alone.
        omreltest::startCallLog();
        setLocaleAndCustomer(c.given, "acme");
        auto log = omreltest::takeCallLog();
        EXPECT_EQ(omreltest::callsOf(log, "new_Language_1"),
                  std::vector<std::string>{"new_Language_1(\"" + std::string(c.engineCode) + "\")"});
        // ASSERT rather than EXPECT, so the [0] on the next line never indexes an empty vector.
        ASSERT_EQ(omreltest::callsOf(log, "setLocaleAndCustomer").size(), 1u);
        EXPECT_NE(omreltest::callsOf(log, "setLocaleAndCustomer")[0].find("\"acme\""), std::string::npos);
        // The binding released its language and locale at once: the engine kept a copy.
        EXPECT_EQ(omreltest::liveCounts(), before) << c.given.toString();
        EXPECT_EQ(locale().toString(), c.back) << c.given.toString();
    }
}

// Each accessor call yields a distinct proxy object, while equality compares the engine values
// behind the proxies.
TEST_F(EngineLocale, LanguagesAreEngineValues) {
    auto a = Language::en();
    auto b = Language::en();
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->operatorEquals(b));
    EXPECT_FALSE(a->operatorEquals(nullptr));
    EXPECT_TRUE(a->operatorNotEquals(Language::de()));
    // A language's text form is its engine name, which need not match its constant's name: zh_tw
    // prints as "zt".
    EXPECT_EQ(Language::zh_tw()->toString(), "zt");
    // Building from a string accepts upper case, and a proxy built on another's imp() equals the
    // original.
    EXPECT_TRUE(std::make_shared<Language>("ZH-TW")->operatorEquals(Language::zh_tw()));
    EXPECT_TRUE(std::make_shared<Language>(Language::de()->imp())->operatorEquals(Language::de()));

    // Releasing an owned language twice, plus releasing a constant, must produce exactly one
    // delete_Language in the log.
    omreltest::startCallLog();
    {
        auto owned = std::make_shared<Language>("de");
        owned->release();
        owned->release();
        Language::fr()->release();  // a constant is never released
    }
    EXPECT_EQ(omreltest::callsOf(omreltest::takeCallLog(), "delete_Language").size(), 1u);

    // An OmrelLocale joins the language's text and the variant with an underscore, giving "fr_ux".
    auto l = std::make_shared<OmrelLocale>(Language::fr(), "ux");
    EXPECT_EQ(l->language()->toString(), "fr");
    EXPECT_EQ(l->variant(), "ux");
    EXPECT_EQ(l->toString(), "fr_ux");
}

// The first byName call asks the engine for the constants: EN comes first and only once, AA
// follows, and DIAG_LOGGER_DISABLE is at index 152. The last block shows a later lookup makes no
// engine calls.
TEST_F(EngineLocale, ConstantsAreAskedOnceInListOrderAndFoundOnlyByTheirExactName) {
    omreltest::startCallLog();
    int32_t en = omrelbindConstants::byName("EN");
    auto log = omreltest::takeCallLog();
    EXPECT_EQ(en, Language::en()->value());
    ASSERT_GE(log.size(), 153u);
    EXPECT_EQ(log.front(), "get_EN()");
    EXPECT_EQ(log[1], "get_AA()");
    EXPECT_EQ(log[152], "get_DIAG_LOGGER_DISABLE()");
    EXPECT_EQ(omreltest::callsOf(log, "get_EN").size(), 1u);

    EXPECT_EQ(omrelbindConstants::byName("DE"), Language::de()->value());
    // The lookup name need not match the accessor's name: "OR" yields Language::ori's value.
    EXPECT_EQ(omrelbindConstants::byName("OR"), Language::ori()->value());
    EXPECT_EQ(omrelbindConstants::ZU(), Language::zu()->value());
    // Lookup is exact: a lower-case name, an empty name and a trailing space all throw
    // NoSuchFieldException. So does "ZT", a language's text form rather than a constant name.
    for (const char* missing : {"ZT", "en", "", "LASTID "}) EXPECT_THROW(omrelbindConstants::byName(missing), NoSuchFieldException) << missing;

    omreltest::startCallLog();
    omrelbindConstants::byName("ZH");
    EXPECT_TRUE(omreltest::takeCallLog().empty());  // no second pass
}

// A category combined with operatorOr prints its members joined by '|', here "SysInfo|Tier1" even
// though Tier1 was the left operand. isCapable(x) holds when the receiver contains every member of
// x, so Tier1 alone is not capable of the pair.
TEST_F(EngineLocale, PropertyCategoriesAreSetsWithNamedConstants) {
    EXPECT_EQ(PropertyCategory::SysInfo()->toString(), "SysInfo");
    EXPECT_EQ(PropertyCategory::ALL()->toString(), "ALL");
    auto both = PropertyCategory::Tier1()->operatorOr(PropertyCategory::SysInfo());
    EXPECT_EQ(both->toString(), "SysInfo|Tier1");
    EXPECT_TRUE(both->isCapable(PropertyCategory::Tier1()));
    EXPECT_FALSE(PropertyCategory::Tier1()->isCapable(both));
    EXPECT_TRUE(PropertyCategory::ALL()->isCapable(both));
    EXPECT_NE(PropertyCategory::ID().get(), PropertyCategory::ID().get());
    EXPECT_TRUE(PropertyCategory::ID()->operatorEquals(PropertyCategory::ID()));
    EXPECT_TRUE(PropertyCategory::ID()->operatorNotEquals(PropertyCategory::Key()));
}
