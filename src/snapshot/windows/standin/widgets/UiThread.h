#pragma once
// Stand-in: the UI thread helpers the snapshot windows use.
#include <QtGlobal>
#include <functional>
#include <memory>

class QApplication;
class QObject;

namespace vntrinc::Ui {

// The platform named by QT_QPA_PLATFORM, else an X or Wayland display.
bool canOpenDisplay();
// The process's QApplication (style "Fusion"). IllegalStateException without a display.
std::unique_ptr<QApplication> createApplication(int& argc, char** argv);
// Runs task on the UI thread later (dropped when context is gone).
void asyncExec(std::function<void()> task, QObject* context = nullptr);

}  // namespace vntrinc::Ui
