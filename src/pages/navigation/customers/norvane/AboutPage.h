#pragma once
// The norvane edition's about page: a browser showing the edition's HTML file in the language of
// the program.

#include <filesystem>
#include <memory>

#include "widgets/Page.h"

namespace vntrinc::norvane {

class AboutPage : public AbstractPage {
public:
    static std::shared_ptr<AboutPage> getInstance();
    QString getPageTitle() override;
    QString getPageDescription() override;
    void createComposite(QWidget* parent) override;
    // The installation's Resources/norvane_about_<localeISO>.html.
    static std::filesystem::path getHTMLStringBasePath();

private:
    AboutPage() = default;
    void createNoBrowserSupported(QWidget* parent);
    QWidget* pageParent = nullptr;
};

}  // namespace vntrinc::norvane
