#pragma once
// The main window in two halves: this controller, a process-wide singleton that workers may reach
// at any time (page map, page types, shutdown), and the QMainWindow it makes in open() on the UI
// thread. The desktop start-up (runUI) opens it and runs the event loop.

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "PageType.h"
#include "runtime/ReturnCodeEnums.h"

class QLabel;
class QMainWindow;
class QScrollArea;
class QWidget;

namespace vntrinc {

class DiagnosticAgent;
class GradientLabel;
class LinkPanel;
class Page;
class PageFactory;

class QELWindow {
public:
    static QELWindow& getInstance();

    // UI thread: makes the shell and its contents, shows it and posts the first enumeration.
    void open();
    // The main window, none before open().
    QMainWindow* getShell() const { return shell; }
    // UI thread: the status line keeps the text before the first line break.
    void setStatus(const QString& text);
    QString getStatus() const;

    void addPage(const std::shared_ptr<Page>& page, const PageType* pageType);
    std::shared_ptr<Page> getPage(const PageType& pageType) const;
    // The process-wide page factory.
    static PageFactory& getPageFactory();
    // UI thread: adds the page of a type that the factory makes on demand (device, version, home,
    // system information and snapshot pages); IllegalArgumentException for any other type. The
    // factory's failures pass to the caller.
    void addPageByPageType(const PageType& pageType);
    // Any thread, never waits: records the type and has the page built on the UI thread, in the
    // order of the requests. IllegalArgumentException when the page was never added.
    void showPage(const PageType& pageType);
    const PageType& getCurrentPage() const { return *currentPageType.load(); }
    const PageType& getLastDevicePageType() const { return *lastDevicePageType.load(); }
    // The page view's heading.
    QString getPageHeading() const;
    LinkPanel* getLinkPanel() const { return linkPanel; }
    // The scrolled views of the pages and of the navigation links.
    QScrollArea* getPageScroll() const { return pageScroll; }
    QScrollArea* getNavigationScroll() const { return navigationScroll; }
    // UI thread: all navigation links on or dark (Exit and Help stay usable), the panel laid out
    // again.
    void enableLinks(bool enable);

    // UI thread. Asks (when confirm), then stops the engine on a worker and ends the process with
    // code through cleanupAndClose. Returns at once.
    void closeUI(QWidget* parentShell, bool confirm, const ReturnCodeEnums& code);
    // UI thread: deletes the generated scripts, clears the lock, closes the window, exits.
    [[noreturn]] void cleanupAndClose(const ReturnCodeEnums& code);
    // Stops the engine on a worker and waits for it, or until the stop failed.
    void disposeDiagnosticAgent();

    static DiagnosticAgent& getDiagnosticAgent();
    static void setDiagnosticAgent(DiagnosticAgent* agent);
    static bool isExited() { return exited.load(); }
    // The longest wait for the engine to stop before the final step runs anyway.
    static std::chrono::milliseconds engineStopTimeout;

    QELWindow(const QELWindow&) = delete;
    QELWindow& operator=(const QELWindow&) = delete;

private:
    QELWindow();
    void createContents();
    void addSnapShotPage();
    void buildPage(const std::shared_ptr<Page>& page, const PageType& pageType);
    // Runs the engine stop; false when it failed.
    static bool stopEngine();
    // Ends a run that goes on before the engine stops (worker thread).
    static void settleRun();

    mutable std::mutex pageMutex;
    std::map<const PageType*, std::shared_ptr<Page>> pageMap;
    std::atomic<const PageType*> currentPageType{&PageType::MAIN_PAGE};
    std::atomic<const PageType*> lastDevicePageType{&PageType::MAIN_PAGE};

    QMainWindow* shell = nullptr;
    QScrollArea* pageScroll = nullptr;
    QScrollArea* navigationScroll = nullptr;
    GradientLabel* pageHeading = nullptr;
    QWidget* rightPanel = nullptr;
    LinkPanel* linkPanel = nullptr;

    static std::atomic<bool> exited;
    static std::atomic<DiagnosticAgent*> diagnosticAgent;
};

}  // namespace vntrinc
