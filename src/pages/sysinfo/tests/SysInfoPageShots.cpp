// Pictures of the system information pages on the machine VNTR_MACHINE names:
//   sysinfo_page_shots OUTPUT_FOLDER PREFIX [report]
// writes PREFIX-report.png, PREFIX-kvorss.png and PREFIX-tiered.png (after a generate with every
// device chosen); with "report" only the first. scripts/screenshots.sh runs it.

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPixmap>

#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

#include "KvoRssSystemInformationPage.h"
#include "SystemInformationPage2.h"
#include "TieredSystemInformationPage.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;

namespace {

// Builds the page in a window of the given width, as tall as its content, and writes its picture.
void shoot(Page& page, const QString& file, int width, int height, void (*after)(QWidget&) = nullptr) {
    QWidget window;
    WidgetFactory::setBackgroundColor(&window, WidgetFactory::ColorType::PRIMARY.getColor());
    page.createComposite(&window);
    window.resize(width, height > 0 ? height : 600);
    window.show();
    QApplication::processEvents();
    if (after != nullptr) {
        after(window);
        QApplication::processEvents();
    }
    if (height <= 0) window.resize(width, std::max(300, window.sizeHint().height()));
    QApplication::processEvents();
    if (!window.grab().save(file)) throw std::runtime_error("cannot write " + file.toStdString());
}

void chooseEverything(QWidget& window) {
    auto* list = window.findChild<QListWidget*>();
    for (int i = 0; list != nullptr && i < list->count(); ++i) list->item(i)->setSelected(true);
    if (auto* button = window.findChild<QAbstractButton*>("generateDisplay")) button->click();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sysinfo_page_shots OUTPUT_FOLDER PREFIX [report]\n");
        return 2;
    }
    const QString out = QString(argv[1]) + "/" + argv[2];
    const bool reportOnly = argc > 3 && std::string(argv[3]) == "report";
    Settings::set("vntrinc.logger", "none");
    // Nothing here should need the registry store; a scratch one keeps the real one untouched.
    Settings::set("vntrinc.registry.store", "/tmp/vntr-sysinfo-shots-" + std::to_string(::getpid()) + ".xml");
    Installation::setFolder(VNTR_INSTALL_TREE_DEFAULT);
    try {
        auto app = Ui::createApplication(argc, argv);
        Msg::initialise();
        Ui::loadQtTranslations(Msg::getLanguage(), Msg::getCountry());
        DiagnosticAgent::getInstance().getMachine().enumerateHardware();
        shoot(*SystemInformationPage2::getInstance(), out + "-report.png", 900, 0);
        if (!reportOnly) {
            shoot(*kvorss::SystemInformationPage::getInstance(), out + "-kvorss.png", 900, 0);
            shoot(*vantrel::SystemInformationPage::getInstance(), out + "-tiered.png", 1100, 800, chooseEverything);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sysinfo_page_shots: %s\n", e.what());
        return 1;
    }
    return 0;
}
