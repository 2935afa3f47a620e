#pragma once
// The home page: heading, welcome text and the six device categories, whose image and title link
// to the category's device page.

#include <memory>

#include "widgets/Page.h"

namespace vntrinc {

class MainPage : public Page {
public:
    static std::shared_ptr<MainPage> getInstance();
    QString getPageTitle() override;
    QString getPageDescription() override;
    void createComposite(QWidget* parent) override;

private:
    MainPage() = default;
    QWidget* pageParent = nullptr;
};

}  // namespace vntrinc
