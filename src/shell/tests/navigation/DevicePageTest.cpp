// The device pages on the sample machine: the storage page's grid, a category without tested
// devices, the tool links starting their program, the two test links of a device sharing one
// scenario, the System test link (also with its script missing), the device information popup and
// the help window.

#include "PagesTestSupport.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextLayout>

#include <algorithm>
#include <regex>
#include <set>
#include <QTimer>

#include "AbstractDevicePage.h"
#include "LinkPanel.h"
#include "Device.h"
#include "TestConfirmationPage.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/SorvexTypeMaps.h"
#include "scripts/IScriptType.h"

using namespace pagestest;

namespace {

// Drives the desktop window's device pages on the sample machine through the DesktopPages helpers:
// openWindow builds the window, show switches to a PageType and waits for its heading, named finds
// widgets by object name, click activates a link, and logged counts log lines. Most tests first
// write their staged files (machine XML, LinuxTools.xml, deviceinfo.xml, help pages, settings) and
// only then open the window. The checks then compare widget counts, label texts, log lines, page
// objects and scenario identity. One standalone test checks AbstractDevicePage's static text
// helpers without any window.
class DevicePages : public DesktopPages {};

}  // namespace

// wrapDescription adds a space after each full piece of the given width, with none at the end:
// "abcdefghij" at 4 gives "abcd efgh ij". updateString ends every piece with a space and folds a
// double space into one: "Run  test" gives "Run test ".
TEST(DevicePageText, BreakingForNarrowCells) {
    using P = AbstractDevicePage;
    EXPECT_EQ(P::wrapDescription(std::string("abcdefghij"), 4), "abcd efgh ij");
    EXPECT_EQ(P::wrapDescription(std::string("abc"), 4), "abc");
    EXPECT_EQ(P::updateString(std::string("ABCDEFGHIJKLMNOPQRSTUVWXY"), 19), "ABCDEFGHIJKLMNOPQRS TUVWXY ");
    EXPECT_EQ(P::updateString(std::string("Run  test"), 19), "Run test ");
    EXPECT_EQ(P::updateString(std::string("   "), 2), "    ");
    EXPECT_EQ(P::updateString(std::string(""), 19), "");
    // Characters, not bytes.
    EXPECT_EQ(P::updateString(std::string("Ger\u00e4teinformation"), 5), "Ger\u00e4t einfo rmati on ");
    // A null input throws, and failureOf returns the exception's text.
    EXPECT_EQ(vntrtest::failureOf([] { P::updateString(std::nullopt, 3); }),
              "NullPointerException: The variable \"str\" cannot be null.");
    // Pairs of (device count, expected filler count).
    const std::pair<int, int> fillers[] = {{1, 3}, {3, 1}, {4, 0}, {5, 1}, {7, 3}, {8, 0}};
    for (auto [n, f] : fillers) EXPECT_EQ(P::fillerCount(n), f) << n;
}

// Four cells a row, devices of one kind together in image-name order, fillers as counted, one info
// line per device without tests; re-targeting keeps the one page object.
TEST_F(DevicePages, StoragePageShowsTheTestedDevicesInImageOrder) {
    QELWindow& window = openWindow();
    // Space on the home page's storage link.
    LinkLabel* storage = nullptr;
    // LinkLabel has no meta-object of its own: look among all widgets.
    for (QWidget* widget : window.getShell()->findChildren<QWidget*>()) {
        auto* l = dynamic_cast<LinkLabel*>(widget);
        if (!l) continue;
        // Walks up the parents: a LinkLabel below any LinkPanel is skipped, so only links outside
        // every panel can match. If several match the storage text, the last one found wins.
        bool inPanel = false;
        for (QWidget* w = l; w; w = w->parentWidget()) inPanel = inPanel || dynamic_cast<LinkPanel*>(w) != nullptr;
        if (!inPanel && l->getLabel() && l->getLabel()->text() == text("storage")) storage = l;
    }
    ASSERT_NE(storage, nullptr);
    // Space activates the link the way a keyboard user would.
    QTest::keyClick(storage, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == text("storageDevices"); }, 5000));
    QTest::qWait(100);
    // Kept so the audio page's object can be compared with it below.
    auto storagePage = window.getPage(PageType::STORAGE_PAGE);

    Machine& machine = Machine::getInstance();
    auto group = machine.getHardwareDevices(HardwareDeviceGroupEnum::STORAGE_GROUP);
    std::vector<std::pair<std::string, std::string>> expected;
    size_t dropped = 0;
    for (const auto& d : *group) {
        // A storage device without tests is expected to be left out, with its log line written
        // exactly once.
        if (machine.getHardwareTests(d).empty()) {
            ++dropped;
            EXPECT_EQ(logged("Device: " + d->getDisplayCaption() + " has no enumerated tests.  Removing from device list."), 1u);
            continue;
        }
        expected.emplace_back(SorvexTypeMaps::getImageNameFromDeviceType(d->getDeviceType()), d->getDisplayCaption());
    }
    // Sorting by image name only, with a stable sort, keeps the machine's order among devices that
    // share an image, which groups devices of one kind together.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // At least three cells, so the per-row indentation and filler checks have cells to test.
    ASSERT_GE(expected.size(), 3u);
    const auto cells = named(QStringLiteral("deviceCell"));
    ASSERT_EQ(cells.size(), expected.size());
    std::vector<std::string> names, wanted;
    const auto nameLabels = named<QLabel>("deviceName");
    ASSERT_FALSE(nameLabels.empty());
    for (QLabel* l : nameLabels) names.push_back(l->text().trimmed().toStdString());
    // Cut at 19 characters, and again where a piece is wider than the cell's 118 pixels of text.
    for (const auto& [image, caption] : expected)
        wanted.push_back(AbstractDevicePage::fitPixels(QString::fromStdString(AbstractDevicePage::updateString(caption, 19)),
                                                       nameLabels[0]->fontMetrics(), AbstractDevicePage::maxDeviceWidth - 2)
                             .trimmed()
                             .toStdString());
    EXPECT_EQ(names, wanted);
    // Filler cells complete the device rows only; no tool cells are counted here.
    EXPECT_EQ(named(QStringLiteral("fillerCell")).size(),
              size_t(AbstractDevicePage::fillerCount(int(expected.size()))) + 0 /* no tools file staged */);
    // Only the first cell of a row is indented.
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->contentsMargins().left(), i % 4 == 0 ? 20 : 0) << i;
    // One run-test link for each shown device.
    EXPECT_EQ(named(QStringLiteral("runTestLink")).size(), expected.size());
    // Without the setting no device has an information link.
    EXPECT_TRUE(named(QStringLiteral("deviceInformationLink")).empty());
    (void)dropped;
    // The audio page is the same page object, re-targeted.
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    // The same shared pointer comes back for another category.
    EXPECT_EQ(window.getPage(PageType::AUDIO_PAGE), storagePage);
}

TEST_F(DevicePages, ACategoryWithoutTestedDevicesSaysSo) {
    // The sample machine with its sound card's tests taken away.
    std::string xml = readText(machinetest::sampleMachine());
    // The sound card's block runs from its type attribute up to the next "<device ". Every <test
    // ref="..."/> in that block is removed, and the block is spliced back between the untouched
    // text before and after it.
    const auto card = xml.find("type=\"SoundCard\"");
    ASSERT_NE(card, std::string::npos);
    const auto next = xml.find("<device ", card);
    std::string part = xml.substr(card, next - card);
    part = std::regex_replace(part, std::regex("<test ref=\"[^\"]*\"/>"), "");
    xml = xml.substr(0, card) + part + xml.substr(next);
    vntrtest::writeFile(staged / "machine.xml", xml);
    // Switched before openWindow, so the window is built on the changed machine.
    machinetest::useMachine(staged / "machine.xml");
    QELWindow& window = openWindow();
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    // With no tested audio device there are no cells, just one no-test image and one description
    // label.
    EXPECT_TRUE(named(QStringLiteral("deviceCell")).empty());
    EXPECT_EQ(named(QStringLiteral("noTestImage")).size(), 1u);
    const auto none = named<QLabel>("noTestDescription");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]->text(), text("AbstractDevicePage.noTestDescription"));
}

// The tools file of the installation names a small script; a click starts it with its arguments,
// as an argument vector.
TEST_F(DevicePages, AToolLinkStartsItsProgramWithItsArguments) {
    const fs::path record = staged / "tool-arguments.txt";
    const fs::path tool = staged / "record-tool.sh";
    // The script writes to a ".part" file and then renames it, so the wait on the file's existence
    // never reads a half-written record.
    vntrtest::writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record.string() + ".part && mv " + record.string() +
                                  ".part " + record.string() + "\n");
    // Mode 0750: runnable by its owner, writable only by its owner.
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    vntrtest::writeFile(staged / "Configuration/LinuxTools.xml",
                        "<tools><page name=\"storagePage\"><executable description=\"Recorder\" name=\"" + tool.string() +
                            "\" arguments=\"--one two;rm three\" image=\"harddrive.jpg\"/>"
                            "<executable description=\"Second\" name=\"" + tool.string() + "\" image=\"no-such.jpg\"/>"
                            "</page></tools>");
    fs::permissions(staged / "Configuration/LinuxTools.xml",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    QELWindow& window = openWindow();
    show(window, PageType::STORAGE_PAGE, text("storageDevices"));
    const auto cells = named(QStringLiteral("toolCell"));
    ASSERT_EQ(cells.size(), 2u);
    // Two tools: two fillers complete the row.
    const auto links = named<LinkLabel>("toolTextLink");
    ASSERT_EQ(links.size(), 2u);
    LinkLabel* recorder = nullptr;
    QString seen;
    for (LinkLabel* l : links) {
        seen += l->getLabel()->text() + "|";
        // Matched by prefix, because the shown label may be cut.
        if (l->getLabel()->text().startsWith("Recorder")) recorder = l;
    }
    ASSERT_NE(recorder, nullptr) << seen.toStdString();
    click(recorder);
    // The script runs asynchronously, so the test waits up to ten seconds for its record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(record); }, 10000));
    EXPECT_EQ(readText(record), "--one\ntwo;rm\nthree\n");
    // The logged command line is the program and its argument text joined by a space, written
    // once.
    EXPECT_EQ(logged("Running command: " + tool.string() + " --one two;rm three"), 1u);
}

// A tool whose program is not installed is left out, and a page left without tools promises none,
// in its heading as in the status line.
TEST_F(DevicePages, OnlyInstalledToolsAreListedAndPromised) {
    const fs::path tool = staged / "installed-tool.sh";
    vntrtest::writeFile(tool, "#!/bin/sh\nexit 0\n");
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // This path is never created, so these entries name a program that is not there.
    const std::string missing = (staged / "not-installed").string();
    vntrtest::writeFile(staged / "Configuration/LinuxTools.xml",
                        "<tools><page name=\"storagePage\">"
                        "<executable description=\"Installed\" name=\"" + tool.string() + "\" image=\"harddrive.jpg\"/>"
                        "<executable description=\"Missing\" name=\"" + missing + "\" image=\"harddrive.jpg\"/>"
                        "</page><page name=\"audioPage\">"
                        "<executable description=\"Missing\" name=\"" + missing + "\" image=\"soundcard.jpg\"/>"
                        "</page></tools>");
    fs::permissions(staged / "Configuration/LinuxTools.xml",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    QELWindow& window = openWindow();
    struct Case {
        const PageType* page;
        const char* title;
        size_t tools;
        const char* description;
    } cases[] = {
        {&PageType::STORAGE_PAGE, "storageDevices", 1, "AbstractDevicePage.description"},
        {&PageType::AUDIO_PAGE, "audioDevices", 0, "AbstractDevicePage.descriptionNoTools"},
        {&PageType::VIDEO_PAGE, "videoDevices", 0, "AbstractDevicePage.descriptionNoTools"},  // not in the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        show(window, *c.page, text(c.title));
        EXPECT_EQ(named(QStringLiteral("toolCell")).size(), c.tools);
        // The tool grid exists only when at least one tool is listed.
        EXPECT_EQ(named(QStringLiteral("toolGrid")).size(), c.tools ? 1u : 0u);
        const auto description = named<QLabel>("deviceCategoryDescription");
        ASSERT_EQ(description.size(), 1u);
        EXPECT_EQ(description[0]->text(), text(c.description));
        // The status line carries the same description as the heading's label.
        EXPECT_EQ(window.getStatus(), text(c.description));
    }
    // The two texts must differ, or the cases above could not tell a page with tools from one
    // without.
    EXPECT_NE(text("AbstractDevicePage.description"), text("AbstractDevicePage.descriptionNoTools"));
}

// Cut at 19 characters, a German name can still be wider than its 120-pixel cell in the cell's font
// ("Kommunikationsansch" of "Kommunikationsanschluss (COM1)", "Videoaufnahmegerät", ...): on every
// category page every line of every text of a device's or tool's cell fits the room its label has,
// and a name loses no character in the cutting.
TEST_F(DevicePages, EveryLineOfEveryCellFitsItsCellInGerman) {
    const fs::path tool = staged / "installed-tool.sh";
    vntrtest::writeFile(tool, "#!/bin/sh\nexit 0\n");
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    vntrtest::writeFile(staged / "Configuration/LinuxTools.xml",
                        "<tools><page name=\"storagePage\"><executable description=\"Datentr\u00e4gerverwaltungswerkzeug\" "
                        "name=\"" + tool.string() + "\" image=\"harddrive.jpg\"/></page></tools>");
    fs::permissions(staged / "Configuration/LinuxTools.xml",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The program's start: the configuration read, then the engine told the language.
    staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "de"}});
    Msg::initialise();
    DiagnosticAgent::getInstance().setLanguage("de");
    QELWindow& window = openWindow("linux", "de");
    const std::pair<const PageType*, const char*> pages[] = {
        {&PageType::AUDIO_PAGE, "audioDevices"},   {&PageType::COMMUNICATIONS_PAGE, "communicationDevices"},
        {&PageType::OTHER_PAGE, "otherDevices"},   {&PageType::STORAGE_PAGE, "storageDevices"},
        {&PageType::SYSTEM_PAGE, "systemDevices"}, {&PageType::VIDEO_PAGE, "videoDevices"},
    };
    std::set<QString> names;
    size_t lines = 0;
    for (const auto& [type, title] : pages) {
        SCOPED_TRACE(title);
        show(window, *type, text(title));
        auto page = std::dynamic_pointer_cast<AbstractDevicePage>(window.getPage(*type));
        ASSERT_NE(page, nullptr);
        const auto& devices = page->getEnumeratedHardwareDevices();
        const auto shownNames = named<QLabel>("deviceName");
        // One shown name label for each enumerated device, in the same order.
        ASSERT_EQ(shownNames.size(), devices.size());
        for (size_t i = 0; i < devices.size(); ++i) {
            const QString caption = QString::fromStdString(devices[i]->getDisplayCaption());
            // Spaces are removed on both sides: cutting only inserts spaces, so equal results mean
            // no character was lost. "Kommunikationsanschluss (COM1)" and its cut form both become
            // "Kommunikationsanschluss(COM1)".
            EXPECT_EQ(QString(shownNames[i]->text()).remove(' '), QString(caption).remove(' '));
            names.insert(caption);
        }
        std::vector<QWidget*> cells = named(QStringLiteral("deviceCell"));
        for (QWidget* cell : named(QStringLiteral("toolCell"))) cells.push_back(cell);
        for (QWidget* cell : cells) {
            // Every label with visible text in each device and tool cell is checked.
            for (QLabel* label : cell->findChildren<QLabel*>()) {
                if (label->text().trimmed().isEmpty()) continue;
                // A label's room: its width less its indent, never more than the cell's.
                const int room = std::min(label->contentsRect().width(),
                                          AbstractDevicePage::maxDeviceWidth - label->contentsMargins().left());
                // QTextLayout breaks the label's text at the room's width in the label's own font.
                // A single word wider than the room still lands on one line, and its
                // naturalTextWidth then exceeds the room.
                QTextLayout layout(label->text(), label->font());
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(room);
                    const QString shown = label->text().mid(line.textStart(), line.textLength());
                    EXPECT_LE(line.naturalTextWidth(), room) << "\"" << shown.toStdString() << "\" of \""
                                                             << label->text().toStdString() << "\"";
                    ++lines;
                }
                layout.endLayout();
            }
        }
    }
    // Both German captions must be among the names seen, so the long names were really on the
    // pages tested.
    for (const char* name : {"Kommunikationsanschluss (COM1)", "Standard-PnP-Monitor"})
        EXPECT_TRUE(std::ranges::any_of(names, [&](const QString& n) { return n.contains(name); }))
            << name << " among " << QStringList(names.begin(), names.end()).join(", ").toStdString();
    // More lines than names shows that some texts did wrap, so the loop measured real breaks.
    EXPECT_GT(lines, names.size());
}

// The image link and the run-test link of a device open the confirmation page on one scenario.
TEST_F(DevicePages, BothTestLinksOfADeviceShareOneScenario) {
    QELWindow& window = openWindow();
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    const auto images = named<LinkLabel>("deviceImageLink");
    const auto runs = named<LinkLabel>("runTestLink");
    ASSERT_FALSE(images.empty());
    click(images[0]);
    ASSERT_NE(window.getPage(PageType::CONFIRMATION_PAGE), nullptr);
    auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
    ASSERT_NE(page, nullptr);
    // The scenario made by the first image click on the first build of the page.
    auto first = page->currentScriptType();
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::CONFIRMATION_PAGE; }, 5000));
    QTest::qWait(200);
    // Returning to the audio page rebuilds its links; the old lists are not reused.
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    const auto runsAgain = named<LinkLabel>("runTestLink");
    const auto imagesAgain = named<LinkLabel>("deviceImageLink");
    click(imagesAgain[0]);
    auto viaImage = page->currentScriptType();
    // The image link and then the run-test link of the same first device must give the identical
    // scenario.
    click(runsAgain[0]);
    EXPECT_EQ(page->currentScriptType(), viaImage);
    EXPECT_NE(viaImage, first);  // a rebuilt page makes new scenarios
    (void)runs;
}

TEST_F(DevicePages, SystemTestLinkOpensTheConfirmationPage) {
    QELWindow& window = openWindow();
    click(window.getLinkPanel()->getLink("systemTest"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.getPageHeading() == text("AbstractTestConfirmationPage.runSystemTestScript"); }, 5000));
    // Again: the scenario clears its engine script before the page shows.
    omreltest::startCallLog();
    click(window.getLinkPanel()->getLink("systemTest"));
    const auto log = omreltest::takeCallLog();
    EXPECT_FALSE(omreltest::callsOf(log, "Script_clear").empty());
}

TEST_F(DevicePages, SystemTestLinkWithoutItsScriptWarnsOnceAndGoesHome) {
    fs::remove(staged / "scripts/system.xml");
    QELWindow& window = openWindow();
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    int warnings = 0;
    QString said;
    // Every 30 ms, any open dialog is counted, its label texts collected and Return pressed, so
    // the warning is answered without a person.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* dialog = openDialog()) {
            ++warnings;
            for (QLabel* label : dialog->findChildren<QLabel*>()) said += label->text();
            QTest::keyClick(dialog, Qt::Key_Return);
        }
    });
    answer.start(30);
    click(window.getLinkPanel()->getLink("systemTest"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::MAIN_PAGE; }, 5000));
    // The extra wait leaves time for a second warning to appear before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(said.contains("system.xml")) << said.toStdString();
    // No confirmation page was built for the missing script.
    EXPECT_EQ(window.getPage(PageType::CONFIRMATION_PAGE), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == text("QELWindow.home"); }, 5000));
}

TEST_F(DevicePages, DeviceInformationPopupShowsTheFilteredPropertiesAndGoesWithItsLink) {
    Settings::set("device.information.link", "true");
    // The processor with a level-2 cache size, keyed in another letter case, shown by its filter.
    changedMachine({{"<property key=\"Stepping\"",
                     "<property key=\"l2CACHEsize\" name=\"Level 2\" categories=\"SysInfo|Tier2\" type=\"UINT32\" "
                     "value=\"1024\"/><property key=\"Stepping\""}});
    std::string info = readText(staged / "Configuration/deviceinfo.xml");
    const auto cache = info.find("<display key=\"CacheSize\" value=\"true\"/>");
    ASSERT_NE(cache, std::string::npos);
    // The filter entry for that key goes just before the CacheSize entry of deviceinfo.xml.
    info.insert(cache, "<display key=\"l2CACHEsize\" value=\"true\"/>");
    vntrtest::writeFile(staged / "Configuration/deviceinfo.xml", info);
    QELWindow& window = openWindow();
    // A known shell geometry makes the popup's centred position computable below.
    window.getShell()->setGeometry(100, 80, 500, 300);
    show(window, PageType::SYSTEM_PAGE, text("systemDevices"));
    const auto links = named<LinkLabel>("deviceInformationLink");
    ASSERT_FALSE(links.empty());
    QPointer<QWidget> popup;
    // Each link is tried in turn until its popup shows the "L2 Cache: " row; other popups are
    // closed first.
    for (LinkLabel* link : links) {
        click(link);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "deviceInformationPopup" && w->isVisible()) popup = w;
        ASSERT_NE(popup, nullptr);
        bool l2 = false;
        for (QLabel* l : popup->findChildren<QLabel*>("propertyName")) l2 = l2 || l->text() == "L2 Cache: ";
        if (l2) break;
        popup->close();
        QTest::qWait(50);
    }
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isModal());
    // At least 700 wide, and as wide as its property columns: nothing runs off its right edge.
    EXPECT_GE(popup->width(), 700);
    EXPECT_EQ(popup->height(), 350);
    auto* scroll = popup->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    const QRect main = window.getShell()->geometry();
    // Centred on the shell. With 500x300 at (100,80) and a popup 700 wide, x = 100 + (500 - 700) /
    // 2 = 0 and y = 80 + (300 - 350) / 2 = 55.
    EXPECT_EQ(popup->pos(),
              QPoint(main.x() + (main.width() - popup->width()) / 2, main.y() + (main.height() - 350) / 2));
    // The default customer's popup has no close button; the kvo_rss test below expects one.
    EXPECT_TRUE(popup->findChildren<QAbstractButton*>("closeButton").empty());
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    // Leaving the page deletes the popup, and the QPointer turns null once that happens.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
    EXPECT_EQ(logged("Disposing Device Information GUI."), 1u);
}

TEST_F(DevicePages, KvoRssPopupHasItsCloseButton) {
    Settings::set("device.information.link", "true");
    // The kvo_rss customer's popup has a close button, and activating it with Space closes the
    // popup.
    QELWindow& window = openWindow("kvo_rss");
    show(window, PageType::SYSTEM_PAGE, text("systemDevices"));
    const auto links = named<LinkLabel>("deviceInformationLink");
    ASSERT_FALSE(links.empty());
    click(links[0]);
    QPointer<QWidget> popup;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "deviceInformationPopup" && w->isVisible()) popup = w;
    ASSERT_NE(popup, nullptr);
    const auto buttons = popup->findChildren<QAbstractButton*>("closeButton");
    ASSERT_EQ(buttons.size(), 1u);
    QTest::keyClick(buttons[0], Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
}

// The help file by language, with the English fallback and its log lines.
TEST_F(DevicePages, HelpOpensTheLanguagesFileOrEnglish) {
    staged.writeConfig({{"vntrinc.customer", "linux"}});
    fs::create_directories(staged / "Help");
    // The opened help page's file name, or "none" when the result is not a QTextBrowser, including
    // a null result.
    auto page = [](QWidget* w) {
        auto* b = dynamic_cast<QTextBrowser*>(w);
        return b ? fs::path(b->source().toLocalFile().toStdString()).filename().string() : std::string("none");
    };
    // With no help file at all, no browser opens, the missing English file is logged once, and the
    // English fallback line is never written.
    EXPECT_EQ(page(ControlListenerHelper::openCompiledHelp()), "none");
    EXPECT_EQ(logged("HELP FILE: VNTrHelp.html doesn't exist.  "), 1u);
    EXPECT_EQ(logged("Launching English help."), 0u);
    vntrtest::writeFile(staged / "Help/VNTrHelp.html", "<html><body>English</body></html>");
    struct Case {
        std::optional<std::string> language;
        std::string opened;
    };
    // Unset, empty, "en", "EN" and "fr" all open the English page while no French file exists.
    const Case cases[] = {{std::nullopt, "VNTrHelp.html"}, {"", "VNTrHelp.html"}, {"en", "VNTrHelp.html"},
                          {"EN", "VNTrHelp.html"},     {"fr", "VNTrHelp.html"}};
    QWidget* first = nullptr;
    for (const auto& c : cases) {
        if (c.language) Settings::set("vntrinc.language", *c.language); else Settings::remove("vntrinc.language");
        QWidget* w = ControlListenerHelper::openCompiledHelp();
        EXPECT_EQ(page(w), c.opened) << c.language.value_or("unset");
        if (!first) first = w;
        // Every call returns the first window again rather than a new one.
        EXPECT_EQ(w, first);  // one window, raised again
    }
    // Across the five cases, the missing French file and the English fallback are each logged
    // exactly once.
    EXPECT_EQ(logged("HELP FILE: VNTrHelp-FR.html doesn't exist.  "), 1u);
    EXPECT_EQ(logged("Launching English help."), 1u);
    vntrtest::writeFile(staged / "Help/VNTrHelp-FR.html", "<html><body>Fran&ccedil;ais</body></html>");
    Settings::set("vntrinc.language", "fr");
    // Once the French file exists, the "fr" setting opens it.
    EXPECT_EQ(page(ControlListenerHelper::openCompiledHelp()), "VNTrHelp-FR.html");
    // A language that would leave the help folder names no file there.
    Settings::set("vntrinc.language", "../../x");
    EXPECT_EQ(page(ControlListenerHelper::openCompiledHelp()), "VNTrHelp.html");
}

TEST_F(DevicePages, HelpAndSupportOnlyLogsOnLinux) {
    staged.writeConfig({{"vntrinc.customer", "linux"}});
    // On this customer the call only logs that it found no files; no window is checked.
    ControlListenerHelper::execHelpAndSupport("disk error");
    EXPECT_EQ(logged("Couldn't find files: "), 1u);
}
