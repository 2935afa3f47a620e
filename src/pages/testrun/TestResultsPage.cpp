/*
 * Builds the results page shown after a test run. For each hardware device of the cached scenario
 * it adds a heading row (device image, plus a name that becomes a device-information link when the
 * property parser finds properties), then a three-column table of result, test name and error code
 * for each test run. Hint rows go under failed or passed runs, and a Help and Support row is added
 * on some Windows systems. getInstance keeps one page for the process and re-targets it with a new
 * scenario and event array; createComposite reads both through getScriptType and eventArray, so it
 * must come after getInstance. Error codes, tips and pass summaries are all read from the run's
 * message events, matched by run guid.
 */
#include "TestResultsPage.h"

#include <QLabel>

#include <algorithm>
#include <unordered_set>

#include "Device.h"
#include "Module.h"
#include "PageHost.h"
#include "PageType.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/Machine.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/TestRunEventMessageEvent.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/OperatingSystem.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "scripts/CachedScriptType.h"
#include "scripts/DevicePropertyContainers.h"
#include "scripts/DevicePropertyParser.h"
#include "scripts/ScenarioSupport.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.TestResultsPage")

using F = WidgetFactory;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Gives the address of the colour it is handed. With a temporary, as in the getComposite calls
// below, that address lasts only until the end of the enclosing full expression.
const QColor* colorRef(const QColor& color) { return &color; }

// A function-local static holding the one page. getInstance creates it on first use; nothing in
// this file resets it.
std::shared_ptr<TestResultsPage>& instanceRef() {
    static std::shared_ptr<TestResultsPage> instance;
    return instance;
}

// An empty label spanning all three columns of the result grid, so it takes a whole row and the
// next cell starts a fresh row; height is its height hint in pixels.
void spacer(QWidget* grid, int height) {
    QLabel* label = F::getLabel(grid, Style::NONE);
    GridData data;
    data.heightHint = height;
    data.horizontalSpan = 3;
    setLayoutData(label, data);
}

// A 2-pixel rule fading from the heading colour to the grid's background.
void separator(QWidget* grid, int span) {
    GradientLabel* rule = F::getCLabel(grid, Style::NONE, "", nullptr,
                                       {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(),
                                        F::getBackground(grid)},
                                       {60, 100}, false);
    // span is the number of grid columns the rule covers: 3 in the result grid and 2 in the links
    // area.
    GridData data(GridData::FILL_HORIZONTAL);
    data.heightHint = 2;
    data.horizontalSpan = span;
    setLayoutData(rule, data);
}

// Installs the grid layout and sets its spacings. The row builders call it as ::vntrinc::grid
// because their own parameter named grid hides this function.
GridLayout* grid(QWidget* w, int columns, int hSpacing, int vSpacing) {
    GridLayout* layout = GridLayout::install(w, columns, false);
    layout->setSpacings(hSpacing, vSpacing);
    return layout;
}

// A run without a result is neither failed nor passed, so it gets no tip or Help and Support rows
// below it.
bool isFail(const std::shared_ptr<omrelbind::TestRun>& run) {
    auto result = run->result();
    return result && result->operatorEquals(omrelbind::TestResult::FAIL());
}

bool isPass(const std::shared_ptr<omrelbind::TestRun>& run) {
    auto result = run->result();
    return result && result->operatorEquals(omrelbind::TestResult::PASS());
}

// An empty key when the run has no test, so none of the case-insensitive key comparisons below can
// match it.
std::string keyOf(const std::shared_ptr<omrelbind::TestRun>& run) {
    auto test = run->test();
    return test ? test->keyInModule() : std::string();
}

// The third cell of a hint or Help and Support row.
void filler(QWidget* grid, const QColor& bgColor) {
    // The tip and Help and Support areas span columnTitles.size() - 1 = 2 cells; this filler is
    // the third cell that completes their row.
    GradientLabel* label = F::getCLabel(grid, Style::LEFT, "", &F::FontType::TABLE, {bgColor, F::getBackground(grid)},
                                        {100}, false);
    setLayoutData(label, GridData(GridData::VERTICAL_ALIGN_FILL | GridData::FILL_HORIZONTAL));
}

}  // namespace

// The three column titles fix the result grid's column count; every span and column count below
// that uses columnTitles.size() follows from it.
TestResultsPage::TestResultsPage()
    : columnTitles{text("TestResultsPage.resultsColumn"), text("TestResultsPage.testNameColumn"),
                   text("TestResultsPage.errorCodeColumn")},
      devicePropertyParser(&DevicePropertyParser::getInstance()) {}

// Each call replaces the cached scenario with a fresh CachedScriptType wrapper and replaces the
// event array. Widgets from an earlier build are not touched here; only the next createComposite
// uses the new data.
std::shared_ptr<TestResultsPage> TestResultsPage::getInstance(const std::shared_ptr<IScriptType>& scriptType,
                                                              const EventArray& events) {
    auto& instance = instanceRef();
    if (!instance) instance.reset(new TestResultsPage());
    instance->cachedScriptType = std::make_shared<CachedScriptType>(scriptType);
    instance->eventArray = events;
    return instance;
}

QString TestResultsPage::getPageTitle() { return text("results"); }
QString TestResultsPage::getPageDescription() { return text("TestResultsPage.description"); }

std::shared_ptr<CachedScriptType> TestResultsPage::getScriptType() const {
    // Reports a null through NullChecker naming "cachedScriptType" when no getInstance call has
    // set the scenario yet.
    NullChecker::check("cachedScriptType", cachedScriptType);
    return cachedScriptType;
}

// A substring match on the OS name; a missing name counts as empty and gives false. Example:
// "Windows XP" matches on "XP".
bool TestResultsPage::isHelpAndSupportSystem() {
    const std::string os = OperatingSystem::getOSName().value_or("");
    return os.find("Windows M") != std::string::npos || os.find("XP") != std::string::npos;
}

// One column with 5-pixel margins, filled top to bottom: title, a blank label, the result grid,
// the links area, and another blank label.
void TestResultsPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    GridLayout* layout = grid(parent, 1, 0, 0);
    layout->setMargins(5, 5);
    setLayoutData(parent, GridData(GridData::FILL_HORIZONTAL));
    createTitleComposite(parent);
    F::getLabel(parent, Style::NONE, "", &F::FontType::DEFAULT, &F::ColorType::DEFAULT_TEXT, "");

    QWidget* resultGrid = F::getComposite(parent, Style::NONE, colorRef(F::getBackground(parent)));
    resultGrid->setObjectName("resultGrid");
    // Three columns: every row added to resultGrid must fill exactly three cells, either directly
    // or through spans.
    grid(resultGrid, static_cast<int>(columnTitles.size()), 0, 0);
    GridData gridData(GridData::FILL_HORIZONTAL);
    gridData.horizontalIndent = 5;
    setLayoutData(resultGrid, gridData);

    addInformationPromptGUI(resultGrid);
    // One table per hardware device, in the order the scenario returns them, under the prompt
    // rows.
    for (const auto& device : getScriptType()->getAllHardwareDevices()) createDeviceOutputTable(device, resultGrid);
    createLinks(parent);
    F::getLabel(parent, Style::NONE, "", &F::FontType::DEFAULT, &F::ColorType::DEFAULT_TEXT, "");
    parent->updateGeometry();
}

void TestResultsPage::addInformationPromptGUI(QWidget* grid) {
    NullChecker::check("parentComp", grid);
    // The heading spans all three cells.
    QLabel* heading = F::getLabel(grid, Style::WRAP, text("TestResultsPage.testResults"), &F::FontType::WELCOME,
                                  &F::ColorType::DEFAULT_TEXT, "");
    GridData data(GridData::FILL_HORIZONTAL);
    data.horizontalSpan = 3;
    setLayoutData(heading, data);
    separator(grid, 3);
    spacer(grid, 5);
    QLabel* prompt = F::getLabel(grid, Style::WRAP, text("TestResultsPage.testResultsToolTip"), &F::FontType::DEFAULT,
                                 &F::ColorType::DEFAULT_TEXT, "");
    // data still carries FILL_HORIZONTAL and the span of 3 from the heading; only the indent is
    // added for the prompt.
    data.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(prompt, data);
    spacer(grid, 14);
}

// Adds a device's rows to the shared three-column grid: a row spanning all columns with image and
// name, a rule, the column titles, one row per test run, and a closing spacer.
void TestResultsPage::createDeviceOutputTable(const std::shared_ptr<omrelbind::Device>& device, QWidget* grid) {
    NullChecker::check("currentDevice", device);
    NullChecker::check("parentComp", grid);
    QWidget* deviceArea = F::getComposite(grid, Style::NONE, colorRef(F::getBackground(grid)));
    deviceArea->setObjectName("deviceArea");
    ::vntrinc::grid(deviceArea, 3, 0, 0);
    GridData areaData(GridData::FILL_HORIZONTAL);
    areaData.horizontalSpan = 3;
    setLayoutData(deviceArea, areaData);

    // The picture is chosen by the device type.
    const QPixmap& image = ImageManager::getImage(SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType()), true);
    QLabel* imageLabel = F::getImageLabel(deviceArea, &image);
    imageLabel->setObjectName("deviceImage");
    setLayoutData(imageLabel, GridData());
    createDeviceInformationLinks(deviceArea, device);

    separator(grid, 3);
    spacer(grid, 7);
    // Only the first title gets the margin indent, matching the indent of the result cells below
    // it. Only the last title fills the remaining width; the others hug their text.
    for (size_t i = 0; i < columnTitles.size(); ++i) {
        QLabel* title = F::getLabel(grid, Style::WRAP, columnTitles[i], &F::FontType::TABLE_BOLD,
                                    &F::ColorType::DEFAULT_TEXT, "");
        title->setObjectName("columnTitle");
        const bool last = i + 1 == columnTitles.size();
        GridData data(last ? GridData::FILL_HORIZONTAL
                           : GridData::VERTICAL_ALIGN_FILL | GridData::HORIZONTAL_ALIGN_BEGINNING);
        if (i == 0) data.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
        setLayoutData(title, data);
    }
    spacer(grid, 5);

    auto scriptType = getScriptType();
    auto runs = scriptType->getDiagnosticTestRuns(device);
    auto updater = scriptType->getUpdatedTestNames(device);
    // The index decides each row's alternating colour, and it is the position the name updater is
    // asked for, so row i shows the updater's i-th name.
    for (size_t i = 0; i < runs.size(); ++i) createTestResultOutputLine(runs[i], grid, updater, static_cast<int>(i));
    spacer(grid, 10);
}

void TestResultsPage::createDeviceInformationLinks(QWidget* deviceArea, const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("parent", deviceArea);
    NullChecker::check("device", device);
    QWidget* nameArea = F::getComposite(deviceArea, Style::NONE, colorRef(F::getBackground(deviceArea)));
    nameArea->setObjectName("deviceNameArea");
    GridData areaData(GridData::FILL_HORIZONTAL);
    areaData.verticalAlignment = GridData::CENTER;
    areaData.horizontalIndent = 5;
    // Takes the remaining 2 of the 3 columns beside the image cell, as an inner two-column grid.
    areaData.horizontalSpan = static_cast<int>(columnTitles.size()) - 1;
    setLayoutData(nameArea, areaData);
    grid(nameArea, 2, 0, 0);

    const std::string displayName = Machine::getDeviceDisplayName(device);
    // The link form is used only when the parser returns a non-empty property group; otherwise the
    // name is a plain label whose tooltip is the device description.
    auto properties = devicePropertyParser->getSorvexGroupDeviceFilter(device, devicePropertyParser->getDeviceFilter(device));
    if (properties && !properties->isEmptyGroupPropertyContainer()) {
        const QString toolTip = text("deviceInformationToolTip");
        LinkLabel* name = F::getLinkLabel(nameArea, Style::WRAP, qs(displayName), &F::FontType::DEFAULT,
                                          &F::ColorType::LINK, toolTip);
        name->setObjectName("deviceNameLink");
        // Plain text, so markup characters in a device name show as written.
        name->getLabel()->setTextFormat(Qt::PlainText);
        GridData nameData(GridData::FILL_HORIZONTAL);
        nameData.verticalAlignment = GridData::BEGINNING;
        nameData.horizontalIndent = 5;
        nameData.horizontalSpan = 2;
        setLayoutData(name, nameData);

        LinkLabel* arrow = F::getLinkLabel(nameArea, Style::NONE, "", nullptr, nullptr, toolTip);
        arrow->setObjectName("deviceInformationArrow");
        arrow->setImage(ImageManager::getImage("forward-small.gif", true));
        GridData arrowData(GridData::HORIZONTAL_ALIGN_BEGINNING);
        arrowData.verticalAlignment = GridData::BEGINNING;
        arrowData.horizontalIndent = 10;
        setLayoutData(arrow, arrowData);

        LinkLabel* info = F::getLinkLabel(nameArea, Style::WRAP, text("deviceInformation"), &F::FontType::DEFAULT,
                                          &F::ColorType::LINK, toolTip);
        info->setObjectName("deviceInformationLink");
        GridData infoData(GridData::FILL_HORIZONTAL);
        infoData.verticalAlignment = GridData::BEGINNING;
        infoData.horizontalIndent = 5;
        setLayoutData(info, infoData);

        // Name, arrow and text all open the same device information, with the hand cursor.
        for (LinkLabel* link : {name, arrow, info})
            PageHost::get().createDeviceInformationListener(link, device, &CursorManager::HAND);
    } else {
        QLabel* name = F::getLabel(nameArea, Style::WRAP, qs(displayName), &F::FontType::DEFAULT,
                                   &F::ColorType::DEFAULT_TEXT, qs(device->description()));
        name->setObjectName("deviceName");
        name->setTextFormat(Qt::PlainText);
        GridData nameData(GridData::FILL_HORIZONTAL);
        nameData.horizontalIndent = 5;
        nameData.horizontalSpan = 2;
        setLayoutData(name, nameData);
    }
}

// Adds one test-run row of three cells to the grid, then any tip or Help and Support rows for it.
void TestResultsPage::createTestResultOutputLine(const std::shared_ptr<omrelbind::TestRun>& testRun, QWidget* grid,
                                                 const std::shared_ptr<DiagnosticTestNameUpdater>& updatedTestName,
                                                 int index) {
    NullChecker::check("testRun", testRun);
    NullChecker::check("parentComp", grid);
    NullChecker::check("updatedTestName", updatedTestName);
    // Rows alternate colours: index 0 uses EVEN_ROW, 1 uses ODD_ROW, 2 uses EVEN_ROW again.
    const QColor bgColor = (index % 2 == 1 ? F::ColorType::ODD_ROW : F::ColorType::EVEN_ROW).getColor();
    const QColor gridBackground = F::getBackground(grid);
    auto result = testRun->result();
    auto test = testRun->test();
    const bool dialTone = isFailedDialtoneTest(testRun);
    // The cable check runs only when the dial-tone check fails. Either case shows the help picture
    // and a special text instead of the plain result.
    const bool cable = !dialTone && isFailedCableTest(testRun);

    // Result cell: image and text.
    QWidget* resultCell = F::getComposite(grid, Style::NONE, &bgColor);
    resultCell->setObjectName("resultCell");
    ::vntrinc::grid(resultCell, 2, 0, 0);
    GridData cellData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL);
    cellData.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(resultCell, cellData);

    const std::string imageName =
        dialTone || cable ? std::string("help-small.gif") : SorvexTypeMaps::getTestResultImageName(result);
    QLabel* image = F::getLabel(resultCell, Style::NONE);
    image->setObjectName("resultImage");
    // Keeps the chosen picture's name on the label, since the pixmap alone does not carry it.
    image->setProperty("imageName", qs(imageName));
    image->setPixmap(ImageManager::getImage(imageName, true));
    F::setBackgroundColor(image, bgColor);
    setLayoutData(image, GridData(GridData::VERTICAL_ALIGN_FILL | GridData::HORIZONTAL_ALIGN_BEGINNING));

    QLabel* resultText = F::getLabel(resultCell, Style::WRAP, qs(getTestResultString(testRun)), &F::FontType::TABLE_BOLD);
    resultText->setObjectName("resultText");
    F::setBackgroundColor(resultText, bgColor);
    const bool dialToneKey = StringUtil::equalsIgnoreCase(keyOf(testRun), "dialtonetest");
    // A failed dial-tone run's text is drawn in the link colour. Every other text is coloured by
    // its result type.
    const QColor foreground = isFail(testRun) && dialToneKey
                                  ? F::ColorType::LINK.getColor()
                                  : F::ColorType::getColorFromType(SorvexTypeMaps::getColorTypeFromTestResult(result));
    F::setForegroundColor(resultText, foreground);
    GridData textData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL);
    textData.horizontalIndent = 5;
    // Fixes the cell 20 pixels wider than the result text.
    textData.widthHint = F::getLabelTextSize(resultText).width() + 20;
    setLayoutData(resultText, textData);

    // Test-name cell: the gradient gives way to the plain row colour.
    GradientLabel* name = F::getCLabel(grid, Style::WRAP, qs(getTestNameDisplay(updatedTestName, index, test)),
                                       &F::FontType::TABLE, {bgColor, gridBackground}, {100}, false);
    name->setObjectName("testName");
    // 40 pixels wider than its text, and filling the column as wide as the widest name: a row's
    // shading runs on unbroken into its error code.
    name->setContentsMargins(0, 0, 40, 0);
    setLayoutData(name, GridData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL));
    name->setPlainBackground(bgColor);
    // The tooltip always carries the description, even where the cell shows the name.
    name->setToolTip(qs(updatedTestName->getTestDescriptionWithIndex(index)));

    // Error-code cell.
    GradientLabel* code = F::getCLabel(grid, Style::LEFT, qs(getErrorCode(testRun, getEventList())), &F::FontType::TABLE,
                                       {bgColor, gridBackground}, {100}, false);
    code->setObjectName("errorCode");
    setLayoutData(code, GridData(GridData::VERTICAL_ALIGN_FILL | GridData::FILL_HORIZONTAL));

    // Failed runs get their tips and possibly a Help and Support row; passed runs get their
    // summary. Runs with any other result, or with none, get no extra rows.
    if (isFail(testRun)) {
        createToolTipGUI(grid, bgColor, getUpdatedToolTips(testRun));
        createHelpAndSupportGUI(grid, bgColor, test);
    } else if (isPass(testRun)) {
        createToolTipGUI(grid, bgColor, getPassSummary(testRun));
    }
}

// "Passed" alone would claim more than a test may have covered (a memory test of the buffer it was
// given, a processor test of the processors it could reach): a passed run's last informative
// message, its own account of what it tested, goes under its row.
std::vector<std::string> TestResultsPage::getPassSummary(const std::shared_ptr<omrelbind::TestRun>& testRun) const {
    // The guid ties message events to this run; events of other runs are skipped below.
    const std::string guid = testRun->guid();
    // A test that covered only part of its device says what it covered; that comes first.
    if (auto coverage = TestRunEventMessageEvent::getCoverage(eventArray, guid)) return {*coverage};
    std::string summary;
    // Each matching informative message overwrites the last, so the final one wins. Example:
    // messages "A" then "B" leave "B".
    for (const auto& event : eventArray) {
        auto* runEvent = dynamic_cast<const TestRunEventMessageEvent*>(event.get());
        if (!runEvent || !runEvent->getTestRun() || runEvent->getTestRun()->guid() != guid) continue;
        if (&event->getEventType() == &MessageEventTypeEnum::INFORMATIVEMSG && !event->getDescription().empty())
            summary = event->getDescription();
    }
    // No summary gives no lines, and createToolTipGUI then adds no row.
    if (summary.empty()) return {};
    return {summary};
}

// The localised text is looked up by the result's numeric value, or by 0 when the run has no
// result.
std::string TestResultsPage::getTestResultString(const std::shared_ptr<omrelbind::TestRun>& testRun) const {
    if (isFailedDialtoneTest(testRun)) return Msg::getString("TestResultPage.modemBusy");
    if (isFailedCableTest(testRun)) return Msg::getString("TestResultPage.noCable");
    auto result = testRun->result();
    return Msg::getLocalizedTestValue(std::to_string(result ? result->value() : 0));
}

std::string TestResultsPage::getTestNameDisplay(const std::shared_ptr<DiagnosticTestNameUpdater>& updatedTestName,
                                                int index, const std::shared_ptr<omrelbind::Test>& test) const {
    NullChecker::check("updatedTestName", updatedTestName);
    // Optical tests show their description in place of their name.
    if (test && SorvexTypeMaps::isOpticalTest(test)) return updatedTestName->getTestDescriptionWithIndex(index);
    return updatedTestName->getTestNameWithIndex(index);
}

// Non-failed runs show "---". Groups are scanned in order, and the first code that is non-empty
// and not "---" (ignoring case) is logged and returned. Otherwise the last group's answer is
// returned: an empty string if that is what it gave, "---" if it gave none or there were no
// groups.
std::string TestResultsPage::getErrorCode(const std::shared_ptr<omrelbind::TestRun>& testRun, EventArray events) const {
    NullChecker::check("testRun", testRun);
    if (!isFail(testRun)) return "---";
    auto groups = MessageEventGroupParser::getInstance().getMessageEventGroups(events);
    std::optional<std::string> last = std::string("---");
    for (auto& group : groups) {
        last = group.getErrorCode(testRun);
        if (last && !last->empty() && !StringUtil::equalsIgnoreCase(*last, "---")) {
            LOG().info("Found error code: " + *last + ", customer: " + VMArgumentsManager::getCustomer().getName());
            return *last;
        }
    }
    return last.value_or("---");
}

std::vector<std::string> TestResultsPage::getUpdatedToolTips(const std::shared_ptr<omrelbind::TestRun>& testRun) {
    NullChecker::check("testRun", testRun);
    std::vector<std::string> tips;
    // Only a failed dial-tone run gets the modem suggestions, placed ahead of the event tips.
    if (isFailedDialtoneTest(testRun)) {
        const std::string suggestions = Msg::getString("TestResultPage.modemSuggestions");
        size_t start = 0;
        // Splits on '@' and drops empty pieces; the <= lets the piece after the last '@' be read.
        // Example: "a@@b@" gives "a" and "b".
        while (start <= suggestions.size()) {
            size_t at = suggestions.find('@', start);
            if (at == std::string::npos) at = suggestions.size();
            if (at > start) tips.push_back(suggestions.substr(start, at - start));
            start = at + 1;
        }
    }
    // The engine client takes a run's engine events while the run goes on; the message events it
    // made of them carry them, so the tips are read there, first seen first.
    const std::string guid = testRun->guid();
    // Event tips are de-duplicated in first-seen order. The set holds only event tips, so it does
    // not compare them against the modem suggestions.
    std::unordered_set<std::string> seen;
    for (const auto& event : eventArray) {
        auto* runEvent = dynamic_cast<const TestRunEventMessageEvent*>(event.get());
        if (!runEvent || !runEvent->getTestRun() || runEvent->getTestRun()->guid() != guid) continue;
        auto tip = runEvent->getTestRunEvent()->tip();
        if (!tip || tip->empty() || !seen.insert(*tip).second) continue;
        tips.push_back(*tip);
    }
    return tips;
}

// Adds a row whose first two cells are one area with its own two-column grid: a bullet picture and
// wrapped text for each tip. filler then adds the third cell. No tips means no row.
void TestResultsPage::createToolTipGUI(QWidget* grid, const QColor& bgColor, const std::vector<std::string>& toolTips) {
    NullChecker::check("parentComp", grid);
    if (toolTips.empty()) return;
    QWidget* area = F::getComposite(grid, Style::NONE, &bgColor);
    area->setObjectName("hintArea");
    ::vntrinc::grid(area, static_cast<int>(columnTitles.size()) - 1, 5, 0);
    GridData areaData(GridData::HORIZONTAL_ALIGN_FILL);
    areaData.horizontalSpan = static_cast<int>(columnTitles.size()) - 1;
    areaData.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(area, areaData);
    // The bullet indent is 23 pixels on Help and Support systems and 20 elsewhere.
    const int bulletIndent = isHelpAndSupportSystem() ? 23 : 20;
    for (const auto& tip : toolTips) {
        QLabel* bullet = F::getLabel(area, Style::NONE);
        bullet->setObjectName("hintBullet");
        bullet->setPixmap(ImageManager::getImage("na-small.gif", true));
        GridData bulletData;
        bulletData.horizontalIndent = bulletIndent;
        setLayoutData(bullet, bulletData);
        QLabel* hint = F::getLabel(area, Style::WRAP, qs(tip), &F::FontType::DETAILS_BOLD, &F::ColorType::DEFAULT_TEXT, "");
        hint->setObjectName("hintText");
        hint->setTextFormat(Qt::PlainText);
        F::setBackgroundColor(hint, bgColor);
        // Filling the cell gives a wrapping label the width its height is computed for.
        setLayoutData(hint, GridData(GridData::FILL_HORIZONTAL));
    }
    filler(grid, bgColor);
}

void TestResultsPage::createHelpAndSupportGUI(QWidget* grid, const QColor& bgColor,
                                              const std::shared_ptr<omrelbind::Test>& test) {
    NullChecker::check("parentComp", grid);
    // Only systems matched by isHelpAndSupportSystem get this row.
    if (!isHelpAndSupportSystem()) return;
    // Without an engine test or module there is nothing to search for.
    auto module = test ? test->module() : nullptr;
    if (!module) return;
    QWidget* area = F::getComposite(grid, Style::NONE, &bgColor);
    area->setObjectName("helpAndSupportArea");
    ::vntrinc::grid(area, static_cast<int>(columnTitles.size()) - 1, 5, 0);
    GridData areaData(GridData::HORIZONTAL_ALIGN_FILL);
    areaData.horizontalSpan = static_cast<int>(columnTitles.size()) - 1;
    areaData.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(area, areaData);
    QLabel* icon = F::getLabel(area, Style::NONE);
    icon->setPixmap(ImageManager::getImage("has.gif", true));
    GridData iconData;
    iconData.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(icon, iconData);

    // The search text is the message for the module guid in lower case plus "_helpctr". The
    // listener gets it unchanged, while the shown text has each "%20" replaced by a space:
    // "disk%20errors" shows as "disk errors".
    const std::string searchText = Msg::getString(StringUtil::toLower(module->guid()) + "_helpctr");
    std::string shown = searchText;
    for (size_t at = shown.find("%20"); at != std::string::npos; at = shown.find("%20", at + 1)) shown.replace(at, 3, " ");
    LinkLabel* link = F::getLinkLabel(area, Style::WRAP,
                                      qs(scenario::formatKey("TestResultsPage.helpAndSupportTip", shown)),
                                      &F::FontType::DEFAULT, &F::ColorType::LINK);
    link->setObjectName("helpAndSupportLink");
    setLayoutData(link, GridData());
    PageHost::get().setHelpAndSupportListener(link, searchText);
    filler(grid, bgColor);
}

bool TestResultsPage::isFailedDialtoneTest(const std::shared_ptr<omrelbind::TestRun>& testRun) {
    // The test key is compared ignoring case, the same way as in the colour choice in
    // createTestResultOutputLine.
    return isFail(testRun) && StringUtil::equalsIgnoreCase(keyOf(testRun), "dialtonetest");
}

bool TestResultsPage::isFailedCableTest(const std::shared_ptr<omrelbind::TestRun>& testRun) {
    if (!isFail(testRun)) return false;
    const std::string key = keyOf(testRun);
    // A failed network-cable test and a failed TV-signal test both report the no-cable text.
    return StringUtil::equalsIgnoreCase(key, "NetworkCableTest") || StringUtil::equalsIgnoreCase(key, "TVSignalTest");
}

// A two-column area of picture and text pairs, one for the log and one for the way back. Each
// picture and its text get the same listener, so clicking either does the same.
void TestResultsPage::createLinks(QWidget* parent) {
    NullChecker::check("parent", parent);
    QWidget* links = F::getComposite(parent, Style::NONE, colorRef(F::getBackground(parent)));
    links->setObjectName("linksArea");
    grid(links, 2, 10, 10);
    GridData linksData(GridData::FILL_HORIZONTAL);
    linksData.horizontalIndent = 5;
    setLayoutData(links, linksData);

    QLabel* heading = F::getLabel(links, Style::WRAP, text("TestResultsPage.additionalInformation"),
                                  &F::FontType::TABLE_BOLD, &F::ColorType::DEFAULT_TEXT, "");
    GridData headingData(GridData::FILL_HORIZONTAL);
    headingData.horizontalSpan = 2;
    setLayoutData(heading, headingData);
    separator(links, 2);

    // The log listeners get the events held when the page is built; a later getInstance does not
    // reach them until the page is built again.
    const EventArray& events = getEventList();
    logImage = F::getLinkLabel(links, Style::NONE);
    logImage->setObjectName("logImage");
    logImage->setImage(ImageManager::LOG_IMAGE.getImage(true));
    // A picture without a text says what it does.
    logImage->setToolTipText(text("TestResultsPage.helpCtrLogLink"));
    GridData indent20;
    indent20.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(logImage, indent20);
    logLink = F::getLinkLabel(links, Style::WRAP, text("TestResultsPage.helpCtrLogLink"), &F::FontType::TABLE_LARGE,
                              &F::ColorType::LINK);
    logLink->setObjectName("logLink");
    setLayoutData(logLink, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    PageHost::get().setLogLinkListener(logImage, events);
    PageHost::get().setLogLinkListener(logLink, events);

    backLabel = F::getLinkLabel(links, Style::NONE, "", &F::FontType::DEFAULT, &F::ColorType::DEFAULT_TEXT, "");
    backLabel->setObjectName("backLabel");
    backLabel->setImage(ImageManager::BACK_IMAGE.getImage(true));
    backLabel->setToolTipText(text("TestResultsPage.returnToPreviousDeviceCategory"));
    setLayoutData(backLabel, indent20);
    // The target is the last device page known when the page is built.
    PageHost::get().setShowPageListener(backLabel, PageHost::get().getLastDevicePageType());
    LinkLabel* backLink = F::getLinkLabel(links, Style::WRAP, text("TestResultsPage.returnToPreviousDeviceCategory"),
                                          &F::FontType::TABLE_LARGE, &F::ColorType::LINK);
    backLink->setObjectName("backLink");
    setLayoutData(backLink, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    PageHost::get().setShowPageListener(backLink, PageHost::get().getLastDevicePageType());
}

}  // namespace vntrinc
