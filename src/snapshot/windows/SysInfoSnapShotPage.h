#pragma once
// The snapshot page: the system summary, then the first-run notice or the added and removed
// devices of the last profiling run (read only after it has ended). The same builders serve the
// page inside the main window (QEL_MODE, with the title bar) and the stand-alone window.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "snapshot/SysInfoSnapShot.h"
#include "widgets/Page.h"
#include "widgets/WidgetFactory.h"

class QGroupBox;
class QLabel;
class QPixmap;

namespace vntrinc {

class SysInfoSnapShotPage : public AbstractPage {
public:
    explicit SysInfoSnapShotPage(SysInfoSnapShot& snapshot) : snapShot(snapshot) {}

    QString getPageTitle() override;
    QString getPageDescription() override;
    void createComposite(QWidget* parent) override;

    void createSystemSummary(QWidget* parent);
    void createDeviceProfileGUI(QWidget* parent);
    void createFirstTimeProfileGUI(QWidget* parent);
    void createProfileGUI(QWidget* parent);
    void createNoDeviceReturnedGUI(QWidget* parent, const QString& groupname, const QString& message);
    void createDeviceGroup(QWidget* parentComposite, const std::vector<SysInfoSnapShot::DevicePtr>& displayDeviceArray,
                           const QString& groupName, const WidgetFactory::ColorType& groupColor);
    void createDisplayDeviceGUI(const SysInfoSnapShot::DevicePtr& displayDevice, QWidget* parentComp,
                                std::vector<DeviceTypePropertyContainer>* filteredProperties);
    // In place of the device groups when profiling failed: the engine's text.
    void createProfilingFailedGUI(QWidget* parent, const std::string& error);

    QWidget* getPageParentComposite() const { return pageParentComposite; }

    // Resize listeners of the parent: the first-run notice re-wraps to the parent's width less
    // 100; the empty-list group is sized to the parent's width.
    class FirstTimeViewResizer : public QObject {
    public:
        FirstTimeViewResizer(QWidget* parent, QWidget* area, QLabel* notice);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        QPointer<QWidget> parentWidget, firstTimeArea;
        QPointer<QLabel> noticeLabel;
    };
    class DeviceGroupResizer : public QObject {
    public:
        DeviceGroupResizer(QWidget* parent, QGroupBox* group);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        QPointer<QWidget> parentWidget;
        QPointer<QGroupBox> emptyGroup;
    };

    using AbstractPage::createTitleComposite;

private:
    SysInfoSnapShot& snapShot;
    QPointer<QWidget> pageParentComposite;
    // Device type -> its image name and picture, for the page being built.
    std::map<std::string, std::pair<QString, const QPixmap*>> deviceImages;
    // The profile filter of the page being built, read at its first device group and kept for
    // the other; none when it is unusable (every property is shown then).
    bool profileFilterRead = false;
    std::optional<std::vector<DeviceTypePropertyContainer>> profileFilterEntries;
};

// Grid placement in the manner of the toolkit's grid: cells fill rows of n columns in order.
namespace SnapshotGrid {
void setGrid(QWidget* parent, int columns, int horizontalSpacing = 5, int verticalSpacing = 5);
// Places child in the next cell of parent's grid.
void place(QWidget* child, int span = 1, Qt::Alignment alignment = {}, int indent = 0);
}  // namespace SnapshotGrid

}  // namespace vntrinc
