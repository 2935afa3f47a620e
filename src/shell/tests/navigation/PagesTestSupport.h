#pragma once
// The desktop pages' tests: a staged installation with the shipped images, bundles, prepared
// scripts and description file, our engine on the sample machine (or a copy of it changed by the
// test), and the main window opened and enumerated.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QtTest/QTest>

#include <fstream>
#include <sstream>

#include "ControlListenerHelper.h"
#include "MachineTestSupport.h"
#include "PageType.h"
#include "QELWindow.h"
#include "WidgetTestSupport.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/Settings.h"
#include "widgets/LinkLabel.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "widgets/UiThread.h"

namespace pagestest {

namespace fs = std::filesystem;
using namespace vntrinc;

inline QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

inline std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline QWidget* findProgressShell() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == ProgressDialog::SHELL_NAME && w->isVisible()) return w;
    return nullptr;
}

inline QWidget* openDialog() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == MessageDialogFactory::DIALOG_NAME ? w : nullptr;
}

// A press of the left button on a link's text, as the user's click.
inline void click(QWidget* link) {
    auto* l = dynamic_cast<LinkLabel*>(link);
    QTest::mousePress(l ? static_cast<QWidget*>(l->getLabel()) : link, Qt::LeftButton);
}

class DesktopPages : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path shipped = vntrtest::installTree();
        for (const char* file : {"Customization.properties", "sorvex.properties", "deviceinfo.xml"})
            fs::copy_file(shipped / "Configuration" / file, staged / "Configuration" / file);
        fs::copy(shipped / "Images", staged / "Images", fs::copy_options::recursive);
        machinetest::copyShippedBundles(staged);
        fs::create_directories(staged / "scripts");
        for (const char* name : {"system.xml", "motherboard.xml", "test.xml"})
            fs::copy_file(shipped / "scripts" / name, staged / "scripts" / name);
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        Settings::set("vntrinc.script.path", staged.root().string());
        machinetest::useMachine(machinetest::sampleMachine());
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        omreltest::loadEngine();
        ProcessExit::throwOnExit();
        ControlListenerHelper::SLEEP_TIMEOUT = std::chrono::milliseconds(50);
    }

    // The sample machine with text replacements, as the machine of this test.
    void changedMachine(const std::vector<std::pair<std::string, std::string>>& replacements) {
        std::string xml = readText(machinetest::sampleMachine());
        for (const auto& [from, to] : replacements) {
            const auto at = xml.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            xml.replace(at, from.size(), to);
        }
        vntrtest::writeFile(staged / "machine.xml", xml);
        machinetest::useMachine(staged / "machine.xml");
    }

    // Opens the window for the customer and waits for its first enumeration.
    QELWindow& openWindow(const std::string& customer = "linux", const std::string& language = "en") {
        staged.writeConfig({{"vntrinc.customer", customer}, {"vntrinc.language", language}});
        Msg::initialise();
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
        QELWindow& window = QELWindow::getInstance();
        window.open();
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return findProgressShell() == nullptr &&
                       &DiagnosticAgent::getInstance().getMachine().getMachineEnumeratedState() ==
                           &MachineEnumerationStateEnum::ENUMERATED_STATE;
            },
            15000));
        QTest::qWait(100);
        return window;
    }

    // Shows a page through the shell and waits until the page view carries its title.
    void show(QELWindow& window, const PageType& type, const QString& title) {
        ControlListenerHelper::showPageHelper(type);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == title; }, 5000))
            << window.getPageHeading().toStdString();
    }

    template <class W = QWidget>
    std::vector<W*> named(const QString& name) const {
        std::vector<W*> found;
        // Not findChildren<W*>: a widget class without a meta-object of its own matches every widget.
        for (QWidget* w : QELWindow::getInstance().getShell()->findChildren<QWidget*>(name))
            if (auto* typed = dynamic_cast<W*>(w)) found.push_back(typed);
        return found;
    }

    size_t logged(const std::string& fragment) const { return machinetest::logLines(staged.logFile(), fragment).size(); }

    vntrtest::StagedInstallation staged;
};

}  // namespace pagestest
