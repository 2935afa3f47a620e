// Links that start something outside the diagnostics: the help window, the tools of the device
// pages, and Help and Support (Windows only).

#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>

#include "ControlListenerHelper.h"
#include "QELWindow.h"
#include "runtime/Exceptions.h"
#include "runtime/ImageNames.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/OperatingSystem.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "widgets/ImageManager.h"
#include "widgets/WindowSize.h"

namespace vntrinc::ControlListenerHelper {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.ControlListenerHelper")

namespace fs = std::filesystem;

constexpr const char* HELP_FOLDER = "Help";
constexpr const char* ENGLISH_HELP = "VNTrHelp.html";

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

void runCommand(const std::vector<std::string>& commandLine) {
    if (commandLine.empty()) NullChecker::fail("command");
    LOG().info("Running command: " + joined(commandLine));
    QStringList arguments;
    for (size_t i = 1; i < commandLine.size(); ++i) arguments << QString::fromStdString(commandLine[i]);
    // An argument vector: no shell sees the words.
    if (!QProcess::startDetached(QString::fromStdString(commandLine[0]), arguments))
        LOG().error("The command, " + joined(commandLine) + ", failed.\n\tThe program could not be started.");
}

// The one help window; links leave neither the window nor the help folder.
class HelpWindow : public QTextBrowser {
public:
    explicit HelpWindow(const fs::path& folder) : QTextBrowser(nullptr), folder(fs::weakly_canonical(folder)) {
        setObjectName("helpWindow");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowIcon(QIcon(ImageManager::ICON.getImage(false)));
        setWindowTitle(QString::fromStdString(Msg::getString("QELWindow.helpLabel")));
        setOpenLinks(false);
        setSearchPaths({QString::fromStdString(this->folder.string())});
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { follow(url); });
        // The text keeps clear of the window's edges.
        document()->setDocumentMargin(12);
        resize(WindowSize::WIDTH * 3 / 4, WindowSize::HEIGHT * 3 / 4);
    }
    void open(const fs::path& file) {
        setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        // A new page brings a new document: the margin goes with it.
        document()->setDocumentMargin(12);
    }

protected:
    // Escape closes the window, as it does a dialog.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }

private:
    void follow(const QUrl& url) {
        if (url.scheme().isEmpty() && url.path().isEmpty()) {  // an anchor of this page
            scrollToAnchor(url.fragment());
            return;
        }
        if (!url.isRelative() && !url.isLocalFile()) return;
        const fs::path base = fs::path(source().toLocalFile().toStdString()).parent_path();
        const fs::path target = fs::weakly_canonical(url.isLocalFile() ? fs::path(url.toLocalFile().toStdString())
                                                                       : base / url.path().toStdString());
        const auto [end, _] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
        if (end != folder.end() || !fs::is_regular_file(target)) {
            LOG().warn("Help link outside the help folder ignored: " + url.toString().toStdString());
            return;
        }
        QUrl resolved = QUrl::fromLocalFile(QString::fromStdString(target.string()));
        resolved.setFragment(url.fragment());
        setSource(resolved);
    }
    fs::path folder;
};

QPointer<HelpWindow> helpWindow;

}  // namespace

void setToolListener(QWidget* control, const std::vector<std::string>& commandLine) {
    NullChecker::check("control", control);
    if (commandLine.empty()) NullChecker::fail("command");
    setLinkAction(control, [commandLine] { runCommand(commandLine); });
}

void setHelpListener(QWidget* control) {
    setLinkAction(control, [] { openCompiledHelp(); });
}

QWidget* openCompiledHelp() {
    std::string name = ENGLISH_HELP;
    const auto language = VMArgumentsManager::getVntrLanguage();
    if (language && !language->empty() && !StringUtil::equalsIgnoreCase(*language, "en")) {
        std::string upper = *language;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        name = "VNTrHelp-" + upper + ".html";
    }
    const fs::path folder = Installation::resolve(HELP_FOLDER);
    auto exists = [&](const std::string& file) {
        std::error_code ec;
        return ImageNames::isPlainFileName(file) && fs::is_regular_file(folder / file, ec);
    };
    if (!exists(name)) {
        LOG().error("HELP FILE: " + name + " doesn't exist.  ");
        if (name == ENGLISH_HELP || !exists(ENGLISH_HELP)) return nullptr;
        LOG().info("Launching English help.");
        name = ENGLISH_HELP;
    }
    const bool made = !helpWindow;
    if (made) helpWindow = new HelpWindow(folder);
    helpWindow->open(folder / name);
    // A new help window opens over the main window, not in the screen's corner; one the user
    // has moved stays where it is.
    if (made) {
        if (QWidget* main = QELWindow::getInstance().getShell(); main && main->isVisible())
            WindowSize::centerChildShell(main, helpWindow);
        else
            WindowSize::centerGUI(helpWindow);
    }
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
    return helpWindow;
}

void setHelpAndSupportListener(QWidget* control, const std::string& searchString) {
    NullChecker::check("control", control);
    setLinkAction(control, [searchString] { execHelpAndSupport(searchString); });
}

void execHelpAndSupport(const std::string& searchString) {
    (void)searchString;
    const std::string program = "PCHEALTH\\HELPCTR\\Binaries\\helpctr.exe ";
    const std::string first = OperatingSystem::getWin32Path() + "/" + program;
    const std::string second = OperatingSystem::getWinPath() + "/" + program;
    // The Help and Support Center exists only on Windows, and a candidate without its Windows
    // folder would name a program at the root of the file system: neither is ever started here.
    LOG().error("Couldn't find files: " + first + ", or : " + second);
}

}  // namespace vntrinc::ControlListenerHelper
