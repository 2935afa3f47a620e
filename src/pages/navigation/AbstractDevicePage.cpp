/*
 * Builds the page for one hardware device category: a header with the category's image, title and
 * description, a grid of the category's devices that have tests, and a grid of the category's
 * external tools. DevicePage::getInstance keeps one page, and reload points it at a new page type
 * and group. createComposite then reads the tools file, fetches the group's devices from the
 * diagnostic agent's machine and lays each device out as a cell in a grid of maxRowColumns
 * columns. updateString, wrapDescription and fitPixels insert spaces into long words so that
 * wrapping labels can break them within maxDeviceWidth pixels. getPageTools and
 * getEnumeratedHardwareDevices fail until createComposite has set the tools and devices they
 * return.
 */
#include "AbstractDevicePage.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>

#include "Device.h"
#include "DeviceCapability.h"
#include "PageHost.h"
#include "PageType.h"
#include "engine/DiagnosticAgent.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/Machine.h"
#include "engine/SorvexTypeMaps.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "scripts/DevicePropertyContainers.h"
#include "scripts/DevicePropertyParser.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/ToolFileReader.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.navigation.AbstractDevicePage")

using F = WidgetFactory;

// The colour of a full expression, for the factory's optional colour arguments.
const QColor* colorRef(const QColor& color) { return &color; }

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The room a cell's text has: the cell's width less a label's indent or a link's pad.
constexpr int LABEL_PIXELS = AbstractDevicePage::maxDeviceWidth - 2;
// With maxDeviceWidth at 120, LABEL_PIXELS is 118, which matches the 2-pixel indent that the kind
// and name labels get in createDeviceCell; LINK_PIXELS takes off LinkLabel's own pad instead.
constexpr int LINK_PIXELS = AbstractDevicePage::maxDeviceWidth - LinkLabel::WIDTH_PAD;

// A text broken for a cell: long words cut by characters, then any piece still wider than the
// cell's pixels in the font it is drawn in cut again.
QString cellText(const std::string& text, int characters, const F::FontType& font, int pixels) {
    // There are two passes. updateString cuts every word longer than the character count, so a
    // 25-character word becomes 19 characters, a space and 6 characters. fitPixels then measures
    // each unbreakable run in the real font and cuts any run still wider than the pixels.
    return AbstractDevicePage::fitPixels(qs(AbstractDevicePage::updateString(text, characters)),
                                         QFontMetrics(font.getFont()), pixels);
}

// A tool's description is a bundle key where the bundles have it, else the text itself (the Linux
// tools file names its tools in plain words). The bundles answer a missing key with a placeholder.
std::string textOrSelf(const std::string& key) {
    std::string text = Msg::getString(key);
    // Only an exact match on the placeholder form counts as missing; any other result, including
    // an empty one, is taken as the translation.
    return text == "<key=\"" + key + "\"/>" ? key : text;
}

// Ties a device group to its title's bundle key and its category image; both the page title and
// the header image are looked up through it.
struct Category {
    const HardwareDeviceGroupEnum* group;
    const char* titleKey;
    const ImageManager* image;
};

const Category* categoryOf(const HardwareDeviceGroupEnum& group) {
    // A function-local static table, built on first use and holding pointers to the static group
    // and image objects.
    static const Category categories[] = {
        {&HardwareDeviceGroupEnum::AUDIO_GROUP, "audioDevices", &ImageManager::AUDIO_CATEGORY},
        {&HardwareDeviceGroupEnum::COMMUNICATIONS_GROUP, "communicationDevices", &ImageManager::COMMUNICATIONS_CATEGORY},
        {&HardwareDeviceGroupEnum::OTHER_GROUP, "otherDevices", &ImageManager::OTHER_CATEGORY},
        {&HardwareDeviceGroupEnum::STORAGE_GROUP, "storageDevices", &ImageManager::STORAGE_CATEGORY},
        {&HardwareDeviceGroupEnum::SYSTEM_GROUP, "systemDevices", &ImageManager::SYSTEM_CATEGORY},
        {&HardwareDeviceGroupEnum::VIDEO_GROUP, "videoDevices", &ImageManager::VIDEO_CATEGORY},
    };
    // Groups are compared by value and the first match wins. A group that is not in the table
    // gives nullptr, and callers then show an empty title and no image.
    for (const auto& c : categories)
        if (*c.group == group) return &c;
    return nullptr;
}

// Adds an empty label of the given height that spans the given number of columns; the tools panel
// uses it to put 5 pixels above each tool's image.
void spacer(QWidget* parent, int height, int span) {
    QLabel* label = F::getSpaceLabel(parent);
    GridData data;
    data.heightHint = height;
    data.horizontalSpan = span;
    setLayoutData(label, data);
}

// The grid asks for its preferred size at the page's width on every resize, so wrapped texts are
// measured afresh.
class DeviceCompositeResizeListener : public QObject {
public:
    // The listener's QObject parent is the grid, so Qt deletes it together with the grid.
    DeviceCompositeResizeListener(QWidget* grid, QWidget* pageParent) : QObject(grid), grid(grid), pageParent(pageParent) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Invalidating throws away the layout's cached sizes. Asking for heightForWidth at the
        // page's content width then recomputes the heights of the wrapped labels.
        if (event->type() == QEvent::Resize && grid->layout()) {
            grid->layout()->invalidate();
            if (pageParent && grid->layout()->hasHeightForWidth())
                grid->layout()->heightForWidth(pageParent->contentsRect().width());
        }
        // Returning false lets the resize event still reach the grid itself.
        return false;
    }

private:
    QWidget* grid;
    QWidget* pageParent;
};

}  // namespace

// Goes through reload so that the constructor and later re-targeting apply the same null checks.
AbstractDevicePage::AbstractDevicePage(const PageType* type, const HardwareDeviceGroupEnum* group) {
    reload(type, group);
}

AbstractDevicePage::~AbstractDevicePage() = default;

void AbstractDevicePage::reload(const PageType* type, const HardwareDeviceGroupEnum* group) {
    // Both checks run before either field is assigned, so a null argument leaves the page on its
    // previous type and group. reload does not clear tools, hardwareDevices or devicesBuilt; those
    // keep the last build until createComposite runs again.
    NullChecker::check("pageType", type);
    NullChecker::check("deviceGroup", group);
    pageType = type;
    deviceGroup = group;
}

const PageType& AbstractDevicePage::getPageType() const {
    NullChecker::check("pageType", pageType);
    return *pageType;
}

const ToolFileReader& AbstractDevicePage::getPageTools() const {
    NullChecker::check("tools", tools);
    return *tools;
}

const IDeviceArray& AbstractDevicePage::getEnumeratedHardwareDevices() const {
    // A separate flag is needed because an empty array is a valid built result, for a category in
    // which no device has tests.
    if (!devicesBuilt) NullChecker::fail("hardwareDevices");
    return hardwareDevices;
}

QString AbstractDevicePage::getPageTitle() {
    // deviceGroup is never null here, because the constructor runs reload, which rejects null.
    const Category* c = categoryOf(*deviceGroup);
    return c ? text(c->titleKey) : QString();
}

// The page promises tools only when it lists one: the tools file names programs that a fresh
// machine may not have, and those are left out.
QString AbstractDevicePage::getPageDescription() {
    // Before createComposite has read the tools file, tools is null, so noTools is false and the
    // description that promises tools is chosen.
    const bool noTools = tools && tools->getToolDescriptionKeyArray().empty();
    return text(noTools ? "AbstractDevicePage.descriptionNoTools" : "AbstractDevicePage.description");
}

// The order of steps matters: the tools file must be read before createTitleComposite, because the
// header's description calls getPageDescription, which looks at tools.
void AbstractDevicePage::createComposite(QWidget* parent) {
    try {
        NullChecker::check("parnet", parent);
        pageParent = parent;
        GridLayout* grid = GridLayout::install(parent, 1, false);
        grid->setMargins(5, 5);
        grid->setSpacings(5, 5);
        setLayoutData(parent, GridData(GridData::FILL_BOTH));
        NullChecker::check("pageType", pageType);
        // The tools file is read again on every build, and the new reader replaces the one from an
        // earlier category.
        tools = std::make_unique<ToolFileReader>(pageType->toString());
        createTitleComposite(parent);
        createDeviceComposite(parent);
        createGroupToolsPanel(parent);
        // This empty composite fills both ways and takes the spare height, so the header and grids
        // stay packed at the top.
        QWidget* rest = F::getComposite(parent, 0, &F::ColorType::PRIMARY.getColor());
        setLayoutData(rest, GridData(GridData::FILL_BOTH));
        parent->layout()->activate();
    } catch (const NullPointerException& e) {
        LOG().error(std::string("Could not display the DevicePage.  ") + e.what());
    }
}

// The header is a two-column grid. The category image spans two rows in the first column, with the
// title and description beside it, and the separator spans both columns below.
void AbstractDevicePage::createTitleComposite(QWidget* parent) {
    const QColor& primary = F::ColorType::PRIMARY.getColor();
    QWidget* header = F::getComposite(parent, 0, &primary);
    GridLayout::install(header, 2, false);
    setLayoutData(header, GridData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING));
    const Category* c = categoryOf(*deviceGroup);
    // For a group with no category entry there is no image, so the title and description span both
    // columns (span 2) instead of one.
    const int span = c ? 1 : 2;
    if (c) {
        QLabel* image = F::getImageLabel(header, &c->image->getImage(true));
        GridData data(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_END);
        data.verticalSpan = 2;
        setLayoutData(image, data);
    }
    QLabel* title = F::getLabel(header, Style::WRAP, c ? text(c->titleKey) : QString(), &F::FontType::WELCOME,
                                &F::ColorType::DEFAULT_TEXT, "");
    title->setObjectName("deviceCategoryTitle");
    GridData titleData(GridData::FILL_BOTH);
    titleData.horizontalSpan = span;
    setLayoutData(title, titleData);
    QLabel* description = F::getLabel(header, Style::WRAP, getPageDescription(), &F::FontType::DETAILS,
                                      &F::ColorType::DEFAULT_TEXT, "");
    description->setObjectName("deviceCategoryDescription");
    GridData descriptionData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_CENTER);
    descriptionData.horizontalSpan = span;
    setLayoutData(description, descriptionData);
    QWidget* separator = F::getCLabel(header, 0, "", nullptr,
                                      {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(),
                                       F::getBackground(parent)},
                                      {60, 100}, false);
    // Spanning rows fill without grabbing: a spanning grab would widen the image's column too.
    GridData separatorData(GridData::HORIZONTAL_ALIGN_FILL);
    // The separator is a rule 2 pixels tall.
    separatorData.heightHint = 2;
    separatorData.horizontalSpan = 2;
    setLayoutData(separator, separatorData);
}

// Each kept device is paired with its type's image name, and the pairs are stable-sorted on that
// name. For example, devices A("x"), B("a") and C("x") come out as B, A, C, so devices that share
// an image keep their enumeration order.
IDeviceArray AbstractDevicePage::removeDevicesWithNoTests(const IDeviceArray* deviceList) {
    NullChecker::check("deviceList", deviceList);
    // The test lookup goes through the PageHost singleton's diagnostic agent, so the host must be
    // set up before any page is built.
    Machine& machine = PageHost::get().getDiagnosticAgent().getMachine();
    std::vector<std::pair<std::string, std::shared_ptr<IDevice>>> kept;
    for (const auto& device : *deviceList) {
        if (!machine.getHardwareTests(device).empty()) {
            kept.emplace_back(SorvexTypeMaps::getImageNameFromDeviceType(device->getDeviceType()), device);
        } else {
            LOG().info("Device: " + device->getDisplayCaption() +
                       " has no enumerated tests.  Removing from device list.");
        }
    }
    // The sort compares image names only, with std::string's byte-wise ordering.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    IDeviceArray sorted;
    for (auto& [name, device] : kept) sorted.push_back(device);
    return sorted;
}

int AbstractDevicePage::fillerCount(int n) { return n < maxRowColumns ? maxRowColumns - n : n % maxRowColumns; }

// Cells are gathered with their GridData and added to the grid in one addAll call. The top spacer
// and the heading span all maxRowColumns columns.
void AbstractDevicePage::createDeviceComposite(QWidget* parent) {
    QWidget* grid = F::getComposite(parent, 0, colorRef(F::getBackground(parent)));
    grid->setObjectName("deviceGrid");
    setLayoutData(grid, GridData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING));
    // The grid's children are laid out once, at the end: a category may hold hundreds of devices.
    std::vector<std::pair<QWidget*, GridData>> cells;
    GridData spacerData;
    spacerData.heightHint = 10;
    spacerData.horizontalSpan = maxRowColumns;
    cells.emplace_back(F::getSpaceLabel(grid), spacerData);
    QLabel* heading = F::getLabel(grid, Style::WRAP, text("devices"), &F::FontType::WELCOME, &F::ColorType::DEFAULT_TEXT, "");
    GridData headingData(GridData::HORIZONTAL_ALIGN_FILL);
    headingData.horizontalSpan = maxRowColumns;
    cells.emplace_back(heading, headingData);

    // removeDevicesWithNoTests rejects a null array, so a group with no device list ends in the
    // NullPointerException that createComposite catches.
    auto groupDevices = PageHost::get().getDiagnosticAgent().getMachine().getHardwareDevices(*deviceGroup);
    hardwareDevices = removeDevicesWithNoTests(groupDevices.get());
    // The flag is set even when no device survives, so getEnumeratedHardwareDevices then returns
    // an empty array instead of failing.
    devicesBuilt = true;
    // When nothing is testable, a warning image and the no-test text take the first two columns of
    // the heading row's grid.
    if (hardwareDevices.empty()) {
        QLabel* warning = F::getImageLabel(grid, &ImageManager::getImage("warning-3.jpg", true));
        warning->setObjectName("noTestImage");
        warning->setContentsMargins(20, 0, 0, 0);
        cells.emplace_back(warning, GridData());
        QLabel* none = F::getLabel(grid, Style::WRAP, text("AbstractDevicePage.noTestDescription"),
                                   &F::FontType::DEFAULT_BOLD, nullptr, "");
        none->setObjectName("noTestDescription");
        cells.emplace_back(none, GridData());
        GridLayout::install(grid, maxRowColumns, false)->addAll(cells);
    } else {
        int index = 0;
        // The running index tells each cell its column, which decides its left indent.
        for (const auto& device : hardwareDevices) cells.emplace_back(createDeviceCell(grid, device, index++));
        for (int i = 0; i < fillerCount(int(hardwareDevices.size())); ++i) {
            QWidget* filler = F::getComposite(grid, 0, colorRef(F::getBackground(grid)));
            filler->setObjectName("fillerCell");
            // Each filler is an empty composite with the same width hint and alignment as a device
            // cell.
            GridData data(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
            data.widthHint = maxDeviceWidth;
            cells.emplace_back(filler, data);
        }
        GridLayout::install(grid, maxRowColumns, false)->addAll(cells);
        grid->layout()->activate();
    }
    // The filter is installed after the layout exists; it uses pageParent, which createComposite
    // set before building the grid.
    grid->installEventFilter(new DeviceCompositeResizeListener(grid, pageParent));
}

// Stacks an image link, a run-test link, an optional device-information link, a kind label and a
// name label in a one-column cell. It returns the cell with its GridData unapplied, so that the
// caller can add all cells at once.
std::pair<QWidget*, GridData> AbstractDevicePage::createDeviceCell(QWidget* grid, const std::shared_ptr<IDevice>& device,
                                                                   int index) {
    QWidget* cell = F::getComposite(grid, 0, colorRef(F::getBackground(grid)));
    cell->setObjectName("deviceCell");
    GridLayout* cellGrid = GridLayout::install(cell, 1, false);
    cellGrid->setSpacings(5, 1);
    GridData cellData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
    // Cells whose index is 0, 4, 8 and so on start a row and are indented by 20 pixels.
    if (index % maxRowColumns == 0) cell->setContentsMargins(20, 0, 0, 0);
    // Gives each child a width hint of maxDeviceWidth, an optional left indent, and a minimum
    // height of what its wrapped text needs at that width.
    auto hint = [](QWidget* w, int indent = 0) {
        GridData data;
        data.widthHint = maxDeviceWidth;
        setLayoutData(w, data);
        if (indent) w->setContentsMargins(indent, 0, 0, 0);
        // Wrapped texts keep the height they need at the cell's width.
        if (auto* link = dynamic_cast<LinkLabel*>(w)) w->setMinimumHeight(link->computeSize(maxDeviceWidth - LinkLabel::WIDTH_PAD, -1).height());
        // For an indent of 2, the height is measured at 118 pixels, the same room that
        // LABEL_PIXELS gave the text when it was cut.
        if (auto* label = dynamic_cast<QLabel*>(w); label && label->wordWrap())
            w->setMinimumHeight(label->heightForWidth(maxDeviceWidth - indent));
    };
    // The native device supplies the image's tool tip and is what the device-information parser
    // and listener work on.
    const auto native = device->getNativeDevice();

    // The image link has no text; its tool tip is the device's description, name or placeholder.
    LinkLabel* imageLink = F::getLinkLabel(cell, 0, "", nullptr, nullptr, qs(getDeviceDescription(native)));
    imageLink->setObjectName("deviceImageLink");
    imageLink->setImage(ImageManager::getImage(SorvexTypeMaps::getImageNameFromDeviceType(device->getDeviceType()), true));
    hint(imageLink);

    // One scenario for both links of the device.
    auto scenario = std::make_shared<DeviceScriptType>(device, &PageHost::get().getDiagnosticAgent());
    PageHost::get().createTestConfirmationListener(imageLink, scenario, &CursorManager::HAND);

    // The uncut text is kept for the tool tip, while the label shows the version cut to 19
    // characters and LINK_PIXELS.
    const std::string runTest = Msg::getString("AbstractDevicePage.runTest");
    LinkLabel* runLink = F::getLinkLabel(cell, Style::WRAP, cellText(runTest, 19, F::FontType::TABLE_LARGE, LINK_PIXELS), &F::FontType::TABLE_LARGE,
                                         &F::ColorType::LINK, qs(runTest));
    runLink->setObjectName("runTestLink");
    hint(runLink);
    PageHost::get().createTestConfirmationListener(runLink, scenario, &CursorManager::HAND);

    // The information link appears only when the VM argument turns it on and the parser returns a
    // non-null, non-empty property group for the device.
    if (VMArgumentsManager::showDeviceInformationLink()) {
        DevicePropertyParser& parser = DevicePropertyParser::getInstance();
        auto result = parser.getSorvexGroupDeviceFilter(native, parser.getDeviceFilter(native));
        if (result && !result->isEmptyGroupPropertyContainer()) {
            LinkLabel* info = F::getLinkLabel(cell, Style::WRAP,
                                              cellText(Msg::getString("AbstractDevicePage.deviceInformation"), 19,
                                                       F::FontType::TABLE_LARGE, LINK_PIXELS),
                                              &F::FontType::TABLE_LARGE, &F::ColorType::LINK, text("deviceInformationToolTip"));
            info->setObjectName("deviceInformationLink");
            hint(info);
            PageHost::get().createDeviceInformationListener(info, native, &CursorManager::HAND);
        }
    }

    // The device kind's friendly-name key is translated and then cut at 15 characters, rather than
    // the 19 used for the other cell texts.
    QLabel* kind = F::getLabel(cell, Style::WRAP,
                               cellText(Msg::getString(SorvexTypeMaps::getDeviceFriendlyNameFromDevice(device->getDeviceType())), 15,
                                        F::FontType::TABLE_BOLD, LABEL_PIXELS),
                               &F::FontType::TABLE_BOLD, nullptr, "");
    kind->setObjectName("deviceKind");
    hint(kind, 2);
    QLabel* name = F::getLabel(cell, Style::WRAP, cellText(device->getDisplayCaption(), 19, F::FontType::TABLE, LABEL_PIXELS), &F::FontType::TABLE,
                               nullptr, "");
    name->setObjectName("deviceName");
    hint(name, 2);
    return {cell, cellData};
}

// Builds nothing when the tools file lists no tools. It creates the reader itself if none exists
// yet, so it does not depend on createComposite having read the file.
void AbstractDevicePage::createGroupToolsPanel(QWidget* parent) {
    NullChecker::check("pageType", pageType);
    if (!tools) tools = std::make_unique<ToolFileReader>(pageType->toString());
    const auto keys = tools->getToolDescriptionKeyArray();
    if (keys.empty()) return;
    QWidget* grid = F::getComposite(parent, 0, colorRef(F::getBackground(parent)));
    grid->setObjectName("toolGrid");
    GridLayout::install(grid, maxRowColumns, false);
    setLayoutData(grid, GridData(GridData::FILL_BOTH));
    QLabel* heading = F::getLabel(grid, Style::WRAP, text("AbstractDevicePage.tools"), &F::FontType::WELCOME,
                                  &F::ColorType::DEFAULT_TEXT, "");
    GridData headingData(GridData::HORIZONTAL_ALIGN_FILL);
    headingData.horizontalSpan = maxRowColumns;
    setLayoutData(heading, headingData);
    int index = 0;
    for (const auto& key : keys) {
        QWidget* cell = F::getComposite(grid, 0, colorRef(F::getBackground(grid)));
        cell->setObjectName("toolCell");
        GridLayout::install(cell, 1, false);
        setLayoutData(cell, GridData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING));
        // The post-increment gives the first tool index 0, so tools 0, 4, 8 and so on get the
        // 20-pixel first-column indent.
        if (index++ % maxRowColumns == 0) cell->setContentsMargins(20, 0, 0, 0);
        spacer(cell, 5, 1);
        const std::string description = textOrSelf(key);
        LinkLabel* imageLink = F::getLinkLabel(cell, 0, "", nullptr, nullptr, qs(description));
        imageLink->setObjectName("toolImageLink");
        // Falls back to an empty image name when the tools file gives no image for the key.
        imageLink->setImage(ImageManager::getImage(tools->getExecuatbleImage(key).value_or(""), true));
        GridData data;
        data.widthHint = maxDeviceWidth;
        setLayoutData(imageLink, data);
        // The text link shows the description cut to fit the cell; its tool tip is one fixed text
        // that is the same for every tool.
        LinkLabel* textLink = F::getLinkLabel(cell, Style::WRAP, cellText(description, 19, F::FontType::TABLE_LARGE, LINK_PIXELS), &F::FontType::TABLE_LARGE,
                                              &F::ColorType::LINK, text("AbstractDevicePage.accessibleToolDescription"));
        textLink->setObjectName("toolTextLink");
        setLayoutData(textLink, data);
        textLink->setMinimumHeight(textLink->computeSize(maxDeviceWidth - LinkLabel::WIDTH_PAD, -1).height());
        const auto commandLine = tools->getCommandLine(key);
        // Both links of a tool launch the same command line through the host.
        PageHost::get().setToolListener(imageLink, commandLine);
        PageHost::get().setToolListener(textLink, commandLine);
    }
    // Fillers for the tools grid are created in the grid directly, after all the tool cells.
    for (int i = 0; i < fillerCount(int(keys.size())); ++i) {
        QWidget* filler = F::getComposite(grid, 0, colorRef(F::getBackground(grid)));
        filler->setObjectName("fillerCell");
        GridData data(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
        data.widthHint = maxDeviceWidth;
        setLayoutData(filler, data);
    }
}

// Inserts a space after every full width of UTF-16 units. For example, "abcdefghij" at width 4
// becomes "abcd efgh ij"; a text no longer than the width comes back unchanged.
std::string AbstractDevicePage::wrapDescription(const std::optional<std::string>& description, int width) {
    NullChecker::check("description", description);
    // Cut by characters, not bytes: the texts are UTF-8.
    QString rest = QString::fromStdString(*description);
    QString out;
    while (rest.size() > width) {
        out += rest.left(width) + ' ';
        rest = rest.mid(width);
    }
    out += rest;
    return out.toStdString();
}

std::string AbstractDevicePage::updateString(const std::optional<std::string>& str, int width) {
    NullChecker::check("str", str);
    // Splitting with SkipEmptyParts merges runs of spaces into one, and each word is followed by a
    // space, so "Run  test" becomes "Run test " with a trailing space.
    const QStringList words = QString::fromStdString(*str).split(' ', Qt::SkipEmptyParts);
    // An empty or all-space text has no words, so it is returned as it is, or cut as a whole if it
    // is longer than the width.
    if (words.isEmpty()) return QString::fromStdString(*str).size() > width ? wrapDescription(str, width) : *str;
    std::string out;
    for (const QString& word : words) {
        out += word.size() > width ? wrapDescription(word.toStdString(), width) : word.toStdString();
        out += ' ';
    }
    return out;
}

QString AbstractDevicePage::fitPixels(const QString& text, const QFontMetrics& metrics, int pixels) {
    // A run the layout cannot break, cut between characters into pieces of at most the pixels (at
    // least one character each).
    const auto cut = [&](const QString& run) {
        QString out;
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
        qsizetype start = 0, fits = 0;
        for (qsizetype at = characters.toNextBoundary(); at != -1; at = characters.toNextBoundary()) {
            if (fits > start && metrics.horizontalAdvance(run.mid(start, at - start)) > pixels) {
                out += run.mid(start, fits - start) + ' ';
                start = fits;
            }
            fits = at;
        }
        return out + run.mid(start);
    };
    // The runs between the places where a wrapping label may break a line (spaces, and also after
    // a hyphen or a slash): only a run wider than the pixels is cut.
    QString out;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    // Each run ends at a line-break opportunity. A boundary equal to start is skipped, so no empty
    // run is measured.
    for (qsizetype at = lines.toNextBoundary(); at != -1; at = lines.toNextBoundary()) {
        if (at == start) continue;
        QString run = text.mid(start, at - start);
        qsizetype end = run.size();
        while (end > 0 && run[end - 1].isSpace()) --end;
        const QString core = run.left(end);
        // Trailing spaces are left out when the run is measured and added back afterwards, so
        // cutting never changes the spacing between runs.
        out += metrics.horizontalAdvance(core) > pixels ? cut(core) + run.mid(end) : run;
        start = at;
    }
    return out;
}

std::string AbstractDevicePage::getDeviceDescription(const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    // Empty strings count as missing, so an empty description falls through to the name.
    std::string description = device->description();
    if (!description.empty()) return description;
    std::string name = device->name();
    if (!name.empty()) return name;
    return Msg::getString("notApplicable");
}

// The first call constructs the page for the requested type and group; later calls re-target that
// same object through reload. Every caller, including one still holding an earlier pointer,
// therefore shares one page. The mutex serialises construction and reload only, not later use of
// the page.
std::shared_ptr<DevicePage> DevicePage::getInstance(const PageType& pageType, const HardwareDeviceGroupEnum& group) {
    static std::mutex lock;
    static std::shared_ptr<DevicePage> instance;
    std::lock_guard guard(lock);
    if (!instance)
        instance.reset(new DevicePage(&pageType, &group));
    else
        instance->reload(&pageType, &group);
    return instance;
}

}  // namespace vntrinc
