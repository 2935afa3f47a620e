/*
 * Checks how WidgetFactory's colour and font sets read the Customization bundle: hex colour
 * parsing, the shipped keys and faces, lookups by name, failures for blank keys and for a missing
 * bundle, a customer who gets the system font, gradient percents, locale overlays and refusal off
 * the UI thread. Each test stages an installation whose Customization.properties is the shipped
 * file or that file with one key changed through customizationWith, so the value or failure read
 * comes from that single edit. A set is built on first use and keeps that outcome, so tests
 * inspect both the first call and a later call on another member.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <thread>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "runtime/Locale.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;
using C = WidgetFactory::ColorType;
using F = WidgetFactory::FontType;

// Each case runs in its own process: a colour set that failed stays unusable for the process.
struct ColourCase {
    // The primaryColor value exactly as written in the properties file.
    const char* value;
    const char* expected;  // "#rrggbb" or the failure
};

// Parameterised over ColourCase, so each value goes through the same first access to the colour
// set.
class ColourValue : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourValue, OnlyTheFirstSixHexDigitsCount) {
    vntrtest::StagedLook look(vntrtest::customizationWith("primaryColor", GetParam().value));
    std::string got;
    // failureOf returns "no failure" when the call throws nothing, which picks the branch below.
    std::string failure = vntrtest::failureOf([&] { got = C::PRIMARY.getColor().name().toStdString(); });
    // Only the first six characters must be hex digits: trailing text is ignored and QColor::name
    // gives lower case, while "FF80" is too short and "GG8000" is not hex, and both fail quoting
    // the raw value.
    if (failure == "no failure")
        EXPECT_EQ(got, GetParam().expected);
    else
        EXPECT_EQ(failure, GetParam().expected);
    // The set stays as it was made (or unusable) for the process.
    EXPECT_EQ(vntrtest::failureOf([] { C::DEFAULT_TEXT.getColor(); }), failure);
}

INSTANTIATE_TEST_SUITE_P(
    Customization, ColourValue,
    testing::Values(
        ColourCase{"FF8000", "#ff8000"}, ColourCase{"ff8000", "#ff8000"}, ColourCase{"Ff8000 and more", "#ff8000"},
        ColourCase{"FF80",
                   "IllegalArgumentException: The colour of key primaryColor is not six hexadecimal digits: \"FF80\""},
        ColourCase{"GG8000",
                   "IllegalArgumentException: The colour of key primaryColor is not six hexadecimal digits: \"GG8000\""}));

TEST(Customization, TheShippedBundleHasEveryKeyAndItsFace) {
    vntrtest::StagedLook look;
    // These counts pin the enumerations: adding or removing a colour or font type shows up here as
    // well as in the shipped bundle.
    ASSERT_EQ(C::values().size(), 26u);
    ASSERT_EQ(F::values().size(), 20u);
    for (const C* c : C::values()) EXPECT_TRUE(c->getColor().isValid()) << c->toString();
    EXPECT_EQ(F::DEFAULT.getFont().family().toStdString(), "DejaVu Sans");
    struct FontCase {
        const F* type;
        bool bold, italic;
        int points;
    };
    // Expected style and point size for several font keys of the shipped bundle; the address check
    // shows getFont returns the same cached QFont each time.
    for (const FontCase& c : {FontCase{&F::DEFAULT, false, false, 9}, FontCase{&F::DEFAULT_BOLD, true, false, 9},
                              FontCase{&F::TABLE_ITALIC_BOLD, true, true, 9}, FontCase{&F::WELCOME, false, false, 14},
                              FontCase{&F::BUTTON, true, false, 9}, FontCase{&F::DETAILS, false, false, 8}}) {
        const QFont& f = c.type->getFont();
        EXPECT_EQ(f.bold(), c.bold) << c.type->getKey();
        EXPECT_EQ(f.italic(), c.italic) << c.type->getKey();
        EXPECT_EQ(f.pointSize(), c.points) << c.type->getKey();
        EXPECT_EQ(&f, &c.type->getFont());
    }
    // The face is installed, not a substitute.
    EXPECT_EQ(QFontInfo(F::DEFAULT.getFont()).family().toStdString(), "DejaVu Sans");
    // The shipped gradient percents are 40 and 100.
    EXPECT_EQ(WidgetFactory::getTopMiddleGradientPercent(), 40);
    EXPECT_EQ(WidgetFactory::getMiddleBottomGradientPercent(), 100);
}

TEST(Customization, ColoursByNameIgnoreCaseAndFallBackToTheTextColour) {
    vntrtest::StagedLook look;
    // Matching ignores case, so "GREENCOLOR" finds the key behind GREEN_TEXT; empty, unknown and
    // partial names such as "green" fall back to DEFAULT_TEXT's colour object.
    EXPECT_EQ(&C::getColorFromType("GREENCOLOR"), &C::GREEN_TEXT.getColor());
    EXPECT_EQ(&C::getColorFromType("navigation.TOPgradientcolor"), &C::NAVIGATION_GRADIENT_TOP.getColor());
    for (const char* name : {"", "nothing", "green"}) EXPECT_EQ(&C::getColorFromType(name), &C::DEFAULT_TEXT.getColor()) << name;
}

TEST(Customization, AMissingKeyFailsTheWholeSetNamingTheKey) {
    vntrtest::StagedLook look(vntrtest::customizationWith("tableLineColor", ""));
    const std::string expected =
        "MissingResourceException: Can't find resource for bundle Configuration/Customization, key tableLineColor";
    // One blank key fails every colour, not just the one that uses it, and the message names the
    // blank key.
    EXPECT_EQ(vntrtest::failureOf([] { C::YELLOW_TEXT.getColor(); }), expected);
    EXPECT_EQ(vntrtest::failureOf([] { C::getColorFromType("greenColor"); }), expected);
}

TEST(Customization, AMissingFontSizeFailsTheFontSet) {
    vntrtest::StagedLook look(vntrtest::customizationWith("buttonFont", ""));
    // A blank font key fails the whole font set, while the colour set, built separately, still
    // loads.
    EXPECT_EQ(vntrtest::failureOf([] { F::DEFAULT.getFont(); }),
              "MissingResourceException: Can't find resource for bundle Configuration/Customization, key buttonFont");
    EXPECT_NO_THROW(C::PRIMARY.getColor());
}

TEST(Customization, TheKvoRssCustomerTakesTheSystemFontAndNoFontKeys) {
    std::string text;
    // Drops every line containing "Size", plus the font= and buttonFont lines, from the shipped
    // file.
    for (const std::string& line : vntrtest::readLines(vntrtest::sourceDir() / "data/install/Configuration/Customization.properties"))
        if (line.find("Size") == std::string::npos && line.rfind("font=", 0) != 0 && line.rfind("buttonFont", 0) != 0)
            text += line + "\n";
    vntrtest::StagedLook look(text);
    Settings::set(VMArgumentsManager::CUSTOMER, "kvo_rss");
    // For the kvo_rss customer no font key is read: each key is its size key plus "_Motif", and
    // every font equals the application font.
    for (const F* f : F::values()) {
        EXPECT_EQ(f->getKey(), std::string(f->getSizeKey()) + "_Motif");
        EXPECT_EQ(f->getFont(), QApplication::font()) << f->getKey();
    }
}

TEST(Customization, GradientPercentsThatAreNoNumberCountAsZero) {
    vntrtest::StagedLook look(vntrtest::customizationWith("topMiddleGradientPercent", "abc"));
    // A value that is no number is logged with its key and read as 0, without affecting the other
    // percent.
    EXPECT_EQ(WidgetFactory::getTopMiddleGradientPercent(), 0);
    EXPECT_TRUE(vntrtest::containsLine(look.staged.logFile(),
                                       "Exception caught in retrieving value for topMiddleGradientPercent.  "));
    EXPECT_EQ(WidgetFactory::getMiddleBottomGradientPercent(), 100);
}

TEST(Customization, AMissingGradientKeyReachesTheCaller) {
    vntrtest::StagedLook look(vntrtest::customizationWith("middleBottonPercent", ""));
    // Unlike a malformed value, a blank gradient key is not caught and reaches the caller as a
    // MissingResourceException.
    EXPECT_EQ(vntrtest::failureOf([] { WidgetFactory::getMiddleBottomGradientPercent(); }),
              "MissingResourceException: Can't find resource for bundle Configuration/Customization, key middleBottonPercent");
}

TEST(Customization, ALocaleOverlayRedefinesOnlyItsKeys) {
    vntrtest::StagedLook look;
    look.staged.write("Configuration/Customization_de.properties", "primaryColor=102030\n");
    Locale::setDefault(Locale("de", "DE"));
    // The German overlay defines only primaryColor; SECONDARY still comes from the base file as EE
    // F3 F8.
    EXPECT_EQ(C::PRIMARY.getColor(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(C::SECONDARY.getColor(), QColor(0xEE, 0xF3, 0xF8));
}

TEST(Customization, AMissingBundleIsLoggedAndEveryKeyFails) {
    vntrtest::StagedInstallation staged;
    // With no look staged the bundle is absent, so the failure names yellowColor, and the failed
    // load is logged.
    EXPECT_EQ(vntrtest::failureOf([] { C::PRIMARY.getColor(); }),
              "MissingResourceException: Can't find resource for bundle Configuration/Customization, key yellowColor");
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "Couldn't load the customization file: "));
}

TEST(Customization, AWorkerThreadIsRefusedAndChangesNothing) {
    vntrtest::StagedLook look;
    std::string colour, font;
    std::thread worker([&] {
        colour = vntrtest::failureOf([] { C::PRIMARY.getColor(); });
        font = vntrtest::failureOf([] { F::DEFAULT.getFont(); });
    });
    worker.join();
    // Off the UI thread colour and font access fail with null-display messages, and since nothing
    // was built there, the UI thread then gets the shipped values: a white primary colour and a
    // 9-point default font.
    EXPECT_EQ(colour, "NullPointerException: The variable \"Display.getCurrent()\" cannot be null.");
    EXPECT_EQ(font, "NullPointerException: The variable \"display\" cannot be null.");
    EXPECT_EQ(C::PRIMARY.getColor(), QColor(Qt::white));
    EXPECT_EQ(F::DEFAULT.getFont().pointSize(), 9);
}
