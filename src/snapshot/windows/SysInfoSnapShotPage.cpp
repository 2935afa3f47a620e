/*
 * Builds the system snapshot page from a SysInfoSnapShot: createComposite resets the per-build
 * caches, adds the title bar in QEL_MODE, then the system summary, then one of three device views
 * chosen by createDeviceProfileGUI. Every widget is positioned by SnapshotGrid::place, which fills
 * its parent's CursorGrid left to right and wraps at the column count, so the order of place calls
 * is the order of cells. The device image cache and the parsed profile filter are filled once per
 * build and shared by every device group. Resize event filters on the parent keep the wrapped
 * notice and the empty groups sized to it.
 */
#include "SysInfoSnapShotPage.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>

#include "engine/ConfigurationReader.h"
#include "pelgrabind/Pelgrabind.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"
#include "widgets/GradientLabel.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.snapshot.SysInfoSnapShot")

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString q(const std::string& s) { return QString::fromStdString(s); }
using CT = WidgetFactory::ColorType;
using FT = WidgetFactory::FontType;

}  // namespace

namespace SnapshotGrid {

namespace {
// The grid with its cursor: the next free cell, kept in the layout itself (dynamic properties
// would send an event through the application for every cell).
class CursorGrid : public QGridLayout {
public:
    // The column count is clamped to at least 1, so a zero or negative count still gives a
    // one-column grid. Passing parent to QGridLayout makes the grid parent's layout, which place
    // finds again through parentWidget()->layout().
    CursorGrid(QWidget* parent, int n) : QGridLayout(parent), columns(std::max(1, n)) {}
    int columns;
    // Cursor of the next free cell; place advances it by each span and moves to the next row once
    // a row is full.
    int row = 0;
    int column = 0;
};
}  // namespace

// The grid is owned by parent. Creating it before any place call on parent's children gives them
// this column count; without it, place falls back to a one-column grid.
void setGrid(QWidget* parent, int columns, int horizontalSpacing, int verticalSpacing) {
    auto* grid = new CursorGrid(parent, columns);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setHorizontalSpacing(horizontalSpacing);
    grid->setVerticalSpacing(verticalSpacing);
}

// Example in a 2-column grid: place(a) puts a at (0,0) and leaves the cursor at column 1. place(b,
// 2) finds 1+2 > 2, so it moves to row 1, puts b at (1,0) across both columns, and the full row
// sends the cursor to (2,0).
void place(QWidget* child, int span, Qt::Alignment alignment, int indent) {
    // The grid is taken from the child's parent, so the child must already be created with the
    // parent whose grid it belongs to.
    QWidget* parent = child->parentWidget();
    QLayout* layout = parent->layout();
    // dynamic_cast because CursorGrid declares no Q_OBJECT of its own, so only a real CursorGrid
    // carries a cursor.
    auto* grid = dynamic_cast<CursorGrid*>(layout);
    if (grid == nullptr && layout != nullptr) {
        // A layout of someone else's: the child goes below what it holds.
        if (auto* other = qobject_cast<QGridLayout*>(layout))
            other->addWidget(child, other->rowCount(), 0, 1, std::max(1, other->columnCount()), alignment);
        else
            layout->addWidget(child);
        // Span, indent and the cursor play no part for a layout that is not a CursorGrid.
        return;
    }
    if (grid == nullptr) {
        // No layout at all gets a one-column CursorGrid; the static_cast is sound because setGrid
        // has just installed one.
        setGrid(parent, 1);
        grid = static_cast<CursorGrid*>(parent->layout());
    }
    // A span wider than the grid is cut to its width. For example, the spacers placed with span 2
    // in a one-column parent take one cell, and the wrap test below can always fit them on a fresh
    // row.
    span = std::min(span, grid->columns);
    // A span that does not fit in the rest of the row leaves those cells empty and starts a new
    // row.
    if (grid->column + span > grid->columns) {
        ++grid->row;
        grid->column = 0;
    }
    // The indent is a left contents margin on the child itself, replacing any margins it had.
    if (indent > 0) child->setContentsMargins(indent, 0, 0, 0);
    grid->addWidget(child, grid->row, grid->column, 1, span, alignment);
    grid->column += span;
    if (grid->column >= grid->columns) {
        ++grid->row;
        grid->column = 0;
    }
}

}  // namespace SnapshotGrid

QString SysInfoSnapShotPage::getPageTitle() { return q(snapShot.getPageTitle()); }
QString SysInfoSnapShotPage::getPageDescription() { return q(snapShot.getPageDescription()); }

void SysInfoSnapShotPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    pageParentComposite = parent;
    // Each build starts from empty caches, so a rebuild on a new parent reads the images and the
    // filter again.
    deviceImages.clear();
    profileFilterRead = false;
    profileFilterEntries.reset();
    // A parent that already has a layout keeps it, and every place below goes through the
    // foreign-layout branch.
    if (parent->layout() == nullptr) SnapshotGrid::setGrid(parent, 1);
    if (snapShot.getMode() == SnapShotModeEnum::QEL_MODE) {
        createTitleComposite(parent);
        // The title bar is the parent's newest child: it takes the first row of the page.
        QWidget* title = nullptr;
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o)) title = w;
        auto* grid = qobject_cast<QGridLayout*>(parent->layout());
        // The title is placed only when createTitleComposite left it outside the grid, so it is
        // never added twice and takes the first free cell, ahead of the summary.
        if (title != nullptr && grid != nullptr && grid->indexOf(title) < 0) {
            title->setObjectName("pageTitle");
            title->setFixedHeight(Page::TITLE_HIEGHT());
            SnapshotGrid::place(title, 1);
        }
    }
    // Summary before device view: each fills the parent grid's next row in call order.
    createSystemSummary(parent);
    createDeviceProfileGUI(parent);
    parent->setFocus();
    // invalidate then activate recomputes the layout at once, so the sizes are already set when
    // the page is first shown.
    parent->layout()->invalidate();
    parent->layout()->activate();
}

// Lays out a two-column composite in this order: a header (picture and title) across both columns,
// a 2-pixel rule, then one key and value row per summary entry, or a single italic line when there
// are none. A 10-pixel spacer follows in parent.
void SysInfoSnapShotPage::createSystemSummary(QWidget* parent) {
    NullChecker::check("parent", parent);
    QColor primary = CT::PRIMARY.getColor();
    QWidget* s = WidgetFactory::getComposite(parent, Style::NONE, &primary);
    s->setObjectName("systemSummary");
    SnapshotGrid::setGrid(s, 2, 0, 5);
    SnapshotGrid::place(s, 1);

    QColor sBackground = WidgetFactory::getBackground(s);
    QWidget* h = WidgetFactory::getComposite(s, Style::NONE, &sBackground);
    SnapshotGrid::setGrid(h, 2, 5, 0);
    SnapshotGrid::place(h, 2);
    SnapshotGrid::place(WidgetFactory::getImageLabel(h, &ImageManager::getImage("media-computer.jpg", true)));
    SnapshotGrid::place(WidgetFactory::getLabel(h, Style::NONE, text("SysInfoProfiler.sysinfoTitle"), &FT::WELCOME,
                                                &CT::VNT_COLOR));

    // Horizontal gradient (last argument false): heading colour at the left edge, default text
    // colour at 60% of the width, parent's background at the right edge, as GradientLabel paints
    // colours[i+1] at percents[i]/100.
    auto* rule = WidgetFactory::getCLabel(s, Style::NONE, QString(), nullptr,
                                          {CT::HEADING.getColor(), CT::DEFAULT_TEXT.getColor(),
                                           WidgetFactory::getBackground(parent)},
                                          {60, 100}, false);
    rule->setFixedHeight(2);
    SnapshotGrid::place(rule, 2);

    auto map = snapShot.getSystemSummaryDisplayKeysAndValueMap();
    if (map.empty()) {
        auto* none = WidgetFactory::getCLabel(s, Style::LEFT, text("SysInfoProfiler.noSummaryInformation"),
                                              &FT::DEFAULT_ITALIC_BOLD, {CT::EVEN_ROW.getColor(), sBackground}, {100},
                                              false);
        WidgetFactory::setForegroundColor(none, CT::VNT_COLOR.getColor());
        SnapshotGrid::place(none, 2);
    } else {
        // Rows alternate, starting with ODD_ROW for the first entry, then EVEN_ROW, and so on.
        bool odd = true;
        for (const auto& [key, value] : map) {
            const QColor& row = (odd ? CT::ODD_ROW : CT::EVEN_ROW).getColor();
            auto* k = WidgetFactory::getCLabel(s, Style::LEFT, q(key), &FT::DEFAULT_BOLD, {row}, {100}, false);
            // The flat fill replaces the gradient the factory set, so only the value cell fades
            // from the row colour into the background.
            k->setPlainBackground(row);
            // Ten pixels beyond the hint (text width plus 6), e.g. an 80-pixel key gets a minimum
            // of 96, so the key column is never squeezed below its text.
            k->setMinimumWidth(k->sizeHint().width() + 10);
            k->setObjectName(odd ? "summaryKeyOdd" : "summaryKeyEven");
            // The 20-pixel indent is the key's own left margin, inside its filled background.
            SnapshotGrid::place(k, 1, {}, 20);
            auto* v = WidgetFactory::getCLabel(s, Style::LEFT, q(value), &FT::DEFAULT_ITALIC_BOLD, {row, sBackground},
                                               {100}, false);
            WidgetFactory::setForegroundColor(v, CT::VNT_COLOR.getColor());
            SnapshotGrid::place(v, 1);
            odd = !odd;
        }
    }
    // The spacer is a child of parent, not of s, so it lands in parent's grid below the summary;
    // span 2 is cut to 1 there.
    QLabel* spacer = WidgetFactory::getLabel(parent, Style::NONE);
    spacer->setFixedHeight(10);
    SnapshotGrid::place(spacer, 2);
}

// A profiling error takes precedence over the first-collection notice; only when neither applies
// are the added and removed devices shown.
void SysInfoSnapShotPage::createDeviceProfileGUI(QWidget* parent) {
    NullChecker::check("parent", parent);
    if (snapShot.getProfilingError()) createProfilingFailedGUI(parent, *snapShot.getProfilingError());
    else if (snapShot.getRegistryChecker().isFirstTimeCollectingOriginalProfile()) createFirstTimeProfileGUI(parent);
    else createProfileGUI(parent);
}

void SysInfoSnapShotPage::createFirstTimeProfileGUI(QWidget* parent) {
    NullChecker::check("parent", parent);
    QColor background = WidgetFactory::getBackground(parent);
    QWidget* f = WidgetFactory::getComposite(parent, Style::NONE, &background);
    f->setObjectName("firstTimeProfile");
    SnapshotGrid::setGrid(f, 2);
    SnapshotGrid::place(f, 1);
    SnapshotGrid::place(WidgetFactory::getImageLabel(f, &ImageManager::getImage("tools.jpg", true)));
    QLabel* notice = WidgetFactory::getLabel(f, Style::WRAP, text("SysInfoProfiler.originalProfileDescription"),
                                             &FT::SYSINFO_HEADER_BOLD, &CT::LINK, QString());
    SnapshotGrid::place(notice, 1);
    // The filter is parented to parent and deleted with it; each call installs one more.
    parent->installEventFilter(new FirstTimeViewResizer(parent, f, notice));
}

// Two sections in order, added then removed, each in its own one-column composite followed by a
// 10-pixel spacer. A missing list and an empty list both show the no-devices group.
void SysInfoSnapShotPage::createProfileGUI(QWidget* parent) {
    NullChecker::check("parent", parent);
    QColor background = WidgetFactory::getBackground(parent);
    const auto& added = snapShot.getProfiledNewDevices();
    const auto& removed = snapShot.getProfiledRemovedDevices();

    QWidget* a = WidgetFactory::getComposite(parent, Style::NONE, &background);
    a->setObjectName("addedDevices");
    SnapshotGrid::setGrid(a, 1);
    SnapshotGrid::place(a, 1);
    if (added && !added->empty())
        createDeviceGroup(a, *added, text("SysInfoProfiler.addedDevices"), CT::SECONDARY);
    else
        createNoDeviceReturnedGUI(a, text("SysInfoProfiler.addedDevices"), text("SysInfoProfiler.noAddedDevices"));
    QLabel* spacer = WidgetFactory::getLabel(parent, Style::NONE);
    spacer->setFixedHeight(10);
    SnapshotGrid::place(spacer);

    QWidget* r = WidgetFactory::getComposite(parent, Style::NONE, &background);
    r->setObjectName("removedDevices");
    SnapshotGrid::setGrid(r, 1);
    SnapshotGrid::place(r, 1);
    if (removed && !removed->empty())
        createDeviceGroup(r, *removed, text("SysInfoProfiler.removedDevices"), CT::EVEN_ROW);
    else
        createNoDeviceReturnedGUI(r, text("SysInfoProfiler.removedDevices"), text("SysInfoProfiler.noRemovedDevices"));
    QLabel* spacer2 = WidgetFactory::getLabel(parent, Style::NONE);
    spacer2->setFixedHeight(10);
    SnapshotGrid::place(spacer2);
}

// A group with a warning picture beside the wrapping message. The filter on parent calls
// updateGeometry on each resize, so the layout asks for the group's size again.
void SysInfoSnapShotPage::createNoDeviceReturnedGUI(QWidget* parent, const QString& groupname, const QString& message) {
    NullChecker::check("parent", parent);
    QGroupBox* g = WidgetFactory::getGroup(parent, Style::NONE, &groupname, &FT::WELCOME, &CT::VNT_COLOR);
    SnapshotGrid::setGrid(g, 2, 5, 0);
    SnapshotGrid::place(g, 1);
    SnapshotGrid::place(WidgetFactory::getImageLabel(g, &ImageManager::WARNING_IMAGE_ROUND.getImage(true)));
    SnapshotGrid::place(WidgetFactory::getLabel(g, Style::WRAP, message, &FT::SYSINFO_HEADER_BOLD, &CT::DEFAULT_TEXT,
                                                QString()));
    parent->installEventFilter(new DeviceGroupResizer(parent, g));
}

void SysInfoSnapShotPage::createProfilingFailedGUI(QWidget* parent, const std::string& error) {
    NullChecker::check("parent", parent);
    QColor background = WidgetFactory::getBackground(parent);
    QWidget* area = WidgetFactory::getComposite(parent, Style::NONE, &background);
    area->setObjectName("profilingFailed");
    SnapshotGrid::setGrid(area, 1);
    SnapshotGrid::place(area, 1);
    // The shown text is the localized failure message, one space, then the engine's error text.
    createNoDeviceReturnedGUI(area, text("SysInfoProfiler.profilingFailedTitle"),
                              text("SysInfoProfiler.profilingFailed") + " " + q(error));
}

// One group box with a one-column, zero-spacing grid. For each device it adds, in order: a row
// composite filled with groupColor, a gradient strip, then a 20-pixel gap.
void SysInfoSnapShotPage::createDeviceGroup(QWidget* parentComposite,
                                            const std::vector<SysInfoSnapShot::DevicePtr>& displayDeviceArray,
                                            const QString& groupName, const WidgetFactory::ColorType& groupColor) {
    NullChecker::check("parentComposite", parentComposite);
    QGroupBox* g = WidgetFactory::getGroup(parentComposite, Style::NONE, &groupName, &FT::WELCOME, &CT::VNT_COLOR);
    SnapshotGrid::setGrid(g, 1, 0, 0);
    SnapshotGrid::place(g, 1);

    if (!profileFilterRead) {
        // The flag is set before parsing, so a filter that throws is not parsed again for the
        // second group; profileFilterEntries then stays empty.
        profileFilterRead = true;
        try {
            ProfileFilterParser parser(ProfileFilterParser::installedFilter(snapShot.getProfileFilter()));
            profileFilterEntries = std::move(parser.getContainer());
        } catch (const RuntimeException& e) {
            LOG().error(e.what());
        }
    }
    QColor parentBackground = WidgetFactory::getBackground(parentComposite);
    for (const auto& device : displayDeviceArray) {
        const QColor& rowColour = groupColor.getColor();
        QWidget* d = WidgetFactory::getComposite(g, Style::NONE, &rowColour);
        d->setObjectName("deviceRow");
        SnapshotGrid::setGrid(d, 2, 5, 0);
        SnapshotGrid::place(d, 1);
        // A pointer into the optional when a filter was parsed, otherwise nullptr.
        createDisplayDeviceGUI(device, d, profileFilterEntries ? &*profileFilterEntries : nullptr);
        // Vertical strip (last argument true): the row's colour at the top fading to the parent's
        // background at the bottom.
        auto* strip = WidgetFactory::getCLabel(g, Style::NONE, QString(), nullptr,
                                               {WidgetFactory::getBackground(d), parentBackground}, {100}, true);
        SnapshotGrid::place(strip, 2);
        QWidget* space = WidgetFactory::getComposite(g, Style::NONE, &parentBackground);
        space->setFixedHeight(20);
        SnapshotGrid::place(space, 2);
    }
}

// In parentComp's two-column grid: a header (picture and display name) across both columns, a
// 2-pixel rule, a 4-pixel spacer, one name and value row per filtered property, and a closing
// 4-pixel spacer.
void SysInfoSnapShotPage::createDisplayDeviceGUI(const SysInfoSnapShot::DevicePtr& displayDevice, QWidget* parentComp,
                                                 std::vector<DeviceTypePropertyContainer>* filteredProperties) {
    NullChecker::check("displayDevice", displayDevice);
    NullChecker::check("parentComp", parentComp);
    QColor background = WidgetFactory::getBackground(parentComp);
    QWidget* e = WidgetFactory::getComposite(parentComp, Style::NONE, &background);
    SnapshotGrid::setGrid(e, 2, 5, 0);
    SnapshotGrid::place(e, 2);
    // One look-up per device type and page: the type's image name and the picture itself.
    auto type = displayDevice->deviceType();
    std::string typeName = type->toString();
    auto known = deviceImages.find(typeName);
    // On a miss the configured image name has ".jpg" replaced by ".gif", e.g. "network.jpg"
    // becomes "network.gif"; ImageManager returns its unknown picture for a name with no file.
    if (known == deviceImages.end()) {
        QString image = q(ConfigurationReader::getImageNameFromDeviceType(type));
        static const QRegularExpression jpg(".jpg");
        image.replace(jpg, ".gif");
        // Keeping a pointer is valid because ImageManager's cache is a std::map whose entries
        // never move and are never removed.
        known = deviceImages.emplace(typeName, std::make_pair(image, &ImageManager::getImage(image.toStdString(), true))).first;
    }
    QLabel* picture = WidgetFactory::getImageLabel(e, known->second.second);
    // The object name records which picture file this label shows.
    picture->setObjectName("image:" + known->second.first);
    SnapshotGrid::place(picture, 1, Qt::AlignLeft);
    SnapshotGrid::place(WidgetFactory::getLabel(e, Style::WRAP, q(SysInfoSnapShot::getDeviceDisplayName(displayDevice)),
                                                &FT::DEFAULT_BOLD, &CT::VNT_COLOR));

    auto* rule = WidgetFactory::getCLabel(parentComp, Style::NONE, QString(), nullptr,
                                          {CT::HEADING.getColor(), CT::DEFAULT_TEXT.getColor(), background}, {60, 100},
                                          false);
    rule->setFixedHeight(2);
    SnapshotGrid::place(rule, 2);
    QLabel* spacer = WidgetFactory::getLabel(parentComp, Style::NONE);
    spacer->setFixedHeight(4);
    SnapshotGrid::place(spacer, 2);
    for (const auto& p : SysInfoSnapShot::getFilteredProperties(displayDevice, filteredProperties)) {
        QLabel* name = WidgetFactory::getLabel(parentComp, Style::WRAP, q(p->localizedName() + ": "), &FT::DEFAULT_BOLD,
                                               &CT::VNT_COLOR);
        // The text's own width beside the indent: a wrapping label's size hint would lay the text
        // out for each row, and a name wrapped in a short row is drawn over the next one.
        constexpr int indent = 20;
        // For example, a name 120 pixels wide gets a minimum of 150: the text, the 20-pixel indent
        // and 10 spare.
        name->setMinimumWidth(name->fontMetrics().horizontalAdvance(name->text()) + indent + 10);
        // AlignTop keeps the name level with the first line of a value that wraps onto several
        // lines.
        SnapshotGrid::place(name, 1, Qt::AlignTop | Qt::AlignLeft, indent);
        SnapshotGrid::place(WidgetFactory::getLabel(parentComp, Style::WRAP,
                                                    q(SysInfoSnapShot::getPropertyDisplayValue(p->value()->toString())),
                                                    &FT::DEFAULT_BOLD, &CT::LINK));
    }
    QLabel* spacer2 = WidgetFactory::getLabel(parentComp, Style::NONE);
    spacer2->setFixedHeight(4);
    SnapshotGrid::place(spacer2, 2);
}

SysInfoSnapShotPage::FirstTimeViewResizer::FirstTimeViewResizer(QWidget* parent, QWidget* area, QLabel* notice)
    : QObject(parent), parentWidget(parent), firstTimeArea(area), noticeLabel(notice) {}

bool SysInfoSnapShotPage::FirstTimeViewResizer::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the watched parent count; the QPointer checks skip the work once the notice
    // has been deleted. Example: a 700-pixel parent gives a 600-pixel minimum; an 80-pixel parent
    // gives 0.
    if (event->type() == QEvent::Resize && watched == parentWidget && noticeLabel)
        noticeLabel->setMinimumWidth(std::max(0, parentWidget->width() - 100));
    // Returning false lets the resize reach the parent as usual.
    return false;
}

SysInfoSnapShotPage::DeviceGroupResizer::DeviceGroupResizer(QWidget* parent, QGroupBox* group)
    : QObject(parent), parentWidget(parent), emptyGroup(group) {}

bool SysInfoSnapShotPage::DeviceGroupResizer::eventFilter(QObject* watched, QEvent* event) {
    // Asks the layout to query the group's size again after each resize of the parent; the event
    // still goes on to the parent.
    if (event->type() == QEvent::Resize && watched == parentWidget && emptyGroup) emptyGroup->updateGeometry();
    return false;
}

}  // namespace vntrinc
