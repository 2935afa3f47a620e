/*
 * Builds a page's title bar: a gradient label running from HEADING into PRIMARY, with the title
 * and the description on two lines, at least the title height tall and on its own grid row.
 */
#include "Page.h"

#include <QGridLayout>
#include <QWidget>

#include "GradientLabel.h"
#include "WidgetFactory.h"

namespace vntrinc {

void AbstractPage::createTitleComposite(QWidget* parent) {
    auto* title = WidgetFactory::getCLabel(
        parent, 0, getPageTitle() + "\n" + getPageDescription(), &WidgetFactory::FontType::WELCOME,
        {WidgetFactory::ColorType::HEADING.getColor(), WidgetFactory::ColorType::PRIMARY.getColor()}, {100}, false);
    title->setObjectName("pageTitle");
    title->setMinimumHeight(Page::TITLE_HIEGHT());
    // On an empty grid the title takes row 0, otherwise the row below the last; a column span of
    // -1 stretches it to the grid's last column.
    if (auto* grid = qobject_cast<QGridLayout*>(parent->layout())) grid->addWidget(title, grid->count() == 0 ? 0 : grid->rowCount(), 0, 1, -1);
}

}  // namespace vntrinc
