/*
 * Computes the page title height from the logo and builds AbstractPage's standard title bar. The
 * bar is a composite in the primary colour, holding a gradient label with the information icon and
 * the page description. Both the composite and the label get the title height as their height
 * hint.
 */
#include "Page.h"

#include <QWidget>

#include "GradientLabel.h"
#include "GridLayout.h"
#include "ImageManager.h"
#include "Style.h"
#include "WidgetFactory.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.common.utility.Page")
}

// The static is initialised on the first call only, so the logo is read once and later calls
// return the cached value; a logo 50 pixels high gives 60.
int Page::TITLE_HIEGHT() {
    static const int height = [] {
        ImageDescriptor logo = ImageManager::LOGO.getDescriptor();
        QSize size = logo.getImageSize();
        // An invalid size means the image could not be read. The error names the file, and the
        // fallback height keeps the titles usable.
        if (!size.isValid()) {
            LOG().error("The logo " + logo.getURL().toLocalFile().toStdString() +
                        " cannot be read; the page titles are " + std::to_string(FALLBACK_TITLE_HEIGHT) + " pixels high");
            return FALLBACK_TITLE_HEIGHT;
        }
        return size.height() + 10;
    }();
    return height;
}

void AbstractPage::createTitleComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    const QColor& primary = WidgetFactory::ColorType::PRIMARY.getColor();
    QWidget* title = WidgetFactory::getComposite(parent, Style::NONE, &primary);
    GridLayout::install(title, 1, false);
    GridData titleData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
    titleData.heightHint = TITLE_HIEGHT();
    setLayoutData(title, titleData);

    using C = WidgetFactory::ColorType;
    GradientLabel* label = WidgetFactory::getCLabel(
        title, Style::LEFT, getPageDescription(), &WidgetFactory::FontType::DEFAULT_BOLD,
        {C::GRADIENT_TOP.getColor(), C::GRADIENT_MIDDLE.getColor(), C::GRADIENT_BOTTOM.getColor()},
        {WidgetFactory::getTopMiddleGradientPercent(), WidgetFactory::getMiddleBottomGradientPercent()}, true);
    label->setImage(ImageManager::INFO_IMAGE.getImage(true));
    label->setObjectName("pageDescription");
    GridData labelData(GridData::FILL_HORIZONTAL);
    labelData.heightHint = TITLE_HIEGHT();
    setLayoutData(label, labelData);
    // Activating the parent's layout places the new title row at once instead of waiting for a
    // later layout pass.
    if (parent->layout() != nullptr) parent->layout()->activate();
}

}  // namespace vntrinc
