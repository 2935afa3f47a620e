#pragma once
// Stand-in: one screen of the main window, and the base that gives pages the title bar.
#include <QString>

class QWidget;

namespace vntrinc {

class Page {
public:
    virtual ~Page() = default;
    virtual QString getPageTitle() = 0;
    virtual QString getPageDescription() = 0;
    virtual void createComposite(QWidget* parent) = 0;
    static int TITLE_HIEGHT() { return 60; }
};

class AbstractPage : public Page {
public:
    QString getPageTitle() override { return QString(); }
    QString getPageDescription() override { return QString(); }
    void createComposite(QWidget*) override {}

protected:
    // The gradient title bar with the page's title and description.
    virtual void createTitleComposite(QWidget* parent);
};

}  // namespace vntrinc
