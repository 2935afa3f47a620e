/*
 * Shows the norvane edition's about text: a singleton page that fills its parent with a text
 * browser loading an HTML file from the installation, picked by the program's locale. If the
 * browser widget cannot be made, an error image and a bold wrapped message naming the browser
 * requirement for the running system take its place. A missing file or an invalid URL is only
 * logged, so the page then holds an empty browser.
 */
#include "AboutPage.h"

#include <QLabel>
#include <QTextBrowser>
#include <QUrl>

#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/OperatingSystem.h"
#include "runtime/VntrCategory.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc::norvane {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.customers.norvane.AboutPage")

using F = WidgetFactory;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

}  // namespace

// The function-local static is built on the first call only, so every caller shares one page
// object.
std::shared_ptr<AboutPage> AboutPage::getInstance() {
    static std::shared_ptr<AboutPage> instance(new AboutPage());
    return instance;
}

QString AboutPage::getPageTitle() { return text("AboutPage.about"); }
QString AboutPage::getPageDescription() { return text("AboutPage.aboutPageDescription"); }

std::filesystem::path AboutPage::getHTMLStringBasePath() {
    // Installation data, never the working folder: the program runs as root.
    return Installation::resolve("Resources/norvane_about_" + Msg::getString("localeISO") + ".html");
}

// The parent gets a one-column grid, so the browser, or the error box, is its only cell.
void AboutPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    pageParent = parent;
    GridLayout::install(parent, 1, false);
    QTextBrowser* browser;
    // The factory throws UnsupportedOperationException when no browser can be made; the page then
    // builds the requirement message and returns before any browser is used.
    try {
        browser = F::getBrowser(parent, Style::NONE);
    } catch (const UnsupportedOperationException& e) {
        LOG().error(e.what());
        createNoBrowserSupported(parent);
        return;
    }
    // FILL_BOTH lets the browser take the whole cell in both directions.
    setLayoutData(browser, GridData(GridData::FILL_BOTH));
    const std::filesystem::path file = std::filesystem::absolute(getHTMLStringBasePath());
    // The error_code overload of exists() returns false on a failure instead of throwing, so a
    // path that cannot be checked is logged as missing.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        LOG().error("Missing file: " + file.string());
        return;
    }
    // A local-file URL: "file:" + "/" + an absolute path would name a host here.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    if (!url.isValid()) {
        LOG().error(url.errorString().toStdString());
        return;
    }
    // Setting the source makes the browser load and render the file; nothing is shown until this
    // line runs.
    browser->setSource(url);
}

void AboutPage::createNoBrowserSupported(QWidget* parent) {
    NullChecker::check("parent", parent);
    // An unknown system name becomes "", which picks the Windows text; "Linux" or "linux" both
    // contain "inux" and pick the Linux text.
    const std::string os = OperatingSystem::getOSName().value_or("");
    const QString message = text(os.find("inux") != std::string::npos ? "TestResultsPage.browserMinimumRequirementLinux"
                                                                        : "TestResultsPage.browserMinimumRequirementWindows");
    const QColor background = F::getBackground(parent);
    QWidget* box = F::getComposite(parent, 0, &background);
    // Two columns: the error image in the first, the message in the second.
    GridLayout::install(box, 2, false);
    setLayoutData(box, GridData(GridData::VERTICAL_ALIGN_BEGINNING));
    F::getImageLabel(box, &ImageManager::getImage("error-2.jpg", false));
    QLabel* label = F::getLabel(box, Style::WRAP, message, &F::FontType::DEFAULT_BOLD, &F::ColorType::HEADING, "");
    // The object name lets the label be looked up by name.
    label->setObjectName("noBrowser");
    setLayoutData(label, GridData(GridData::FILL_HORIZONTAL));
}

}  // namespace vntrinc::norvane
