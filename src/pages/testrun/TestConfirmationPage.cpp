/*
 * Builds the page that confirms a test run. In grid order it holds a title, a disclaimer, warnings
 * for modem, network and CD devices, options for device scenarios (hard drive short or full,
 * serial loopback, optical subtests), a pass-count box, Yes and No, and a table of the scenario's
 * tests. The page keeps its scenario in scriptType and the one of the last reload in
 * reloadedScriptType. Each option replaces scriptType with a file script made of the chosen test
 * types, and redraw then rebuilds the button box and the table to match. Yes and No go through one
 * event filter to a process-wide handler, which setConfirmationHandler sets under a mutex.
 * getInstance keeps a single page and reloads it with each new scenario before its widgets are
 * built.
 */
#include "TestConfirmationPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <mutex>

#include "Device.h"
#include "DeviceCapability.h"
#include "PageHost.h"
#include "PageType.h"
#include "Script.h"
#include "TestRun.h"
#include "engine/DiagnosticTest.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "scripts/CapabilityTokens.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptConstansts.h"
#include "scripts/ScriptFactory.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WidthFollower.h"

namespace vntrinc {

namespace {

// Entries go to the same logger name that StartTestRun.cpp uses.
VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.AbstractTestConfirmationPage")

using F = WidgetFactory;

// The colour of a full expression, for the factory's optional colour arguments.
const QColor* colorRef(const QColor& color) { return &color; }
using Customer = VMArgumentsManager::Customer;
using C = ScriptConstansts;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// handlerMutex guards confirmationHandler. The filter copies the handler under the lock and calls
// the copy outside it, so a handler may set a new handler without deadlocking.
std::mutex handlerMutex;
AbstractTestConfirmationPage::ConfirmationHandler confirmationHandler;

// mapKey names the option in priorityRankings, labelKey is the bundle text of its check box, and
// testType yields the engine test type the box selects.
struct OpticalOption {
    const char* mapKey;
    const char* labelKey;
    const ScriptConstansts& (*testType)();
};

// The index into this table is the option's slot. The ranksOf table in createOptionArea, the boxes
// and checkedOptions all use these slots, and checkedOptions' slot order becomes the order of the
// subtests in the replacement scenario.
const OpticalOption opticalOptions[AbstractTestConfirmationPage::OPTICAL_SLOTS] = {
    {"cdDataCheckBox", "AbstractTestConfirmationPage.cdDataCheckBox", &C::TESTTYPE_VALUE_CDDATA},
    {"cdMusicCheckBox", "AbstractTestConfirmationPage.cdMusicCheckBox", &C::TESTTYPE_VALUE_CDMUSIC},
    {"cdRWCheckBox", "AbstractTestConfirmationPage.cdRWCheckBox", &C::TESTTYPE_VALUE_CDRW},
    {"dvdMovieCheckBox", "AbstractTestConfirmationPage.dvdMovieCheckBox", &C::TESTTYPE_VALUE_DVD},
    {"dvdPlusRWCheckBox", "AbstractTestConfirmationPage.dvdPlusRWCheckBox", &C::TESTTYPE_VALUE_DVDPLUSRW},
    {"dvdMinusRWCheckBox", "AbstractTestConfirmationPage.dvdMinusRWCheckBox", &C::TESTTYPE_VALUE_DVDMINUSRW},
    {"dvdRamCheckBox", "AbstractTestConfirmationPage.dvdRamCheckBox", &C::TESTTYPE_VALUE_DVDRAM},
};

// The capability's text. It is searched for as a substring of a device's capability text, or
// compared whole against its tokens.
std::string capText(const std::shared_ptr<omrelbind::DeviceCapability>& c) { return c->toString(); }

// An empty label that holds a row of the given height across span columns of the parent's grid.
void spacer(QWidget* parent, int height, int span = 1) {
    QLabel* label = F::getSpaceLabel(parent);
    GridData data;
    data.heightHint = height;
    data.horizontalSpan = span;
    setLayoutData(label, data);
}

// A null widget takes the primary colour.
QColor backgroundOf(QWidget* w) { return w ? F::getBackground(w) : F::ColorType::PRIMARY.getColor(); }

// Yes and No: one filter for a press of any mouse button and for Return, Enter or Space.
class ConfirmationButtonEventHandler : public QObject {
public:
    // A child of the confirmation box, so it is deleted along with the box's other children
    // whenever fillConfirmationBox refills the box.
    ConfirmationButtonEventHandler(QObject* parent, AbstractTestConfirmationPage& page, QAbstractButton* yes)
        : QObject(parent), page(page), yes(yes) {}

protected:
    // A press of any mouse button, or Return, Enter or Space, activates the button. Other events
    // pass on. Activations are always consumed, so the button's own click never follows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool activate = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            activate = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        if (!activate) return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        // A disabled button swallows the press without calling the handler.
        if (!button->isEnabled()) return true;
        ConfirmationHandler handler;
        {
            std::lock_guard lock(handlerMutex);
            handler = confirmationHandler;
        }
        // The handler learns Yes from No by comparing the pressed button with the Yes it was built
        // with. Ui::guard wraps the call under the name "confirmation".
        if (handler) Ui::guard("confirmation", [&] { handler(page, button == yes); });
        return true;
    }

private:
    using ConfirmationHandler = AbstractTestConfirmationPage::ConfirmationHandler;
    AbstractTestConfirmationPage& page;
    QAbstractButton* yes;
};

}  // namespace

// Built once from the slots' map keys. For example, "cdDataCheckBox" maps to 0 and
// "dvdRamCheckBox" to 6.
const std::map<std::string, int>& AbstractTestConfirmationPage::priorityRankings() {
    static const std::map<std::string, int> ranks = [] {
        std::map<std::string, int> m;
        for (int i = 0; i < OPTICAL_SLOTS; ++i) m[opticalOptions[i].mapKey] = i;
        return m;
    }();
    return ranks;
}

// The pass counts the box offers. The last item, "100", is also the largest count loopCountChanged
// accepts.
const std::vector<std::string>& AbstractTestConfirmationPage::countList() {
    static const std::vector<std::string> counts{"1", "2", "5", "10", "15", "20", "25", "50", "75", "100"};
    return counts;
}

void AbstractTestConfirmationPage::setConfirmationHandler(ConfirmationHandler handler) {
    std::lock_guard lock(handlerMutex);
    confirmationHandler = std::move(handler);
}

AbstractTestConfirmationPage::AbstractTestConfirmationPage(std::shared_ptr<IScriptType> s) { reload(std::move(s)); }

// NullChecker rejects a null scenario before anything changes. Both scenario fields take the new
// one, and the warning flags, optical choices and last valid count are reset, so each reload
// starts from the scenario as given.
void AbstractTestConfirmationPage::reload(std::shared_ptr<IScriptType> s) {
    NullChecker::check("scriptType", s);
    scriptType = s;
    reloadedScriptType = std::move(s);
    hasOptionArea = false;
    isModemWarningShown = isNetworkWarningShown = isMusicCDWarningShown = false;
    checkedOptions.fill(nullptr);
    lastValidLoopCount.reset();
    loopCountValid = true;
}

// The check rejects the call while an option change has left the page without a scenario.
std::shared_ptr<IScriptType> AbstractTestConfirmationPage::getScriptType() const {
    NullChecker::check("scriptType", scriptType);
    return scriptType;
}

QString AbstractTestConfirmationPage::getPageTitle() {
    NullChecker::check("scriptType", scriptType);
    return qs(scriptType->getTestConfirmationTitle());
}

QString AbstractTestConfirmationPage::getPageDescription() { return text("AbstractTestConfirmationPage.description"); }

// Only file scenarios qualify. The confirmation title is compared, ignoring case, with the
// bundle's motherboard and system titles.
bool AbstractTestConfirmationPage::isSystemOrMotherboardScript() const {
    if (!dynamic_cast<FileScriptType*>(scriptType.get())) return false;
    const std::string title = scriptType->getTestConfirmationTitle();
    return StringUtil::equalsIgnoreCase(title, Msg::getString("AbstractTestConfirmationPage.runMotherboardTestScript")) ||
           StringUtil::equalsIgnoreCase(title, Msg::getString("AbstractTestConfirmationPage.runSystemTestScript"));
}

// Widget pointers from an earlier build are cleared first, because the build below creates every
// widget anew under parent. The calls' order is the row order of the one-column grid.
void AbstractTestConfirmationPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    // The options left no scenario: start again from the scenario of the last reload.
    if (!scriptType) reload(reloadedScriptType);
    pageParent = parent;
    deviceTestComposite = nullptr;
    confirmationBox = nullptr;
    yesButton = noButton = nullptr;
    loopCountBox = nullptr;
    optionButtons.clear();
    // A fresh pass-count box starts valid, so Yes does not stay disabled from an earlier build.
    loopCountValid = true;

    GridLayout* grid = GridLayout::install(parent, 1, false);
    grid->setMargins(5, 5);
    grid->setSpacings(0, 5);
    createTitleComposite(parent);
    spacer(parent, -1);
    createDisclaimer(parent);
    // The warning flags are reset only by reload, so each warning appears at most once between
    // reloads, even across several devices.
    for (const auto& device : scriptType->getAllHardwareDevices()) createWarnings(parent, device);
    // Only device scenarios get options. createOptionArea may replace scriptType, or leave it
    // null.
    if (dynamic_cast<DeviceScriptType*>(scriptType.get())) {
        spacer(parent, 15);
        createOptionArea(parent);
    }
    // The null check is needed because the options may have left no scenario. The pass count is
    // offered only with hardware tests, for the NORVANE customer, and when no test is interactive.
    if (scriptType && !scriptType->getAllHardwareTests().empty() && VMArgumentsManager::getCustomer() == Customer::NORVANE &&
        !scriptType->containsInteractiveTests())
        createLoopArea(parent);
    createConfirmationButtons(parent);
    createTail(parent);
    parent->layout()->activate();
}

// Also called by redraw, to rebuild everything that follows the confirmation box. The last
// composite fills both ways and takes up the page's spare height.
void AbstractTestConfirmationPage::createTail(QWidget* parent) {
    spacer(parent, 5);
    parent->layout()->activate();
    createDeviceTestTable(parent);
    spacer(parent, GuiEnumConstants::TITLE_HIEGHT());
    // Space the page does not fill stays below it.
    QWidget* rest = F::getComposite(parent, 0, colorRef(backgroundOf(parent)));
    setLayoutData(rest, GridData(GridData::FILL_BOTH));
}

// A two-column box with the warning icon beside the wrapped confirmation prompt.
void AbstractTestConfirmationPage::createDisclaimer(QWidget* parent) {
    const QColor& primary = F::ColorType::PRIMARY.getColor();
    QWidget* box = F::getComposite(parent, 0, &primary);
    GridLayout::install(box, 2, false)->setMargins(GuiEnumConstants::MARGIN_WIDTH_INDENT, 5);
    setLayoutData(box, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING));
    const QPixmap& icon = ImageManager::WARNING_IMAGE.getImage(true);
    QLabel* image = F::getImageLabel(box, &icon);
    setLayoutData(image, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING));
    QLabel* prompt = F::getLabel(box, Style::WRAP, text("AbstractTestConfirmationPage.confirmation"), &F::FontType::TABLE,
                                 &F::ColorType::DEFAULT_TEXT, "");
    prompt->setObjectName("disclaimer");
    prompt->setContentsMargins(5, 0, 0, 0);
    setLayoutData(prompt, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING));
    // The page's and the box's margins, the icon and the spacing beside it.
    new WidthFollower(parent, prompt, icon.width() + 65);
}

// Modem and network warnings match a substring of the device's capability text. The music CD
// warning matches whole capability tokens.
void AbstractTestConfirmationPage::createWarnings(QWidget* parent, const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    using DC = omrelbind::DeviceCapability;
    const std::string capabilities = capabilityText(device);
    std::vector<const char*> warnings;
    if (!isModemWarningShown && capabilities.find(capText(DC::Modem())) != std::string::npos) {
        warnings.push_back("AbstractTestConfirmationPage.modemWarning");
        isModemWarningShown = true;
    }
    if (!isNetworkWarningShown && capabilities.find(capText(DC::NetworkCard())) != std::string::npos) {
        warnings.push_back("AbstractTestConfirmationPage.networkWarning");
        isNetworkWarningShown = true;
    }
    if (!isMusicCDWarningShown) {
        // Whole capability names: as substrings CD-R would match CD-RW.
        bool cd = false, cdrw = false;
        const std::string cdrom = capText(DC::CDROM()), cdr = capText(DC::CDR()), rw = capText(DC::CDRW());
        for (const auto& token : capabilityTokens(device)) {
            cd = cd || token == cdrom || token == cdr;
            cdrw = cdrw || token == rw;
        }
        // For example, tokens with CD-R set cd and warn. Tokens with only CD-RW warn unless the
        // scenario is the system or motherboard script.
        if (cd || (cdrw && !isSystemOrMotherboardScript())) {
            warnings.push_back("AbstractTestConfirmationPage.musicCDWarning");
            isMusicCDWarningShown = true;
        }
    }
    // No warning for this device: no box is made.
    if (warnings.empty()) return;
    QWidget* box = F::getComposite(parent, 0, colorRef(backgroundOf(parent)));
    const int iconWidth = ImageManager::WARNING_IMAGE.getImage(true).width();
    // The left margin, icon width plus 30, lines the warnings up with the option area, which uses
    // the same margin.
    GridLayout::install(box, 1, false)->setMargins(iconWidth + 30, 5);
    for (const char* key : warnings) {
        QLabel* label = F::getLabel(box, Style::WRAP, text(key), &F::FontType::DETAILS, &F::ColorType::LINK, "");
        label->setObjectName("warning");
        // The box's margin stands on both sides of the label, the page's beside them.
        new WidthFollower(parent, label, 2 * (iconWidth + 30) + 10);
    }
    parent->layout()->activate();
}

// The old scenario is dropped first. Empty pairs, or a factory that finds no file script, leave
// the page without one, and updateYes then disables Yes.
void AbstractTestConfirmationPage::replaceScenario(
    const std::vector<std::pair<const ScriptConstansts*, std::shared_ptr<omrelbind::Device>>>& pairs) {
    scriptType.reset();
    if (!pairs.empty()) {
        // Each pair of a test type and a device becomes one choice for the factory, in the order
        // given.
        std::vector<TestScriptDevicePair> choices;
        for (const auto& [type, device] : pairs) choices.emplace_back(*type, device);
        auto file = ScriptFactory::getFileScript(choices);
        if (file) scriptType = std::make_shared<FileScriptType>(file, &PageHost::get().getDiagnosticAgent());
    }
    // The replacement starts at one pass; the count the box shows goes into its engine script.
    if (scriptType && lastValidLoopCount && scriptType->getTestScript()) scriptType->setLoopCount(*lastValidLoopCount);
    // Yes follows the new scenario: enabled only when it has devices and the pass count is valid.
    updateYes();
}

// Only the first device decides the options, in the order hard drive, then serial or COM bus, then
// optical. The caller has checked that the scenario is a device scenario.
void AbstractTestConfirmationPage::createOptionArea(QWidget* parent) {
    auto* deviceScenario = dynamic_cast<DeviceScriptType*>(scriptType.get());
    const auto devices = deviceScenario->getAllHardwareDevices();
    if (devices.empty()) return;
    const auto device = devices.front();
    const std::string c = capabilityText(device);
    using DC = omrelbind::DeviceCapability;
    // A substring match on the device's capability text.
    auto contains = [&](const std::shared_ptr<DC>& cap) { return c.find(capText(cap)) != std::string::npos; };
    const int margin = ImageManager::WARNING_IMAGE.getImage(true).width() + 30;
    auto makeArea = [&](const QColor& background) {
        QWidget* area = F::getComposite(parent, 0, &background);
        area->setObjectName("testModificationComposite");
        GridLayout::install(area, 1, false)->setMargins(margin, 5);
        // Set whenever any option area is made.
        hasOptionArea = true;
        return area;
    };
    auto option = [&](QWidget* area, int style, const char* key, bool checked) {
        QAbstractButton* b = F::getButton(area, style, &F::FontType::DETAILS, text(key));
        b->setChecked(checked);
        setLayoutData(b, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING));
        optionButtons.push_back(b);
        return b;
    };
    if (contains(DC::HardDrive())) {
        QWidget* area = makeArea(F::ColorType::PRIMARY.getColor());
        // Short is checked at the start, and the scenario is replaced with the short test at once,
        // so the page starts on what the radio buttons show.
        QAbstractButton* shortTest = option(area, Style::RADIO, "AbstractTestConfirmationPage.shortHardDriveRadioButton", true);
        QAbstractButton* fullTest = option(area, Style::RADIO, "AbstractTestConfirmationPage.fullHardDriveRadioButton", false);
        replaceScenario({{&C::TESTTYPE_VALUE_SHORTHARDDRIVE(), device}});
        // Connected after the initial state: only the user's changes act, and only on selection.
        QObject::connect(shortTest, &QAbstractButton::toggled, area, [this, device](bool on) {
            // Switching radio buttons also emits false for the one turned off. Only the true
            // signal acts, so each switch replaces the scenario once.
            if (!on) return;
            Ui::guard("short test", [&] {
                replaceScenario({{&C::TESTTYPE_VALUE_SHORTHARDDRIVE(), device}});
                redraw();
            });
        });
        QObject::connect(fullTest, &QAbstractButton::toggled, area, [this, device](bool on) {
            if (!on) return;
            Ui::guard("full test", [&] {
                replaceScenario({{&C::TESTTYPE_VALUE_LONGHARDDRIVE(), device}});
                redraw();
            });
        });
    } else if (contains(DC::SerialPort()) || contains(DC::ComBus())) {
        // The QX customer gets no loopback option. Returning here leaves the scenario as given.
        if (VMArgumentsManager::getCustomer() == Customer::QX) return;
        QWidget* area = makeArea(backgroundOf(parent));
        QAbstractButton* loopback = option(area, Style::CHECK, "AbstractTestConfirmationPage.loopback", false);
        // The box starts unchecked, so the scenario starts on the test without loopback.
        replaceScenario({{&C::TESTTYPE_VALUE_SERIALPORTNOLOOPBACK(), device}});
        QObject::connect(loopback, &QAbstractButton::toggled, area, [this, device](bool on) {
            Ui::guard("loopback", [&] {
                replaceScenario({{on ? &C::TESTTYPE_VALUE_SERIALPORTLOOPBACK() : &C::TESTTYPE_VALUE_SERIALPORTNOLOOPBACK(), device}});
                redraw();
            });
        });
    } else if (contains(DC::CDROM()) || contains(DC::CDR()) || contains(DC::Optical())) {
        QWidget* area = makeArea(backgroundOf(parent));
        std::array<bool, OPTICAL_SLOTS> supported{};
        // The slots each capability enables. For example, CD-RW enables slots 2, 0 and 1 (CD-RW,
        // CD data and CD music), and DVD enables only slot 3.
        const std::vector<std::pair<std::shared_ptr<DC>, std::vector<int>>> ranksOf = {
            {DC::CDROM(), {0, 1}}, {DC::CDR(), {0, 1}}, {DC::CDRW(), {2, 0, 1}}, {DC::DVD(), {3}},
            {DC::DVDRAM(), {6}},   {DC::DVDPLUSRW(), {4}}, {DC::DVDMINUSRW(), {5}},
        };
        // Tokens are compared whole. For example, the text "CDROM|DVD" would enable slots 0, 1 and
        // 3.
        for (const auto& token : StringUtil::split(c, '|'))
            for (const auto& [cap, ranks] : ranksOf)
                if (token == capText(cap))
                    for (int r : ranks) supported[r] = true;
        // Every supported box starts checked, and its slot holds its test type. Unsupported slots
        // stay null.
        checkedOptions.fill(nullptr);
        std::vector<QAbstractButton*> boxes(OPTICAL_SLOTS, nullptr);
        for (int rank = 0; rank < OPTICAL_SLOTS; ++rank) {
            if (!supported[rank]) continue;
            boxes[rank] = option(area, Style::CHECK, opticalOptions[rank].labelKey, true);
            checkedOptions[rank] = &opticalOptions[rank].testType();
        }
        // Builds the scenario from the checked slots in slot order. With none checked it logs a
        // warning and leaves the page without a scenario.
        auto opticalScenario = [this, device] {
            std::vector<std::pair<const ScriptConstansts*, std::shared_ptr<omrelbind::Device>>> pairs;
            for (const auto* type : checkedOptions)
                if (type) pairs.emplace_back(type, device);
            if (pairs.empty()) LOG().warn("Optical check box map contains no selected subtests");
            replaceScenario(pairs);
        };
        opticalScenario();
        // Each box is bound to its own option: two translations may share a label.
        for (int rank = 0; rank < OPTICAL_SLOTS; ++rank) {
            if (!boxes[rank]) continue;
            // Captures opticalScenario by value, so each connection keeps its own copy, which
            // refers to this page and the device.
            QObject::connect(boxes[rank], &QAbstractButton::toggled, area, [this, rank, opticalScenario](bool on) {
                Ui::guard("optical option", [&] {
                    checkedOptions[rank] = on ? &opticalOptions[rank].testType() : nullptr;
                    opticalScenario();
                    redraw();
                });
            });
        }
    }
}

void AbstractTestConfirmationPage::createLoopArea(QWidget* parent) {
    QWidget* area = F::getComposite(parent, 0, colorRef(backgroundOf(parent)));
    area->setObjectName("testLoopComposite");
    GridLayout::install(area, 2, false)->setMargins(40, 5);
    setLayoutData(area, GridData(GridData::FILL_HORIZONTAL));
    QLabel* prompt = F::getLabel(area, Style::WRAP, text("AbstractTestConfirmationPage.passCountPrompt"),
                                 &F::FontType::DEFAULT_BOLD, nullptr, "");
    setLayoutData(prompt, GridData(GridData::FILL_HORIZONTAL));
    std::vector<QString> items;
    for (const auto& c : countList()) items.push_back(qs(c));
    loopCountBox = F::getCombo(area, 0, items);
    // Editable, so any count can be typed. NoInsert keeps typed counts out of the list.
    loopCountBox->setEditable(true);
    loopCountBox->setInsertPolicy(QComboBox::NoInsert);
    // The box shows the passes the scenario runs as it stands (a prepared script may name its own),
    // not a "1" that would be false. The factory selects the last item ("100"); the list must open
    // on the count shown, or Return in it would pick 100 passes.
    const QString passes = QString::number(scenarioPasses());
    // findText gives -1 for a count the list lacks, such as 3. That clears the selection, and
    // setCurrentText then shows "3".
    loopCountBox->setCurrentIndex(loopCountBox->findText(passes));
    loopCountBox->setCurrentText(passes);
    QLabel* warning = F::getLabel(area, Style::WRAP, text("AbstractTestConfirmationPage.passCountWarning"),
                                  &F::FontType::DEFAULT_BOLD, &F::ColorType::CONFIRMATION_WARNING, "");
    GridData warningData(GridData::HORIZONTAL_ALIGN_FILL);
    warningData.horizontalSpan = 2;
    setLayoutData(warning, warningData);
    // Connected after the initial text: it changes nothing.
    QObject::connect(loopCountBox, &QComboBox::editTextChanged, area,
                     [this](const QString& t) { Ui::guard("loop count", [&] { loopCountChanged(t); }); });
    // A pick from the list goes straight into the scenario. A text that is not a number gives one
    // pass. The null check is there because the options may have left no scenario.
    QObject::connect(loopCountBox, &QComboBox::activated, area, [this](int index) {
        Ui::guard("loop count item", [&] {
            const QString item = loopCountBox->itemText(index);
            LOG().debug("Test loop value selected from the list = " + item.toStdString());
            bool ok = false;
            const qlonglong n = item.toLongLong(&ok, 10);
            if (!ok) LOG().error("For input string: \"" + item.toStdString() + "\".  Setting selection value to 1");
            if (scriptType) scriptType->setLoopCount(ok ? n : 1);
        });
    });
}

// One pass when there is no scenario, no engine script or no native script.
int64_t AbstractTestConfirmationPage::scenarioPasses() const {
    auto testScript = scriptType ? scriptType->getTestScript() : nullptr;
    auto native = testScript ? testScript->getNativeScript() : nullptr;
    return native ? native->passes() : 1;
}

// A valid count is a base-10 integer with no surrounding blanks, from 1 to 100. For example, "5"
// is accepted, " 5" and "abc" are logged and rejected, and "0" and "101" are rejected without a
// log. Only a valid count is kept and put into the engine script.
void AbstractTestConfirmationPage::loopCountChanged(const QString& value) {
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok, 10);
    if (!ok || value.trimmed() != value) {
        LOG().error("For input string: \"" + value.toStdString() + "\"");
        loopCountValid = false;
    } else if (n >= 1 && n <= std::stoll(countList().back())) {
        loopCountValid = true;
        lastValidLoopCount = n;
        if (scriptType && scriptType->getTestScript()) scriptType->setLoopCount(n);
    } else {
        loopCountValid = false;
    }
    updateYes();
}

// Without a pass-count box, only the scenario's devices matter.
void AbstractTestConfirmationPage::updateYes() {
    if (!yesButton) return;
    yesButton->setEnabled(scenarioHasDevices() && (!loopCountBox || loopCountValid));
}

// The box is filled by fillConfirmationBox, which redraw calls again once the scenario gains
// devices.
void AbstractTestConfirmationPage::createConfirmationButtons(QWidget* parent) {
    confirmationBox = F::getComposite(parent, 0, colorRef(backgroundOf(parent)));
    // As wide as its content, so that No stands beside Yes.
    GridData boxData(GridData::HORIZONTAL_ALIGN_BEGINNING);
    setLayoutData(confirmationBox, boxData);
    confirmationBox->setContentsMargins(GuiEnumConstants::MARGIN_WIDTH_INDENT, 0, 0, 0);
    fillConfirmationBox();
}

bool AbstractTestConfirmationPage::scenarioHasDevices() const {
    return scriptType && !scriptType->getAllHardwareDevices().empty();
}

bool AbstractTestConfirmationPage::scenarioHasTests() const {
    auto testScript = scriptType ? scriptType->getTestScript() : nullptr;
    return testScript && !testScript->getDiagnosticTests().empty();
}

// The old layout and every child go, including the previous event filter. Yes and No are rebuilt
// only when the scenario has devices; otherwise the box offers only the way back.
void AbstractTestConfirmationPage::fillConfirmationBox() {
    QWidget* box = confirmationBox;
    QWidget* parent = pageParent;
    // A new grid and new children: the old grid keeps the children it laid out.
    delete box->layout();
    const QObjectList children = box->children();
    for (QObject* child : children) delete child;
    yesButton = noButton = nullptr;
    GridLayout::install(box, 2, false);
    if (scenarioHasDevices()) {
        // Not grabbing: a spanning grab would push No away from Yes.
        QLabel* question = F::getLabel(box, 0, text("AbstractTestConfirmationPage.continue"), &F::FontType::DEFAULT_BOLD,
                                       &F::ColorType::DEFAULT_TEXT, "");
        GridData q(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
        q.horizontalSpan = 2;
        setLayoutData(question, q);
        QWidget* rule = F::getCLabel(box, 0, "", nullptr,
                                     {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), backgroundOf(parent)},
                                     {60, 100}, false);
        GridData r(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
        r.heightHint = 2;
        r.horizontalSpan = 2;
        // The rule is the question's text width plus 80 pixels.
        r.widthHint = question->fontMetrics().horizontalAdvance(question->text()) + 80;
        setLayoutData(rule, r);
        spacer(box, 5, 2);
        const QString yes = text("yes"), no = text("no");
        QFont buttonFont = F::FontType::BUTTON.getFont();
        QFontMetrics metrics(buttonFont);
        // Both buttons get the width of the wider label plus 20. For example, labels 30 and 22
        // pixels wide give both buttons a hint of 50.
        const int w = std::max(metrics.horizontalAdvance(yes), metrics.horizontalAdvance(no));
        yesButton = F::getButton(box, Style::PUSH, &F::FontType::BUTTON, yes, &F::ColorType::DEFAULT_TEXT);
        yesButton->setObjectName("yesButton");
        F::addPushButtonColor(yesButton);
        GridData y(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
        y.widthHint = w + 20;
        setLayoutData(yesButton, y);
        noButton = F::getButton(box, Style::PUSH, &F::FontType::BUTTON, no, &F::ColorType::DEFAULT_TEXT);
        noButton->setObjectName("noButton");
        F::addPushButtonColor(noButton);
        setLayoutData(noButton, y);
        noButton->setContentsMargins(10, 0, 0, 0);
        // One filter serves both buttons, and the box owns it.
        auto* handler = new ConfirmationButtonEventHandler(box, *this, yesButton);
        yesButton->installEventFilter(handler);
        noButton->installEventFilter(handler);
        // Sets Yes's first enabled state from the devices and the pass count.
        updateYes();
        return;
    }
    // No device: nothing to confirm, only the way back.
    QLabel* error = F::getImageLabel(box, &ImageManager::getImage("error-1.jpg", true));
    setLayoutData(error, GridData(GridData::HORIZONTAL_ALIGN_FILL));
    QLabel* none = F::getLabel(box, Style::WRAP, text("AbstractTestConfirmationPage.noTestFound"), &F::FontType::DEFAULT_BOLD,
                               &F::ColorType::DEFAULT_TEXT, "");
    none->setObjectName("noTestFound");
    setLayoutData(none, GridData(GridData::HORIZONTAL_ALIGN_FILL));
    LinkLabel* backImage = F::getLinkLabel(box, 0, "", nullptr, nullptr, "");
    backImage->setImage(ImageManager::BACK_IMAGE.getImage(true));
    // A picture without a text says what it does.
    backImage->setToolTipText(text("TestResultsPage.returnToPreviousDeviceCategory"));
    setLayoutData(backImage, GridData(GridData::HORIZONTAL_ALIGN_FILL));
    LinkLabel* back = F::getLinkLabel(box, Style::WRAP, text("TestResultsPage.returnToPreviousDeviceCategory"),
                                      &F::FontType::DEFAULT_BOLD, &F::ColorType::LINK, "");
    back->setObjectName("backLink");
    setLayoutData(back, GridData(GridData::HORIZONTAL_ALIGN_FILL));
    // A file scenario, or no scenario, leads back to the main page. A device scenario leads to the
    // last device category page.
    const PageType& target = dynamic_cast<FileScriptType*>(scriptType.get()) || !scriptType
                                 ? PageType::MAIN_PAGE
                                 : PageHost::get().getLastDevicePageType();
    PageHost::get().setShowPageListener(backImage, target);
    PageHost::get().setShowPageListener(back, target);
}

// Made only when the scenario has tests. It holds the image, the prompt and the rule, and
// deviceTestComposite, into which drawTable puts the rows.
void AbstractTestConfirmationPage::createDeviceTestTable(QWidget* parent) {
    if (!scriptType) return;
    auto testScript = scriptType->getTestScript();
    if (!testScript || testScript->getDiagnosticTests().empty()) return;
    const QColor background = backgroundOf(parent);
    QWidget* table = F::getComposite(parent, 0, &background);
    table->setObjectName("deviceTestTable");
    GridLayout* grid = GridLayout::install(table, 2, false);
    grid->setMargins(GuiEnumConstants::MARGIN_WIDTH_INDENT, 5);
    grid->setSpacings(0, 5);
    setLayoutData(table, GridData(GridData::FILL_HORIZONTAL));
    QLabel* image = F::getImageLabel(table, &ImageManager::getImage(scriptType->getScriptTestImage(), true));
    image->setObjectName("scriptTestImage");
    QLabel* prompt = F::getLabel(table, Style::WRAP, qs(scriptType->getTestPrompt()), &F::FontType::TABLE_BOLD,
                                 &F::ColorType::DEFAULT_TEXT, "");
    prompt->setObjectName("testPrompt");
    prompt->setContentsMargins(5, 0, 0, 0);
    setLayoutData(prompt, GridData(GridData::FILL_HORIZONTAL));
    QWidget* rule = F::getCLabel(table, 0, "", nullptr,
                                 {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), background},
                                 {60, 100}, false);
    GridData r(GridData::HORIZONTAL_ALIGN_FILL);
    r.heightHint = 2;
    r.horizontalSpan = 2;
    setLayoutData(rule, r);
    deviceTestComposite = F::getComposite(table, 0, &background);
    deviceTestComposite->setObjectName("deviceTestComposite");
    GridLayout::install(deviceTestComposite, 2, false)->setSpacings(0, 5);
    GridData d(GridData::HORIZONTAL_ALIGN_FILL);
    d.horizontalSpan = 2;
    setLayoutData(deviceTestComposite, d);
    deviceTestComposite->setContentsMargins(5, 0, 0, 0);
    drawTable();
}

void AbstractTestConfirmationPage::redraw() {
    // An option may lead from a scenario without devices or tests (the page then has neither Yes
    // nor the table) to one with them: they are built then. Leading back, they stay, Yes disabled
    // and the table empty, as when the options leave no scenario at all.
    if (confirmationBox && !yesButton && scenarioHasDevices()) fillConfirmationBox();
    // The table is missing, but the scenario now has tests.
    if (pageParent && confirmationBox && !deviceTestComposite && scenarioHasTests()) {
        // The table stands in the page's grid between the box and the space below: all that
        // follows the box is built again.
        const QObjectList children = pageParent->children();
        const auto box = std::find(children.begin(), children.end(), confirmationBox);
        for (auto it = box == children.end() ? box : box + 1; it != children.end(); ++it)
            if ((*it)->isWidgetType()) delete *it;
        deviceTestComposite = nullptr;
        createTail(pageParent);
    } else {
        // Otherwise the table is redrawn in place, or left alone when there is none.
        drawTable();
        if (deviceTestComposite && deviceTestComposite->layout()) deviceTestComposite->layout()->activate();
    }
    if (pageParent && pageParent->layout()) pageParent->layout()->activate();
    updateYes();
}

// Rebuilds the rows from the current scenario. Without a scenario it also disables Yes, and
// without tests it stays empty, without headings.
void AbstractTestConfirmationPage::drawTable() {
    QWidget* target = deviceTestComposite;
    if (!target) return;
    // A new grid: the old one keeps the children it laid out.
    delete target->layout();
    for (QWidget* child : target->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    GridLayout::install(target, 2, false)->setSpacings(0, 5);
    if (!scriptType) {
        if (yesButton && yesButton->isEnabled()) yesButton->setEnabled(false);
        return;
    }
    auto testScript = scriptType->getTestScript();
    // Nothing to list: no headings either.
    if (!testScript || testScript->getDiagnosticTests().empty()) return;
    // Several devices: the columns are device and test name. Otherwise they are test name and
    // description.
    const bool multiple = scriptType->isMultipleTestingDevices();
    const bool withImages = isSystemOrMotherboardScript();
    QLabel* h1 = F::getLabel(target, Style::WRAP,
                             text(multiple ? "AbstractTestConfirmationPage.device" : "AbstractTestConfirmationPage.testName"),
                             &F::FontType::DEFAULT_BOLD, &F::ColorType::DEFAULT_TEXT, "");
    setLayoutData(h1, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* h2 = F::getLabel(target, Style::WRAP,
                             text(multiple ? "AbstractTestConfirmationPage.testName" : "AbstractTestConfirmationPage.testDescription"),
                             &F::FontType::DEFAULT_BOLD, &F::ColorType::DEFAULT_TEXT, "");
    setLayoutData(h2, GridData(GridData::FILL_HORIZONTAL));
    const QColor background = F::getBackground(target);
    const QColor even = F::ColorType::EVEN_ROW.getColor();
    int i = 0;
    std::vector<GradientLabel*> firstColumn;
    for (const auto& test : testScript->getDiagnosticTests()) {
        const auto& run = test->getNativeTestRun();
        // Null when the test has no native run, in which case the device cell is empty and has no
        // image.
        auto device = run ? run->device() : nullptr;
        const std::string name = testScript->getTestNameWithIndex(i);
        const std::string description = testScript->getTestDescriptionWithIndex(i);
        // Rows 0, 2, 4 and so on are shaded. In those rows the second cell runs from the shade to
        // the background.
        const bool isEven = i % 2 == 0;
        GradientLabel* c1 = F::getCLabel(target, Style::LEFT, qs(multiple ? (device ? device->name() : "") : name),
                                         &F::FontType::DETAILS, isEven ? std::vector<QColor>{even, even} : std::vector<QColor>{background, background},
                                         {100}, false);
        c1->setObjectName("testCell");
        F::setForegroundColor(c1, F::ColorType::LINK.getColor());
        // For the system and motherboard scripts, the cell shows the device type's image with its
        // first ".jpg" replaced by ".gif". For example, "disk.jpg" becomes "disk.gif".
        if (withImages && device) {
            std::string imageName = SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType());
            const auto jpg = imageName.find(".jpg");
            if (jpg != std::string::npos) imageName.replace(jpg, 4, ".gif");
            c1->setImage(ImageManager::getImage(imageName, true));
        }
        // As tall as its row when the other cell wraps, so that the row's shading has no gaps.
        GridData d1(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL);
        // Provisional: replaced below once every cell of the column is known.
        d1.widthHint = c1->sizeHint().width() + 40;
        setLayoutData(c1, d1);
        firstColumn.push_back(c1);
        GradientLabel* c2 = F::getCLabel(target, Style::LEFT | Style::WRAP, qs(multiple ? name : description), &F::FontType::DETAILS,
                                         isEven ? std::vector<QColor>{even, background} : std::vector<QColor>{background, background},
                                         {100}, false);
        c2->setObjectName("testCell");
        F::setForegroundColor(c2, F::ColorType::VNT_COLOR.getColor());
        setLayoutData(c2, GridData(GridData::FILL_BOTH));
        ++i;
    }
    // The first column's cells as wide as the widest of them: each row's shading runs on unbroken.
    int widest = 0;
    // For example, cells 80 and 120 pixels wide both get a hint of 160.
    for (GradientLabel* c1 : firstColumn) widest = std::max(widest, c1->sizeHint().width() + 40);
    for (GradientLabel* c1 : firstColumn) {
        GridData d1(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL);
        d1.widthHint = widest;
        setLayoutData(c1, d1);
    }
    // The page's grid takes the new rows at once.
    if (pageParent && pageParent->layout()) pageParent->layout()->activate();
}

// A single page shared by every caller. The first call builds it, and each later call reloads it
// with the new scenario. A null scenario is rejected before the lock.
std::shared_ptr<TestConfirmationPage> TestConfirmationPage::getInstance(std::shared_ptr<IScriptType> scriptType) {
    static std::mutex lock;
    static std::shared_ptr<TestConfirmationPage> instance;
    NullChecker::check("scriptType", scriptType);
    std::lock_guard guard(lock);
    if (!instance)
        instance.reset(new TestConfirmationPage(std::move(scriptType)));
    else
        instance->reload(std::move(scriptType));
    return instance;
}

}  // namespace vntrinc
