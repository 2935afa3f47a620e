#pragma once
// One screen of the main window, and the base that gives pages the standard title bar.

#include <QString>

class QWidget;

namespace vntrinc {

class Page {
public:
    virtual ~Page() = default;
    virtual QString getPageTitle() = 0;
    virtual QString getPageDescription() = 0;
    virtual void createComposite(QWidget* parent) = 0;

    static constexpr int SEPARATOR_HEIGHT = 2;
    // The logo's height plus 10, read once from the file (no QApplication needed).
    static int TITLE_HIEGHT();
    // Used when the logo cannot be read.
    static constexpr int FALLBACK_TITLE_HEIGHT = 60;
};

class AbstractPage : public Page {
public:
    QString getPageTitle() override { return QString(); }
    QString getPageDescription() override { return QString(); }
    void createComposite(QWidget*) override {}

protected:
    // The gradient title bar with the information icon and the page's description, first row of
    // parent's grid layout.
    virtual void createTitleComposite(QWidget* parent);
};

}  // namespace vntrinc
