#pragma once
// The pictures of the user interface: files of the installation's "Images" folder, each loaded once
// on the UI thread and shared (callers never change them). Read only as plain files within a bound.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vntrinc {

// The file of an image, read only when asked; needs no QApplication.
class ImageDescriptor {
public:
    explicit ImageDescriptor(QUrl url) : fileUrl(std::move(url)) {}
    const QUrl& getURL() const { return fileUrl; }
    // The picture's size as its file states it; invalid when the file cannot be read.
    QSize getImageSize() const;

private:
    QUrl fileUrl;
};

class ImageManager final {
public:
    static const ImageManager LOGO, ICON, AUDIO_CATEGORY, COMMUNICATIONS_CATEGORY, OTHER_CATEGORY, STORAGE_CATEGORY,
        SYSTEM_CATEGORY, VIDEO_CATEGORY, SPLASH_IMAGE, RUNNING_IMAGE, PASSED_IMAGE, PASSED_GIF_IMAGE, NA_IMAGE,
        NA_GIF_IMAGE, NA_IMAGE_ROUND, UNKNOWN_IMAGE, BACK_IMAGE, FAILED_IMAGE, FAILED_GIF_IMAGE, PRINT_IMAGE,
        SAVE_IMAGE, INFO_IMAGE, WARNING_IMAGE, WARNING_IMAGE_ROUND, RESULT_WARNING, LOG_IMAGE;
    static const std::vector<const ImageManager*>& values();

    static constexpr const char* ImagesFolder = "Images/";
    // The largest picture file read; the installation's pictures are a few KiB.
    static constexpr std::size_t MAX_FILE_SIZE = 4u << 20;

    // The shared picture of this file; with transparent, white is see-through where the file has a
    // palette (GIF). A file that cannot be read gives one shared placeholder. UI thread only: raises
    // IllegalStateException "The display has not been created yet." elsewhere.
    const QPixmap& getImage(bool transparent) const;
    // The picture of a file of the images folder by name; "widget.jpg" for a name that is no file
    // there or that leaves the folder (a path separator or "..").
    static const QPixmap& getImage(std::string_view fileName, bool transparent);

    ImageDescriptor getDescriptor() const;
    // "Images/" and the file name: the registry key.
    std::string getFilePath() const { return std::string(ImagesFolder) + fileName; }
    const char* getFileName() const { return fileName; }

    // The placeholder for pictures that cannot be read.
    static const QPixmap& placeholder();

private:
    constexpr explicit ImageManager(const char* name) : fileName(name) {}
    static const QPixmap& imageOf(const std::string& filePath, bool transparent);
    const char* fileName;
};

}  // namespace vntrinc
