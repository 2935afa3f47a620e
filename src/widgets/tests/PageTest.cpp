/*
 * Tests for the page title bar that AbstractPage builds. DescribedPage is a minimal page that
 * installs a grid layout, adds the title bar and then one content label, so the title bar's place
 * and look can be checked. Each test first sets up a StagedLook, because the bar's height, colours
 * and gradient come from the staged customization and images. The tests check the bar's layout and
 * content, the empty defaults, the refusal of a null parent, and what happens when a gradient key
 * is missing.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Page.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;

namespace {
// A test page whose description is fixed at construction. title() makes the protected
// createTitleComposite callable on any parent, including a null one.
class DescribedPage : public AbstractPage {
public:
    explicit DescribedPage(QString d) : description(std::move(d)) {}
    QString getPageDescription() override { return description; }
    void createComposite(QWidget* parent) override {
        GridLayout::install(parent);
        createTitleComposite(parent);
        WidgetFactory::getLabel(parent, 0, "content");
    }
    void title(QWidget* parent) { createTitleComposite(parent); }
    QString description;
};

// Our widgets have no meta-object of their own, so findChild cannot tell them apart.
GradientLabel* findGradient(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* g = dynamic_cast<GradientLabel*>(w)) return g;
    return nullptr;
}
}  // namespace

TEST(Page, TheTitleBarIsTheFirstFullWidthRowWithIconAndDescription) {
    vntrtest::StagedLook look;
    QWidget parent;
    DescribedPage page("Storage devices");
    page.createComposite(&parent);
    parent.resize(500, 300);
    parent.show();
    parent.layout()->activate();
    // Only direct children are taken, so children[0] is the first widget added to the grid, which
    // is the title bar.
    auto children = parent.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(children.size(), 2);
    QWidget* title = children[0];
    // The grid keeps a 5-pixel margin on every side, so the 500-wide parent leaves a bar 490 wide
    // starting at (5, 5).
    EXPECT_EQ(title->geometry(), QRect(5, 5, 490, Page::TITLE_HIEGHT()));
    EXPECT_EQ(WidgetFactory::getBackground(title), WidgetFactory::ColorType::PRIMARY.getColor());
    auto* label = findGradient(title);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Storage devices");
    EXPECT_TRUE(label->hasGradient());
    EXPECT_EQ(label->font(), WidgetFactory::FontType::DEFAULT_BOLD.getFont());
    EXPECT_EQ(label->image().cacheKey(), ImageManager::INFO_IMAGE.getImage(true).cacheKey());
    // The label is 10 narrower than the 490-wide bar.
    EXPECT_EQ(label->width(), 480);
    EXPECT_EQ(Page::TITLE_HIEGHT(), 60);
}

TEST(Page, DefaultsAreEmptyAndANullParentIsRefused) {
    vntrtest::StagedLook look;
    DescribedPage page("");
    AbstractPage& base = page;
    // Through the Page interface, a page that does not override the title gets an empty one.
    EXPECT_EQ(static_cast<Page&>(base).getPageTitle(), "");
    QWidget parent;
    GridLayout::install(&parent);
    page.title(&parent);
    EXPECT_EQ(findGradient(&parent)->text(), "");
    // The same call with a null parent fails with a NullPointerException that names the parameter.
    EXPECT_EQ(vntrtest::failureOf([&] { page.title(nullptr); }),
              "NullPointerException: The variable \"parent\" cannot be null.");
}

TEST(Page, AMissingGradientKeyReachesTheCaller) {
    // An empty value removes the key from the staged customization, so the lookup fails while the
    // title bar is built, and the MissingResourceException reaches the caller.
    vntrtest::StagedLook look(vntrtest::customizationWith("middleBottonPercent", ""));
    DescribedPage page("x");
    QWidget parent;
    EXPECT_EQ(vntrtest::failureOf([&] { page.title(&parent); }),
              "MissingResourceException: Can't find resource for bundle Configuration/Customization, key middleBottonPercent");
}
