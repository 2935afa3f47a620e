#pragma once
// The event log of a finished test run in a window of its own: the log's text (or, with the
// setting "old.event.log", one block per test run) and a tool bar whose Save writes it as a text or
// HTML file. One window for the process; it is application-modal but never blocks its caller.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vntrinc {

class ITestMessageEvent;

class LogFileWindow {
public:
    using EventArray = std::vector<std::shared_ptr<ITestMessageEvent>>;

    // UI thread. Makes and opens the window for the events, centred on parentShell; when it is
    // already open, shows the new events instead (Save then writes what is shown). Returns at once.
    // NullPointerException naming "parentShell".
    static LogFileWindow& getInstance(const EventArray& eventArray, QWidget* parentShell);
    // The open window, or none.
    static LogFileWindow* current();

    QWidget* getShell() const { return shell; }
    int getShellStyle() const;

    // The Save item: asks for a file (folder of the last saved file, the bundle's default name),
    // asks before replacing one and writes it whole.
    void save(QWidget* parent);
    // Writes the log to file: HTML when the file's name holds ".html", else the plain text. A
    // failure shows the writing-error dialog and leaves an earlier file as it was.
    void saveToFile(const std::filesystem::path& file, QWidget* parent);
    // The same for a file at or below the folder the user chose: the folder is opened and the way
    // down from it to the file's folder is taken without following a link.
    void saveToFile(const std::filesystem::path& folder, const std::filesystem::path& file, QWidget* parent);
    // The close box and the Close item.
    void close();

    // The file of the last save (the home folder's default name before any).
    static std::filesystem::path getLastSavedFile();
    // The saved form of the log for a file named fileName.
    static std::string renderLog(EventArray events, const std::string& fileName);

    // For tests: whether an existing file may be replaced (default: access(W_OK)), and how a file
    // is written (default: whole, under a private name renamed relative to the folder, never through
    // a link, the folder reached from the chosen one without following a link). Empty restores the
    // default.
    using WritableCheck = std::function<bool(const std::filesystem::path&)>;
    using FileWriter = std::function<void(const std::filesystem::path&, const std::string&)>;
    static void setWritableCheck(WritableCheck check);
    // The default check: the process may write the file (as root always true).
    static bool isWritableFile(const std::filesystem::path& file);
    static void setFileWriter(FileWriter writer);

    LogFileWindow(const LogFileWindow&) = delete;
    LogFileWindow& operator=(const LogFileWindow&) = delete;

private:
    LogFileWindow();
    ~LogFileWindow();
    void createContents();
    void createLogContent();
    void createTextLogWindow();
    void createGenericWindowEventLogWindow();
    void showPendingText();

    QWidget* shell = nullptr;
    QWidget* viewForm = nullptr;
    QWidget* logComposite = nullptr;
    QWidget* content = nullptr;
    QWidget* textView = nullptr;
    QString pendingText;
};

}  // namespace vntrinc
