/*
 * Builds the advanced running page: an overall block (a caption naming the pass, the percent, the
 * progress line and Cancel), a detailed-progress heading, and for each hardware device a header
 * with its links and a table with one row per diagnostic test. Each test gets a PassMonitor and a
 * MessageMonitor. The PassMonitor counts the test's runs and reports them to passBegun, which
 * raises shownPass and then, on the UI thread, rewrites the caption and turns the rows back to
 * queued. A WidthFollower installed on the page area resizes the description and state labels when
 * the area resizes. createComposite must finish the overall block before the tables, since each
 * row takes its progress label.
 */
#include "AdvTestRunningPage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "AdvancedTestRows.h"
#include "Device.h"
#include "PageHost.h"
#include "RunningPageSupport.h"
#include "Script.h"
#include "TestState.h"
#include "engine/DiagnosticTest.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/EngineListeners.h"
#include "engine/ITestMessageEvent.h"
#include "engine/Machine.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "scripts/DevicePropertyContainers.h"
#include "scripts/DevicePropertyParser.h"
#include "scripts/IScriptType.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.AdvTestRunningPage")

using F = WidgetFactory;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// An empty label used as a vertical gap of height pixels that spans span grid columns.
QLabel* spacer(QWidget* parent, int height, int span) {
    QLabel* s = F::getLabel(parent, 0);
    GridData d;
    d.heightHint = height;
    d.horizontalSpan = span;
    setLayoutData(s, d);
    return s;
}

// The pixel width of sample in the label's font. It sizes a cell for its widest text so the cell
// keeps its width as the text grows.
int textWidth(QLabel* label, const QString& sample) { return label->fontMetrics().horizontalAdvance(sample); }

// Counts its test's runs: the n-th run of a test belongs to pass n.
class PassMonitor : public StateChangeListener {
public:
    explicit PassMonitor(AdvTestRunningPage& page) : page(page) {}
    // The running flag counts a run once even if RUNNING is reported again before EXITED. For
    // example RUNNING, RUNNING, EXITED, RUNNING gives passBegun(1) and then passBegun(2). Every
    // test counts its own runs, and passBegun keeps only the highest pass.
    void stateChanged(const StateChangeEvent& event) override {
        const auto& state = event.getTestState();
        if (state->operatorEquals(omrelbind::TestState::RUNNING())) {
            if (!running.exchange(true)) page.passBegun(++runs);
        } else if (state->operatorEquals(omrelbind::TestState::EXITED())) {
            running = false;
        }
    }

private:
    AdvTestRunningPage& page;
    std::atomic<bool> running{false};
    std::atomic<int> runs{0};
};

// Keeps the description and state labels at a third and a fifth of the page's preferred width.
class WidthFollower : public QObject {
public:
    // Parented to the master, so it is deleted with it. It watches the master's resize events.
    WidthFollower(QWidget* master) : QObject(master), master(master) { master->installEventFilter(this); }
    void follow(QLabel* label, int divisor) { labels.emplace_back(label, divisor); }

protected:
    // On a resize, each label's width hint becomes the master's preferred width (not its current
    // width) divided by the label's divisor. A preferred width of 900 gives 300 for the
    // description and 180 for the state. Deleted labels and labels outside a GridLayout are
    // skipped. The layout data is set only when the hint changes. Returning false lets the resize
    // still reach the master.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Resize) return false;
        const int width = master->sizeHint().width();
        for (auto& [label, divisor] : labels) {
            if (!label) continue;
            const GridData* data = nullptr;
            if (auto* grid = dynamic_cast<GridLayout*>(label->parentWidget()->layout())) data = grid->dataOf(label);
            if (!data || data->widthHint == width / divisor) continue;
            GridData d = *data;
            d.widthHint = width / divisor;
            setLayoutData(label, d);
        }
        return false;
    }

private:
    QWidget* master;
    std::vector<std::pair<QPointer<QLabel>, int>> labels;
};

}  // namespace

// One page for the whole process. Each call reloads it with the given scenario, so every caller
// gets the same object.
std::shared_ptr<AdvTestRunningPage> AdvTestRunningPage::getInstance(const std::shared_ptr<IScriptType>& scriptType) {
    static std::shared_ptr<AdvTestRunningPage> instance(new AdvTestRunningPage());
    instance->reload(scriptType);
    return instance;
}

// Resetting shownPass makes the caption of the next run start again at pass 1.
void AdvTestRunningPage::reload(const std::shared_ptr<IScriptType>& s) {
    reloadScenario(s);
    shownPass = 0;
}

// No scenario yet gives an empty title.
QString AdvTestRunningPage::getPageTitle() { return scriptType ? qs(scriptType->getTestRunningTitle()) : QString(); }
QString AdvTestRunningPage::getPageDescription() { return stopDescription(); }

// A rebuild drops the rows and labels of the previous build first. The WidthFollower is created
// before the device tables because each row registers its labels with it. The script listeners
// come last, because they need the percent label made by addOverallGUI.
void AdvTestRunningPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    masterComposite = parent;
    rows.clear();
    currentTestProgressLabel = nullptr;
    overallEstimatedTimeLeft = nullptr;
    GridLayout::install(parent, 1, false);
    createTitleComposite(parent);
    addOverallGUI(parent);
    addDetailedHeaderGUI(parent);
    widthFollower = new WidthFollower(parent);
    for (const auto& device : scriptType->getAllHardwareDevices()) createDeviceOutputTable(parent, device);
    // An empty row, followed by a composite that fills the remaining space, so the tables stay at
    // the top of the page.
    F::getLabel(parent, 0, "", &F::FontType::DEFAULT, &F::ColorType::DEFAULT_TEXT, "");
    QWidget* rest = F::getComposite(parent, 0);
    F::setBackgroundColor(rest, F::getBackground(parent));
    setLayoutData(rest, GridData(GridData::FILL_BOTH));
    parent->layout()->activate();
    addOverallScriptListeners();
}

// A two-column block: the caption beside the percent, then the gradient rule, the progress line
// and the Cancel button, each spanning both columns.
void AdvTestRunningPage::addOverallGUI(QWidget* parent) {
    const QColor background = F::getBackground(parent);
    QWidget* block = F::getComposite(parent, 0, &background);
    block->setObjectName("overallBlock");
    GridLayout::install(block, 2, false)->setSpacings(0, 5);
    GridData bd(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
    setLayoutData(block, bd);

    QLabel* caption = F::getLabel(block, Style::WRAP, overallCaption(), &F::FontType::WELCOME, &F::ColorType::DEFAULT_TEXT);
    caption->setObjectName("overallCaption");
    // The caption takes the row beside the percent: at the width a wrapping label picks for itself
    // "Overall progress, pass 1 of 2" breaks in two with the rest of the row empty.
    setLayoutData(caption, GridData(GridData::FILL_HORIZONTAL));
    // Kept so passBegun can rewrite the caption when a new pass starts.
    overallCaptionLabel = caption;
    addOverallPercent(block);

    gradientLine(block, 2);
    // Stored before the device tables are built; every row's container receives this label.
    currentTestProgressLabel = addProgressLine(block, 2, true);

    addCancelButton(block, scriptType->containsInteractiveTests(), [this] { cancel(); });

    spacer(parent, 1, 1);
}

// The number of passes comes from the native script, or 1 when there is none. The shown pass is
// clamped to 1..passes, so before any run (shownPass 0) three passes read {0}=1, {1}=3.
QString AdvTestRunningPage::overallCaption() const {
    auto testScript = scriptType ? scriptType->getTestScript() : nullptr;
    auto native = testScript ? testScript->getNativeScript() : nullptr;
    const int64_t passes = native ? native->passes() : 1;
    if (passes <= 1) return text("TestRunningPage.overallProgress");
    std::string caption = Msg::getString("TestRunningPage.overallProgressPass");
    caption = StringUtil::replaceAll(caption, "{0}", std::to_string(std::clamp<int64_t>(shownPass.load(), 1, passes)));
    return qs(StringUtil::replaceAll(caption, "{1}", std::to_string(passes)));
}

// The compare-exchange loop only ever raises shownPass. The first test to report pass n updates
// the page; later reports of n or lower from other tests change nothing. For example, with
// shownPass at 1, test A reporting 2 swaps 1 for 2 and posts the update, and test B then reporting
// 2 finds 2 > 2 false. On failure, shown is reloaded, so a concurrent raise to a higher pass ends
// the loop.
void AdvTestRunningPage::passBegun(int pass) {
    int shown = shownPass.load();
    while (pass > shown)
        if (shownPass.compare_exchange_weak(shown, pass)) {
            Ui::asyncExec([this, pass] {
                if (overallCaptionLabel) overallCaptionLabel->setText(overallCaption());
                // A new pass: no row has run in it yet, and none shows the last pass's result.
                if (pass > 1)
                    for (const auto& row : rows) row->showQueued();
            }, overallCaptionLabel.data());
            return;
        }
}

// The heading of the test tables, its gradient rule and a 10-pixel gap.
void AdvTestRunningPage::addDetailedHeaderGUI(QWidget* parent) {
    QLabel* heading = F::getLabel(parent, Style::WRAP, text("TestRunningPage.detailedProgress"), &F::FontType::WELCOME,
                                  &F::ColorType::DEFAULT_TEXT);
    setLayoutData(heading, GridData(GridData::FILL_HORIZONTAL));
    gradientLine(parent, 1);
    spacer(parent, 10, 1);
}

// Three column titles, or four when the loop column is on. The title count sets the span of the
// device header.
void AdvTestRunningPage::createDeviceOutputTable(QWidget* parentComp, const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("parentComp", parentComp);
    NullChecker::check("currentDevice", device);
    std::vector<QString> titles = {text("TestRunningPage.description"), text("TestRunningPage.results"),
                                   text("TestRunningPage.progress")};
    if (isTestLoopEnabled()) titles.push_back(text("TestRunningPage.loopCountTitle"));
    createDeviceInformationLinks(parentComp, device, static_cast<int>(titles.size()));
    createDeviceTestingGUI(parentComp, device, titles);
}

// When the device's Sorvex group holds properties, the header shows the image (over two rows) and
// three links: the name, a forward arrow and the information text. All three open the device
// information through PageHost. Otherwise it shows the image and a plain name label. In both cases
// the header ends with a three-column gradient rule.
void AdvTestRunningPage::createDeviceInformationLinks(QWidget* parentComp, const std::shared_ptr<omrelbind::Device>& device,
                                                      int titles) {
    const QColor background = F::getBackground(parentComp);
    QWidget* header = F::getComposite(parentComp, 0, &background);
    header->setObjectName("deviceHeader");
    GridLayout::install(header, 3, false)->setSpacings(0, 0);
    GridData hd(GridData::FILL_HORIZONTAL);
    hd.horizontalIndent = 10;
    hd.horizontalSpan = titles;
    setLayoutData(header, hd);
    const QPixmap& image = ImageManager::getImage(SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType()), true);

    DevicePropertyParser& parser = DevicePropertyParser::getInstance();
    auto group = parser.getDeviceFilter(device);
    auto sorvexGroup = group ? parser.getSorvexGroupDeviceFilter(device, group) : nullptr;
    if (sorvexGroup && !sorvexGroup->isEmptyGroupPropertyContainer()) {
        QLabel* imageLabel = F::getImageLabel(header, &image);
        GridData id(GridData::HORIZONTAL_ALIGN_BEGINNING);
        id.verticalSpan = 2;
        setLayoutData(imageLabel, id);
        const QString tip = text("deviceInformationToolTip");
        LinkLabel* name = F::getLinkLabel(header, Style::WRAP, qs(Machine::getDeviceDisplayName(device)),
                                          &F::FontType::DEFAULT, &F::ColorType::LINK, tip);
        name->setObjectName("deviceName");
        GridData nd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
        nd.horizontalIndent = 10;
        nd.horizontalSpan = 2;
        setLayoutData(name, nd);
        LinkLabel* forward = F::getLinkLabel(header, 0, "", &F::FontType::DEFAULT, &F::ColorType::LINK, tip);
        forward->setImage(ImageManager::getImage("forward-small.gif", true));
        GridData fd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
        fd.horizontalIndent = 10;
        setLayoutData(forward, fd);
        LinkLabel* info = F::getLinkLabel(header, Style::WRAP, text("deviceInformation"), &F::FontType::DEFAULT,
                                          &F::ColorType::LINK, tip);
        info->setObjectName("deviceInformationLink");
        GridData inf(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
        inf.horizontalIndent = 5;
        setLayoutData(info, inf);
        for (LinkLabel* link : {name, forward, info})
            PageHost::get().createDeviceInformationListener(link, device, &CursorManager::HAND);
    } else {
        QLabel* imageLabel = F::getImageLabel(header, &image);
        setLayoutData(imageLabel, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
        QLabel* name = F::getLabel(header, Style::WRAP, qs(Machine::getDeviceDisplayName(device)), &F::FontType::DEFAULT,
                                   &F::ColorType::DEFAULT_TEXT, qs(device->description()));
        name->setObjectName("deviceName");
        GridData nd(GridData::HORIZONTAL_ALIGN_FILL | GridData::GRAB_HORIZONTAL | GridData::VERTICAL_ALIGN_CENTER);
        nd.horizontalIndent = 10;
        nd.horizontalSpan = 2;
        setLayoutData(name, nd);
    }
    gradientLine(header, 3);
}

// The table has one column more than the titles, for the shaded closing cell of each row.
void AdvTestRunningPage::createDeviceTestingGUI(QWidget* parentComp, const std::shared_ptr<omrelbind::Device>& device,
                                                const std::vector<QString>& titles) {
    NullChecker::check("device", device);
    const QColor background = F::getBackground(parentComp);
    QWidget* table = F::getComposite(parentComp, 0, &background);
    table->setObjectName("testTable");
    const int columns = static_cast<int>(titles.size()) + 1;
    GridLayout::install(table, columns, false)->setSpacings(0, 0);
    setLayoutData(table, GridData(GridData::FILL_HORIZONTAL | GridData::FILL_VERTICAL));

    for (size_t i = 0; i < titles.size(); ++i) {
        QLabel* title = F::getLabel(table, Style::WRAP, titles[i], &F::FontType::TABLE_BOLD, &F::ColorType::DEFAULT_TEXT);
        title->setObjectName("columnTitle");
        GridData d(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL);
        // When there is more than one title, the last one loses the vertical fill and only fills
        // horizontally. The first title is indented like the row descriptions.
        if (i == 0) d.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
        if (i + 1 == titles.size() && i != 0) d = GridData(GridData::FILL_HORIZONTAL);
        setLayoutData(title, d);
    }
    // Fills the closing column of the title row, so the spacer begins a new row.
    F::getLabel(table, 0);
    spacer(table, 5, columns);

    auto testScript = scriptType->getTestScript();
    // Without a test script the table keeps only its titles and spacers.
    if (testScript) {
        auto updater = scriptType->getUpdatedTestNames(device);
        int index = 0;
        for (const auto& test : testScript->getDiagnosticTests(device)) {
            // Before the row's own monitors: the rows a new pass turns back to queued are turned
            // so before the first of them shows its run of that pass.
            test->addStateChangeListener(std::make_shared<PassMonitor>(*this));
            // The fourth column, present when there are more than three titles, is the loop
            // column. index numbers the descriptions and alternates the row colours.
            createTestResultLine(table, test, *updater, index++, titles.size() > 3);
            test->addMessageEventListener(std::make_shared<MessageMonitor>(*this));
        }
    }
    spacer(table, 5, columns);
}

// Cells are added in column order: description, state, progress, the optional loop count, then the
// closing cell. The order must match the titles. A row starts as queued, with the n/a image, at 0
// %.
void AdvTestRunningPage::createTestResultLine(QWidget* table, const std::shared_ptr<DiagnosticTest>& test,
                                              const DiagnosticTestNameUpdater& updater, int index, bool loopCell) {
    NullChecker::check("diagTest", test);
    const QColor& rowColour = (index % 2 == 0 ? F::ColorType::EVEN_ROW : F::ColorType::ODD_ROW).getColor();
    // Null when widthFollower is gone; the labels then keep their first width hints.
    auto* follower = static_cast<WidthFollower*>(widthFollower.data());
    // The page's preferred width at build time gives the first hints: a third for the description
    // and a fifth for the state.
    const int pageWidth = masterComposite->sizeHint().width();

    // Description cell.
    QWidget* description = F::getComposite(table, 0, &rowColour);
    GridLayout::install(description, 2, false)->setSpacings(0, 5);
    GridData dd(GridData::FILL_BOTH);
    dd.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(description, dd);
    QLabel* name = F::getLabel(description, Style::WRAP, qs(updater.getTestDescriptionWithIndex(index)));
    name->setObjectName("testDescription");
    GridData nd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_FILL);
    nd.widthHint = pageWidth / 3;
    setLayoutData(name, nd);
    if (follower) follower->follow(name, 3);

    // State cell.
    QWidget* stateCell = F::getComposite(table, 0, &rowColour);
    GridLayout::install(stateCell, 2, false)->setSpacings(5, 5);
    setLayoutData(stateCell, GridData(GridData::FILL_BOTH));
    QLabel* image = F::getImageLabel(stateCell, &ImageManager::getImage("na-small.gif", true));
    image->setObjectName("testImage");
    setLayoutData(image, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING));
    QLabel* state = F::getLabel(stateCell, Style::WRAP, text("TestRunningPage.queued"), &F::FontType::DEFAULT,
                                &F::ColorType::DEFAULT_TEXT);
    state->setObjectName("testState");
    GridData sd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
    sd.widthHint = pageWidth / 5;
    setLayoutData(state, sd);
    if (follower) follower->follow(state, 5);

    // Progress cell.
    QWidget* progress = F::getComposite(table, 0, &rowColour);
    GridLayout::install(progress, 2, false)->setSpacings(0, 5);
    setLayoutData(progress, GridData(GridData::FILL_BOTH));
    QLabel* percent = F::getLabel(progress, Style::WRAP, "", &F::FontType::DEFAULT_BOLD, &F::ColorType::LINK);
    percent->setObjectName("testPercent");
    GridData pd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_CENTER);
    // Sized for "100 %" plus 10 pixels so the bar does not shift as the percent grows.
    pd.widthHint = textWidth(percent, "100 %") + 10;
    setLayoutData(percent, pd);
    percent->setText("0 %");
    QProgressBar* bar = F::getProgressBar(progress, Style::HORIZONTAL, 100);
    bar->setObjectName("testBar");
    bar->setValue(0);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, Qt::green);
    bar->setPalette(palette);
    GridData bd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_CENTER);
    bd.heightHint = 10;
    setLayoutData(bar, bd);

    // The script's pass count under the loop title (NORVANE, more than one pass).
    if (loopCell) {
        auto native = scriptType->getTestScript() ? scriptType->getTestScript()->getNativeScript() : nullptr;
        QLabel* loop = F::getLabel(table, 0, native ? QString::number(native->passes()) : QString(),
                                   &F::FontType::DETAILS_BOLD, &F::ColorType::DEFAULT_TEXT);
        F::setBackgroundColor(loop, rowColour);
        loop->setObjectName("loopCell");
        setLayoutData(loop, GridData(GridData::FILL_BOTH));
    }

    // Closing cell.
    GradientLabel* closing = F::getCLabel(table, Style::LEFT, "", nullptr, {rowColour, F::getBackground(table)}, {100}, false);
    setLayoutData(closing, GridData(GridData::FILL_BOTH));
    // The row's other cells give its height; at its own one-line height the shading would end in a
    // thin band beside them.
    closing->setSizePolicy(closing->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    closing->setObjectName("closingCell");

    // The container binds the test to its state, image, percent and bar, and to the shared
    // progress label of the overall block.
    rows.push_back(std::make_shared<DiagnosticTestGUIContainer>(
        test, std::make_shared<TestStatusGUIContainer>(state, image), std::make_shared<PercentGUIContainer>(percent, bar),
        currentTestProgressLabel.data()));
}

void AdvTestRunningPage::cancel() {
    // The cancel's log line goes to this page's class logger.
    cancelScript(masterComposite, [](const std::string& line) { LOG().info(line); });
}

}  // namespace vntrinc
