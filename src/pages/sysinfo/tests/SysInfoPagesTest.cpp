// The three system information pages offscreen, over small fixture machines: the report's
// sections, sub-headers and row looks, the kvo_rss page's order and titles, the tiered page's
// selections. Each case is its own process, so the pages, the parser and the machine start fresh.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

#include <map>
#include <optional>

#include "Device.h"
#include "KvoRssSystemInformationPage.h"
#include "MachineTestSupport.h"
#include "PropertyCategory.h"
#include "SysInfoPageSupport.h"
#include "SystemInformationPage2.h"
#include "TieredSystemInformationPage.h"
#include "WidgetTestSupport.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

// Fixture machines and description files are read from the source tree, so the tests need no
// installed copy of them.
fs::path dataDir() { return vntrtest::sourceDir() / "src/pages/sysinfo/tests/data"; }

// The images a dump names.
const char* const IMAGES[] = {"error-1.jpg", "na-small.gif", "workstation-computer.jpg", "soundcard.jpg",
                              "processor.jpg", "harddrive.jpg", "videocard.jpg", "memory.jpg", "networkcard.jpg",
                              "operating-system.jpg"};

// Tells which of the listed images a label shows by comparing the label pixmap's cache key with
// each image from ImageManager. Keys only match when the label shares that image's pixmap data, so
// a redrawn or scaled copy reads as "other".
QString imageName(const QLabel* label) {
    for (const char* name : IMAGES)
        if (ImageManager::getImage(name, true).cacheKey() == label->pixmap().cacheKey()) return name;
    return "other";
}

// The colour a gradient label starts with: the row look of a report row.
QString startColour(const GradientLabel* label) {
    // grab() renders the label now; QWidget::grab is not const, hence the cast. A label of zero
    // size gives a null image, reported as "none".
    QImage image = const_cast<GradientLabel*>(label)->grab().toImage();
    if (image.isNull()) return "none";
    // The pixel at the left edge, half-way down, is where the gradient starts, and that decides
    // the row look.
    QColor c = image.pixelColor(0, image.height() / 2);
    if (c == WidgetFactory::ColorType::EVEN_ROW.getColor()) return "even";
    if (c == WidgetFactory::ColorType::PRIMARY.getColor()) return "primary";
    // Any other start colour is written as its hex name, so an unexpected look still shows up in
    // the golden diff.
    return c.name();
}

// The widget tree below w, in layout order: kinds, texts, images, row looks, cells and indents.
void dump(const QWidget* w, int depth, QString& out) {
    // Only direct widget children count, in children() order, and top-level windows such as
    // dialogs parented here are skipped.
    std::vector<QWidget*> children;
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c != nullptr && !c->isWindow()) children.push_back(c);
    for (QWidget* c : children) {
        QString line = QString(depth * 2, ' ');
        // A gradient label is written as CLabel, with its text quoted only when it has one, then
        // its start colour.
        if (auto* g = dynamic_cast<GradientLabel*>(c)) {
            line += "CLabel";
            if (!g->text().isEmpty()) line += " \"" + g->text() + "\"";
            line += " " + startColour(g);
        } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
            line += "Group \"" + group->title() + "\"";
        } else if (auto* table = qobject_cast<QTableWidget*>(c)) {
            // Written as "Table [Key | Value]" for a two-column table, then one indented "row"
            // line per row, with "-" for an empty cell.
            line += "Table";
            for (int col = 0; col < table->columnCount(); ++col)
                line += (col ? " | " : " [") + table->horizontalHeaderItem(col)->text() + (col + 1 == table->columnCount() ? "]" : "");
            for (int row = 0; row < table->rowCount(); ++row) {
                line += "\n" + QString(depth * 2 + 2, ' ') + "row";
                for (int col = 0; col < table->columnCount(); ++col)
                    line += (col ? " | " : " ") + (table->item(row, col) ? table->item(row, col)->text() : QString("-"));
            }
            out += line + "\n";
            // Stops here: no height, grid position or recursion for a table, so the table's own
            // viewport, headers and scroll bars stay out of the dump.
            continue;
        } else if (auto* label = qobject_cast<QLabel*>(c)) {
            // A label showing a pixmap is written by image name, otherwise by its quoted text; "
            // wrap" follows when word wrap is on.
            if (!label->pixmap().isNull())
                line += "Image " + imageName(label);
            else
                line += "Label \"" + label->text() + "\"";
            if (label->wordWrap()) line += " wrap";
        } else {
            line += c->metaObject()->className();
        }
        // A height is noted only when it is fixed (minimum equals maximum) and under 100, so
        // ordinary growing widgets add no noise.
        if (c->minimumHeight() == c->maximumHeight() && c->maximumHeight() < 100) line += " h=" + QString::number(c->minimumHeight());
        // Grid data is read from the parent's GridLayout. For example, "[1,0 span 2] indent=25"
        // means row 1, column 0, two columns wide, indented 25; a span of 1 and an indent of 0 are
        // left out.
        if (auto* grid = dynamic_cast<GridLayout*>(w->layout())) {
            int index = grid->indexOf(c), row, column, rowSpan, columnSpan;
            if (index >= 0) {
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                line += QString(" [%1,%2").arg(row).arg(column);
                if (columnSpan != 1) line += " span " + QString::number(columnSpan);
                line += "]";
            }
            if (const GridData* d = grid->dataOf(c); d != nullptr && d->horizontalIndent > 0)
                line += " indent=" + QString::number(d->horizontalIndent);
        }
        out += line + "\n";
        // Each level down indents two more spaces.
        dump(c, depth + 1, out);
    }
}

// The dump starts with the parent's children, so the parent itself never appears and an empty
// parent gives "".
std::string dumpOf(const QWidget& parent) {
    QString out;
    dump(&parent, 0, out);
    return out.toStdString();
}

// Members are destroyed in reverse order, so the parent and the page widgets under it go before
// the staged installation they were built from.
class SysInfoPages : public ::testing::Test {
protected:
    // Stages the look, bundles and engine configuration; sysinfo is the description file to
    // stage (none: left out, as in a staged installation without it).
    void stage(const std::string& customer, const std::optional<fs::path>& sysinfo, const std::string& language = "en") {
        // The shipped customization, images and engine properties are copied first; the
        // description file is copied only when one is given.
        const fs::path shipped = vntrtest::installTree();
        fs::copy_file(shipped / "Configuration/Customization.properties", staged / "Configuration/Customization.properties");
        fs::copy(shipped / "Images", staged / "Images", fs::copy_options::recursive);
        fs::copy_file(shipped / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties");
        if (sysinfo) fs::copy_file(*sysinfo, staged / "Configuration/sysinfo.xml");
        machinetest::copyShippedBundles(staged);
        // The customer and language are written before the engine loads and Msg initialises, since
        // both read the configuration then.
        staged.writeConfig({{"vntrinc.customer", customer}, {"vntrinc.language", language}});
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        omreltest::loadEngine();
        Msg::initialise();
    }

    // The machine file is chosen before enumerateHardware, which reads it.
    void enumerate(const fs::path& machineFile) {
        machinetest::useMachine(machineFile);
        DiagnosticAgent::getInstance().getMachine().enumerateHardware();
    }

    // A page built under a fresh parent, as the main window builds it.
    void build(Page& page) {
        // The background is set before the build, as the shots tool does, so the row looks in the
        // dump are taken against PRIMARY.
        WidgetFactory::setBackgroundColor(&parent, WidgetFactory::ColorType::PRIMARY.getColor());
        parent.resize(900, 700);
        page.createComposite(&parent);
    }

    // Lines of the staged log that contain the fragment.
    std::vector<std::string> logLines(const std::string& fragment) { return machinetest::logLines(staged.logFile(), fragment); }

    vntrtest::StagedInstallation staged;
    QWidget parent;
};

// ---- The report ----

TEST_F(SysInfoPages, ReportSectionsSubHeadersAndRowLooks) {
    // compareWithGolden returns "" on a match, and otherwise a description of the difference.
    stage("linux", dataDir() / "report-sysinfo.xml");
    enumerate(dataDir() / "report.xml");
    build(*SystemInformationPage2::getInstance());
    // The sound section selects nothing and leaves no trace; the System device has no sub-header
    // though it has a test; the processor has one; partitions are titled as partitions; looks
    // restart at each sub-header and section and run on across the monitors.
    EXPECT_EQ(vntrtest::compareWithGolden(dumpOf(parent), "src/pages/sysinfo/tests/golden/report.txt"), "");
    // Spot checks on the same dump, so a bad golden cannot hide these rules.
    const std::string text = dumpOf(parent);
    EXPECT_EQ(text.find("Sound"), std::string::npos);
    EXPECT_NE(text.find("\"Drive Partition: Part 1\""), std::string::npos);
    EXPECT_NE(text.find("CLabel \"L2 Cache: \""), std::string::npos);
    EXPECT_EQ(text.find("Report PC"), std::string::npos);
}

TEST_F(SysInfoPages, SubHeaderRuleAndDisplayNames) {
    stage("linux", dataDir() / "report-sysinfo.xml");
    enumerate(dataDir() / "report.xml");
    Machine& machine = DiagnosticAgent::getInstance().getMachine();
    std::map<std::string, std::shared_ptr<omrelbind::Device>> byName;
    // Sysinfo devices and the native devices of hardware devices go into one map by name; a later
    // entry with the same name replaces an earlier one.
    for (const auto& d : machine.getSysInfoDevices()) byName[d->name()] = d;
    for (const auto& d : machine.getHardwareDevices()) byName[d->getNativeDevice()->name()] = d->getNativeDevice();
    const std::pair<const char*, bool> cases[] = {
        {"Report PC", false}, {"Proc A", true}, {"Part 1", true}, {"Monitor 1", false}, {"Disk 0", false}};
    // Each name must be present before its sub-header rule is checked, so a missing device fails
    // plainly instead of passing a null.
    for (const auto& [name, subHeader] : cases) {
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_EQ(SystemInformationPage2::isValidSubHeader(byName[name]), subHeader) << name;
    }
    EXPECT_EQ(SystemInformationPage2::getDeviceDisplayName(byName["Part 1"]), "Drive Partition: Part 1");
    EXPECT_EQ(SystemInformationPage2::getDeviceDisplayName(byName["Proc A"]), "Proc A");
}

TEST_F(SysInfoPages, ReportOfTheSampleMachine) {
    stage("linux", vntrtest::installTree() / "Configuration/sysinfo.xml");
    enumerate(machinetest::sampleMachine());
    build(*SystemInformationPage2::getInstance());
    EXPECT_EQ(vntrtest::compareWithGolden(dumpOf(parent), "src/pages/sysinfo/tests/golden/sample-report.txt"), "");
}

// Byte counts read in binary units, in the program's language; the name loses the unit note that
// the exact count carries elsewhere, and other numbers stay as the engine gives them.
TEST_F(SysInfoPages, SizesOfTheSampleMachineInBinaryUnitsInGerman) {
    stage("linux", vntrtest::installTree() / "Configuration/sysinfo.xml", "de");
    // The language is set on the agent before enumeration, so the sizes the engine produces are
    // already German.
    DiagnosticAgent::getInstance().setLanguage("de");  // as the desktop does at its start
    enumerate(machinetest::sampleMachine());
    build(*SystemInformationPage2::getInstance());
    const std::string dump = dumpOf(parent);
    // For example, 2147483648 bytes reads "2 GiB", and the raw count and its "(Byte)" note must
    // not appear.
    for (const char* shown : {"\"Gesamtgröße:\"", "\"2 GiB\"", "\"Kapazität:\"", "\"465,8 GiB\"", "\"298,1 GiB\"",
                              "\"100 GiB\"", "\"365 GiB\"", "\"Grafikspeicher:\"", "\"256 MiB\""})
        EXPECT_NE(dump.find(shown), std::string::npos) << shown << "\n" << dump;
    EXPECT_EQ(dump.find("(Byte)"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("2147483648"), std::string::npos) << dump;
}

// Worked cases: 1536/1024 = 1.5 gives "1.5 KiB"; 1023 stays in bytes with a grouping separator;
// 2^40−1 is 1023.99 GiB, which rounds up to "1.0 TiB" and keeps its decimal because it is not
// whole; UINT64_MAX is just under 16 EiB, "16.0"; 2^62 is exactly 4 EiB, "4".
TEST(BinarySize, OneDecimalPlaceUnlessWhole) {
    for (const char* language : {"en", "de"}) {
        const bool de = std::string(language) == "de";
        const struct {
            uint64_t bytes;
            const char* en;
            const char* de;
        } cases[] = {
            {0, "0 B", "0 B"},
            {1023, "1,023 B", "1.023 B"},
            {1024, "1 KiB", "1 KiB"},
            {1536, "1.5 KiB", "1,5 KiB"},
            {25274503168ULL, "23.5 GiB", "23,5 GiB"},
            {274877906944ULL, "256 GiB", "256 GiB"},
            {(1ULL << 40) - 1, "1.0 TiB", "1,0 TiB"},  // 1023.99 GiB
            {500107862016ULL, "465.8 GiB", "465,8 GiB"},
            {UINT64_MAX, "16.0 EiB", "16,0 EiB"},
            {uint64_t(1) << 62, "4 EiB", "4 EiB"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(sysinfopage::binarySize(c.bytes, language).toStdString(), de ? c.de : c.en) << c.bytes << " " << language;
    }
}

// With no hardware, the report shows the error image and the no-information text in place of
// sections.
TEST_F(SysInfoPages, ReportWithoutHardwareShowsTheNoInformationView) {
    stage("linux", dataDir() / "report-sysinfo.xml");
    enumerate(dataDir() / "no-hardware.xml");
    build(*SystemInformationPage2::getInstance());
    EXPECT_EQ(vntrtest::compareWithGolden(dumpOf(parent), "src/pages/sysinfo/tests/golden/no-hardware.txt"), "");
    EXPECT_NE(dumpOf(parent).find("Image error-1.jpg"), std::string::npos);
    EXPECT_NE(dumpOf(parent).find(Msg::getString("SystemInformationPage.noInfoAvailable")), std::string::npos);
}

// The missing description file is logged once when the page instance is created. The build then
// fails on the null parser, yet the parent still holds whatever was built before the failure,
// which is checked against its golden.
TEST_F(SysInfoPages, ReportWithoutDescriptionFileLogsAndShowsItsEmptyBody) {
    stage("linux", std::nullopt);
    enumerate(dataDir() / "report.xml");
    auto page = SystemInformationPage2::getInstance();
    EXPECT_EQ(logLines("sysinfo.xml").size(), 1u);
    EXPECT_EQ(vntrtest::failureOf([&] { build(*page); }),
              "NullPointerException: The variable \"parser\" cannot be null.");
    EXPECT_EQ(vntrtest::compareWithGolden(dumpOf(parent), "src/pages/sysinfo/tests/golden/no-description.txt"), "");
}

// The file is cut off mid-attribute so that parsing fails; failureOf returns "no failure" when the
// call throws nothing.
TEST_F(SysInfoPages, ReportWithAnIllFormedDescriptionFileLogsItsError) {
    stage("linux", std::nullopt);
    staged.write("Configuration/sysinfo.xml", "<sysinfo><section title=");
    enumerate(dataDir() / "report.xml");
    auto page = SystemInformationPage2::getInstance();
    EXPECT_EQ(logLines("sysinfo.xml").size(), 1u);
    EXPECT_NE(vntrtest::failureOf([&] { build(*page); }), "no failure");
}

// No enumerate call, so the build reaches the machine before its hardware list exists.
TEST_F(SysInfoPages, ReportBeforeTheEnumerationFails) {
    stage("linux", dataDir() / "report-sysinfo.xml");
    EXPECT_EQ(vntrtest::failureOf([&] { build(*SystemInformationPage2::getInstance()); }),
              "IllegalStateException: You must call enumerateHardware() before calling this method.");
}

// The page is a singleton built twice; the equal dumps show that a build does not depend on
// widgets or state left by the one before.
TEST_F(SysInfoPages, ReportBuiltTwiceIsTheSame) {
    stage("linux", dataDir() / "report-sysinfo.xml");
    enumerate(dataDir() / "report.xml");
    auto page = SystemInformationPage2::getInstance();
    build(*page);
    QWidget second;
    WidgetFactory::setBackgroundColor(&second, WidgetFactory::ColorType::PRIMARY.getColor());
    page->createComposite(&second);
    EXPECT_EQ(dumpOf(second), dumpOf(parent));
}

// ---- The kvo_rss page ----

TEST_F(SysInfoPages, KvoRssGroupsOrderAndTitles) {
    // Same description file as the report, but the kvo_rss customer picks the other page class.
    stage("kvo_rss", dataDir() / "report-sysinfo.xml");
    enumerate(dataDir() / "kvo.xml");
    build(*kvorss::SystemInformationPage::getInstance());
    // The nameless device first (as the empty text), then "Modem" before "audio"; rows P3, P2, P1;
    // the device without properties has no group and one info line.
    EXPECT_EQ(vntrtest::compareWithGolden(dumpOf(parent), "src/pages/sysinfo/tests/golden/kvo.txt"), "");
    EXPECT_EQ(logLines("The device: Empty Mouse doesn't have any properties.").size(), 1u);
    std::vector<std::string> titles;
    for (auto* g : parent.findChildren<QGroupBox*>()) titles.push_back(g->title().toStdString());
    // findChildren returns the group boxes in creation order, which is the page's display order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Unnamed device", "Modem - No description", "audio - Printer of sounds"}));
}

TEST_F(SysInfoPages, KvoRssWithoutHardwareShowsTheNoInformationView) {
    stage("kvo_rss", dataDir() / "report-sysinfo.xml");
    enumerate(dataDir() / "no-hardware.xml");
    build(*kvorss::SystemInformationPage::getInstance());
    EXPECT_NE(dumpOf(parent).find("Image error-1.jpg"), std::string::npos);
    EXPECT_TRUE(parent.findChildren<QGroupBox*>().isEmpty());
}

// ---- The tiered page ----

class TieredPage : public SysInfoPages {
protected:
    // Each tiered case starts from a built page with every box in its checked start state and no
    // device selected.
    void SetUp() override {
        stage("linux", dataDir() / "report-sysinfo.xml");
        enumerate(dataDir() / "tiered.xml");
        page = vantrel::SystemInformationPage::getInstance();
        build(*page);
    }
    // Finds a box by its exact shown text; a missing box records a non-fatal failure and yields
    // nullptr.
    QCheckBox* box(const char* text) {
        for (auto* b : parent.findChildren<QCheckBox*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no box " << text;
        return nullptr;
    }
    QListWidget* list() { return parent.findChild<QListWidget*>(); }
    // Clears first, so the rows given replace the current selection.
    void select(const std::vector<int>& rows) {
        list()->clearSelection();
        for (int r : rows) list()->item(r)->setSelected(true);
    }
    void generate() { parent.findChild<QAbstractButton*>("generateDisplay")->click(); }
    // Only the right-hand display is dumped, not the list or the option groups.
    std::string display() { return dumpOf(*page->getRightFilteredDisplayComposite()); }
    // Categories are compared by their toString text.
    static std::vector<std::string> names(const vantrel::SystemInformationPage::CategoryList& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c->toString());
        return out;
    }

    std::shared_ptr<vantrel::SystemInformationPage> page;
};

TEST_F(TieredPage, ListFollowsNameOrderAndShowsTypeTexts) {
    std::vector<std::string> entries;
    for (int i = 0; i < list()->count(); ++i) entries.push_back(list()->item(i)->text().toStdString());
    // Disk A, Disk B, keys: case-sensitive name order, type texts shown.
    EXPECT_EQ(entries, (std::vector<std::string>{"HardDrive", "HardDrive", "Keyboard"}));
    // Every type and every tier starts checked, so both lists start full, in box order.
    EXPECT_EQ(names(page->getPropertyTypeSelectedList()), (std::vector<std::string>{"Profile", "ID", "SmbiosData", "SysInfo"}));
    EXPECT_EQ(names(page->getPropertyTierList()), (std::vector<std::string>{"Tier1", "Tier2", "Tier3"}));
}

// With no device chosen, the button leaves the right side with no widgets at all.
TEST_F(TieredPage, ButtonBeforeAnySelectionLeavesTheRightSideEmpty) {
    generate();
    EXPECT_EQ(display(), "");
}

TEST_F(TieredPage, DevicesSharingATypeTextShowTheirOwnProperties) {
    select({0, 1});
    generate();
    // A property in a checked type and a checked tier shows once; "SERIAL" of Tier 2 is the same
    // key as "Serial" and does not show.
    EXPECT_EQ(vntrtest::compareWithGolden(display(), "src/pages/sysinfo/tests/golden/tiered-two-drives.txt"), "");
    ASSERT_EQ(page->getDisplayHardwareDeviceList().size(), 2u);
    EXPECT_EQ(page->getDisplayHardwareDeviceList()[0]->name(), "Disk A");
    EXPECT_EQ(page->getDisplayHardwareDeviceList()[1]->name(), "Disk B");
}

// Unchecking removes "Profile"; checking it again appends it at the end. The table for device 1
// then lists SysInfo's Serial before Profile's Vendor, and the tier properties after them.
TEST_F(TieredPage, UncheckingAndCheckingMovesTheCategoryToTheEnd) {
    box("Profile")->click();
    EXPECT_EQ(names(page->getPropertyTypeSelectedList()), (std::vector<std::string>{"ID", "SmbiosData", "SysInfo"}));
    box("Profile")->click();
    EXPECT_EQ(names(page->getPropertyTypeSelectedList()), (std::vector<std::string>{"ID", "SmbiosData", "SysInfo", "Profile"}));
    select({1});
    generate();
    auto* table = page->getRightFilteredDisplayComposite()->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> keys;
    for (int r = 0; r < table->rowCount(); ++r) keys.push_back(table->item(r, 0)->text().toStdString());
    // SysInfo's Serial before Profile's Vendor now; then the tiers.
    EXPECT_EQ(keys, (std::vector<std::string>{"Serial", "Vendor", "Slot"}));
}

TEST_F(TieredPage, EveryBoxUncheckedShowsNothing) {
    // One click on each box unchecks it, because all of them start checked.
    for (auto* b : parent.findChildren<QCheckBox*>()) b->click();
    EXPECT_TRUE(page->getPropertyTypeSelectedList().empty());
    EXPECT_TRUE(page->getPropertyTierList().empty());
    select({0, 1, 2});
    generate();
    EXPECT_EQ(display(), "");
}

// A second build of the same page leaves the lists at 4 and 3 entries, and the new boxes' listener
// edits those same lists.
TEST_F(TieredPage, SecondBuildDoesNotDuplicateCategories) {
    QWidget again;
    page->createComposite(&again);
    EXPECT_EQ(page->getPropertyTypeSelectedList().size(), 4u);
    EXPECT_EQ(page->getPropertyTierList().size(), 3u);
    for (auto* b : again.findChildren<QCheckBox*>())
        if (b->text() == "Tier 1") b->click();
    EXPECT_EQ(names(page->getPropertyTierList()), (std::vector<std::string>{"Tier2", "Tier3"}));
}

// The listener gets the type table but a tier text, so nothing matches: the text is logged with
// the message's own spelling and the list stays empty.
TEST_F(TieredPage, UnknownBoxTextIsLoggedAndChangesNothing) {
    vantrel::SystemInformationPage::CategoryList list;
    vantrel::SystemInformationPage::PropertyCategoryListener listener(list, vantrel::SystemInformationPage::propertyTypeBoxes());
    listener.widgetSelected("Tier 9", true);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(logLines("Unkown property type selected: Tier 9").size(), 1u);
}

}  // namespace
