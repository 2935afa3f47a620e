#pragma once
// Stand-in: the pictures of the installation's "Images" folder, loaded once and shared.
#include <QPixmap>
#include <string>
#include <string_view>

namespace vntrinc {

class ImageManager final {
public:
    static const ImageManager ICON, UNKNOWN_IMAGE, WARNING_IMAGE_ROUND;
    static constexpr const char* ImagesFolder = "Images/";
    const QPixmap& getImage(bool transparent) const;
    // "widget.jpg" for a name that is no file there or that leaves the folder.
    static const QPixmap& getImage(std::string_view fileName, bool transparent);
    const char* getFileName() const { return fileName; }

private:
    constexpr explicit ImageManager(const char* name) : fileName(name) {}
    const char* fileName;
};

}  // namespace vntrinc
